// The web page's host (built with emscripten into the page's module). The
// page's script (web/page.js) owns the browser side: it reads the address,
// takes the keys, and from each animation frame asks for a slice of frames,
// then puts the newest screen on the canvas and returns to the browser. This
// file drives the same run as every other host, one frame at a time
// (run_begin, run_step, run_end), so the frames are the native programs'.
//
// The script reaches a run through the page_* functions, with the handle
// page_start returns; everything of the run lives behind it.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../machine.h"
#include "../options.h"
#include "../palette.h"
#include "../run_frame.h"
#include "banner.h"
#include "drift.h"
#include "fireworks.h"
#include "page_keys.h"

namespace {

// Keys typed between two slices wait here and enter the keyboard buffer
// just before the next frame begins, where a key script's keys enter it: so
// the key log (as a key script) replays the run exactly.
constexpr int pending_key_limit = 64;

class PageHost : public Host {
public:
    KeyPress pending[pending_key_limit];
    int pending_count = 0;
    bool screen_changed = false;

    bool open(const Machine&) override { return true; }
    void present(const Machine&, bool) override { screen_changed = true; }  // drawn at the slice's end
    void pump_keys(Machine&) override {}  // see take_typed_keys
    void close() override {}
    // A page cannot stop and wait: the error report is shown without the wait.
    bool can_wait_for_key() override { return false; }
    void wait_for_key(Machine&) override {}
};

struct Page {
    const Demo* demo = nullptr;
    Options options;
    std::string text;   // the text screen: the report, or why the run could not start
    PageHost host;
    Console console;
    Run run;
    bool running = false;
    int status = 0;
    int paced_fps = 0;  // the page paces the run itself (?fps=N)
    Pace pace{};
    bool paused = false;  // the Pause key holds the run until the next key
    std::string key_log;  // the typed keys as a key script: "FRAME:KEY,..."
    uint8_t rgba[screen_width * screen_height * 4];
};

const Demo* demo_by_name(const std::string& name) {
    for (const Demo* d : {&vespera4_demo, &vespera3_demo, &vespera2_demo})
        if (name == d->name) return d;
    return nullptr;
}

// A paced run that falls this far behind (the page was hidden, or the
// machine is slower than asked for) starts its pace again from now instead
// of catching up in a burst. Less than that is the normal lateness of frames
// run only when the browser gives an animation frame.
constexpr int64_t pace_restart_ns = 250000000;

// The next frame is due now: at once when flat out, else when its time has
// come at the pace asked for.
bool frame_is_due(Page& p) {
    if (p.paced_fps <= 0) return true;
    const int64_t now = int64_t(emscripten_get_now() * 1e6);
    const int64_t frames = int64_t(p.run.frame.frame_count) - p.pace.start_frame;
    const int64_t due = p.pace.start_ns + frames * 1000000000 / p.paced_fps;
    if (now - due > pace_restart_ns) {
        p.pace = Pace{now, p.run.frame.frame_count};
        return true;
    }
    return now >= due;
}

// The keys typed since the last frame go into the keyboard buffer before
// the next one, and into the key log.
void take_typed_keys(Page& p) {
    PageHost& h = p.host;
    if (h.pending_count == 0) return;
    const int32_t frame = p.run.frame.frame_count + 1;
    for (int i = 0; i < h.pending_count; ++i) {
        const KeyPress k = h.pending[i];
        key_buffer_push(*p.run.machine, k);
        if (!p.key_log.empty()) p.key_log += ',';
        p.key_log += std::to_string(frame) + (k.char_code ? ":char:" + std::to_string(k.char_code)
                                                           : ":scan:" + std::to_string(k.scan_code));
    }
    h.pending_count = 0;
}

void finish(Page& p) {
    p.running = false;
    p.status = run_end(p.run);
}

}  // namespace

extern "C" {

// Starts a run of the demo named `demo_name` with the native command line's
// options, one per line in `arguments` (for example "--frames\n2000"). The
// handle is never null; page_running says whether the run goes on, and
// page_text why not (bad input: the one line the native program prints).
EMSCRIPTEN_KEEPALIVE Page* page_start(const char* demo_name, const char* arguments) {
    Page* p = new Page;
    p->demo = demo_by_name(demo_name);
    if (!p->demo) {
        p->text = std::string("unknown demo \"") + demo_name + "\": expected vespera4, vespera3 or vespera2\n";
        p->status = 2;
        return p;
    }
    std::vector<std::string> words{p->demo->name};
    for (const char* s = arguments; *s;) {
        const char* end = std::strchr(s, '\n');
        if (!end) end = s + std::strlen(s);
        words.emplace_back(s, end);
        s = *end ? end + 1 : end;
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    std::string error;
    if (!parse_options(int(argv.size()), argv.data(), p->options, error)) {
        p->text = std::string(p->demo->name) + ": " + error + "\n";
        p->status = 2;
        return p;
    }
    // The page keeps the pace itself, frames being run only in animation
    // frames; the run must never sleep, which would stop the page.
    p->paced_fps = p->options.fps;
    p->options.fps = 0;
    p->console.text_sink = &p->text;
    p->console.monotonic = [] { return int64_t(emscripten_get_now() * 1e6); };
    p->console.sleep = [](int64_t) {};
    p->key_log.reserve(4096);
    p->running = run_begin(p->run, *p->demo, p->options, p->host, p->console);
    p->pace = Pace{int64_t(emscripten_get_now() * 1e6), 0};
    if (!p->running) p->status = run_end(p->run);
    return p;
}

// Runs frames for about `slice_ms` milliseconds (at least one when one is
// due), then returns: 1 while the run goes on, 0 once it is over.
EMSCRIPTEN_KEEPALIVE int page_run(Page* p, double slice_ms) {
    if (!p->running) return 0;
    if (p->paused) return 1;
    const double end = emscripten_get_now() + slice_ms;
    do {
        if (!frame_is_due(*p)) break;
        take_typed_keys(*p);
        if (!run_step(p->run)) {
            finish(*p);
            return 0;
        }
    } while (emscripten_get_now() < end);
    return 1;
}

// A key press in the page (KeyboardEvent.code and .key, PageModifier bits,
// `repeat` for the browser's auto-repeat). True when the page takes it: a key
// that gives a PC key goes to the run, and the page keeps such keys from the
// browser while the run goes on. The Pause key (without Ctrl, which makes it
// Break) holds the run, as it stopped the PC, until the next key, which goes
// nowhere; the clock runs on, so the report counts the pause, as the window's.
EMSCRIPTEN_KEEPALIVE int page_key(Page* p, const char* code, const char* key, unsigned modifiers, int repeat) {
    if (!p->running) return 0;
    const bool pause_key = std::strcmp(code, "Pause") == 0 && !(modifiers & page_ctrl);
    KeyPress press;
    const bool gives_key = pc_key_for_page_key(code, key, modifiers, press);
    if (p->paused) {
        if (!repeat && (pause_key || gives_key)) p->paused = false;
        return pause_key || gives_key;
    }
    if (pause_key) {
        p->paused = true;
        return 1;
    }
    if (!gives_key) return 0;
    if (p->host.pending_count < pending_key_limit) p->host.pending[p->host.pending_count++] = press;
    return 1;
}

EMSCRIPTEN_KEEPALIVE int page_paused(const Page* p) { return p->paused; }

EMSCRIPTEN_KEEPALIVE int page_running(const Page* p) { return p->running; }
EMSCRIPTEN_KEEPALIVE int page_status(const Page* p) { return p->status; }
EMSCRIPTEN_KEEPALIVE int page_frame_count(const Page* p) { return p->run.frame.frame_count; }
EMSCRIPTEN_KEEPALIVE int page_paced_fps(const Page* p) { return p->paced_fps; }
EMSCRIPTEN_KEEPALIVE const char* page_text(const Page* p) { return p->text.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* page_key_log(const Page* p) { return p->key_log.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* page_trace_path(const Page* p) { return p->options.trace_path.c_str(); }

// The screen as 320 x 200 RGBA pixels through the palette, or null when it
// has not changed since the last call.
EMSCRIPTEN_KEEPALIVE const uint8_t* page_screen(Page* p) {
    if (!p->host.screen_changed || !p->run.machine) return nullptr;
    p->host.screen_changed = false;
    const Machine& m = *p->run.machine;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = m.dac.rgb[i];
        colours[i] = uint32_t(widen_dac_component(c[0])) | uint32_t(widen_dac_component(c[1])) << 8 |
                     uint32_t(widen_dac_component(c[2])) << 16 | 0xFF000000u;
    }
    uint32_t* out = reinterpret_cast<uint32_t*>(p->rgba);  // little-endian: R, G, B, A in memory
    for (int i = 0; i < screen_width * screen_height; ++i) out[i] = colours[m.screen[i]];
    return p->rgba;
}

EMSCRIPTEN_KEEPALIVE void page_free(Page* p) {
    if (p->running) finish(*p);
    delete p;
}

}  // extern "C"
