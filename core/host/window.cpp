// The window host: the emulated screen in a desktop window, through SDL2.
//
// SDL's window, its drawing and its events belong to the thread that made
// the window, the program's main thread; and a presentation can take
// milliseconds (a display drawn in software, as under Xvfb, takes 1-3 ms).
// So the frame loop runs on a thread of its own (run), and the main thread
// is the monitor: it takes the window's events and shows the newest frame
// once per display refresh, beside the loop, which goes at the machine's own
// speed. Showing a frame costs the loop the check of one flag; only when the
// monitor is ready for a new picture does the loop copy the screen and the
// DAC (64 KB) into the mailbox, and it never waits for the monitor (except
// with --vsync, which shows every frame at the display's pace). The frames
// themselves are all computed on the loop's thread, in order, as on every
// host. Keys typed in the window go to the loop in the order they came and
// enter the keyboard buffer at its next key poll.
//
// A presentation turns the 64000 palette indices into colours through a
// 256-entry table built from the DAC of the same frame, writes them into one
// streaming texture and scales that into the window.
//
// The conventions of a desktop program: the title shows the frames per
// second, once a second; the pointer is hidden in fullscreen; the Pause key
// stops the picture as it stopped the PC, until the next key. With
// --window-id the picture goes into somebody else's X window (a
// screensaver's), and the run ends when that window goes away.
#include "hosts.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "../clock.h"
#include "../machine.h"
#include "../options.h"
#include "../palette.h"
#include "window_keys.h"
#include "window_sdl.h"
#include "window_x11.h"

namespace {

bool env_is_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool driver_was_asked_for() { return env_is_set("SDL_VIDEODRIVER"); }


class WindowHost : public Host {
public:
    // Settings, fixed when the host is made.
    const char* title = "";
    int scale = 2;
    bool square_pixels = false;
    bool fullscreen = false;
    bool vsync = false;
    uint32_t foreign_window = 0;  // --window-id: the X window to draw into

    // --- The monitor's: SDL and the window, used on the main thread only ---
    Sdl sdl;  // SDL2's functions, loaded when the host is made
    // SDL's state: video up, and the window with its renderer and texture
    // while the graphics screen is on (and, hidden, from start-up until then).
    bool video_up = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool shown = false;  // the graphics screen is on

    int64_t present_period_ns = 1000000000 / 60;  // one display refresh
    int64_t last_present_ns = 0;
    int64_t present_cost_ns = 0;  // what a presentation takes, smoothed
    bool redraw_due = false;  // the window was uncovered or resized
    bool quit_seen = false;   // the window was closed: no more keys go to the loop
    bool pause_sent = false;  // the Pause key went to the loop: no events are taken until it holds
    // The title's frames per second: frames shown since the count began.
    int64_t title_count_start_ns = 0;
    int32_t title_count_start_frames = 0;
    // The picture on the window: the screen and the DAC of the frame last
    // taken from the mailbox.
    uint8_t picture[screen_width * screen_height] = {};
    uint8_t picture_dac[256][3] = {};
    uint32_t colours[256] = {};  // picture_dac as ARGB

    // --- Between the loop's thread and the monitor, under `lock` ---
    std::mutex lock;
    std::condition_variable changed;  // a job given or done, a picture wanted, the loop over
    bool serving = false;    // run() is on: the Host calls come from the loop's thread
    bool loop_over = false;
    void (*job)(void*) = nullptr;  // for the monitor to run, the loop waiting for it
    void* job_context = nullptr;
    // The mailbox: the newest frame handed over and not yet taken.
    std::atomic<bool> picture_wanted{false};  // the monitor is ready for a new picture
    bool picture_ready = false;
    uint8_t mailbox_screen[screen_width * screen_height] = {};
    uint8_t mailbox_dac[256][3] = {};
    // What came from the window for the next key poll, in order. More keys
    // than the keyboard buffer holds would be lost at the poll anyway.
    std::atomic<bool> input_waiting{false};
    KeyPress typed[key_buffer_size] = {};
    int typed_count = 0;
    bool quit_typed = false;   // the window was closed (or the program interrupted) after them
    bool pause_typed = false;  // the Pause key came after them
    std::atomic<int32_t> frames_shown{0};  // for the title; written by the loop only

    // --- The loop's ---
    bool graphics_on = false;  // open, not closed
    int32_t loop_frames = 0;

    ~WindowHost() override { stop(); }

    // Starts SDL's video. False, with the reason in `why`, when there is no
    // display to be had.
    bool start_video(char (&why)[256]) {
        if (video_up) return true;
        // Only the desktop's own drivers: SDL would otherwise go on from an
        // unreachable X display to the others, and end on one that shows
        // nothing.
        if (foreign_window) {
            sdl.SetHint(SDL_HINT_VIDEODRIVER, "x11");  // the window is an X window
        } else if (!driver_was_asked_for()) {
            const bool x11 = env_is_set("DISPLAY"), wayland = env_is_set("WAYLAND_DISPLAY");
            sdl.SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
        }
        if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::snprintf(why, sizeof why, "%s", sdl.GetError());
            return false;
        }
        video_up = true;
        // SDL falls back on drivers that draw where nobody can see it; those
        // count only when asked for by name.
        const char* driver = sdl.GetCurrentVideoDriver();
        if (!driver_was_asked_for() && driver &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            std::snprintf(why, sizeof why, "no display (only SDL's \"%s\" video driver)", driver);
            stop();
            return false;
        }
        return true;
    }

    // Starts SDL's video and makes the window, hidden. False, with the reason
    // in `why`, when there is no display or no window to be had.
    bool start(char (&why)[256]) {
        if (!start_video(why)) return false;
        if (window) return true;

        sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        if (foreign_window) {
            if (!take_foreign_window(why)) return false;
            return make_renderer(why);
        }
        int w = picture_width * scale, h = picture_height(square_pixels) * scale;
        Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
        if (fullscreen) {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
            // As big as the screen from the start, for the X servers where no
            // window manager is there to make it so.
            SDL_Rect bounds;
            if (sdl.GetDisplayBounds(0, &bounds) == 0) w = bounds.w, h = bounds.h;
        }
        window = sdl.CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
        if (!window) {
            std::snprintf(why, sizeof why, "%s", sdl.GetError());
            stop();
            return false;
        }
        return make_renderer(why);
    }

    // The renderer and the texture for the window, the refresh rate of its
    // display.
    bool make_renderer(char (&why)[256]) {
        renderer = sdl.CreateRenderer(window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
        if (renderer)
            texture = sdl.CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        screen_width, screen_height);
        if (!texture) {
            std::snprintf(why, sizeof why, "%s", sdl.GetError());  // before SDL_Quit clears it
            stop();
            return false;
        }
        sdl.StopTextInput();  // keys come as key presses; no input method in between

        SDL_DisplayMode mode;
        const int display = sdl.GetWindowDisplayIndex(window);
        if (display >= 0 && sdl.GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
            present_period_ns = 1000000000 / mode.refresh_rate;
        return true;
    }

    // --window-id: SDL draws into the existing X window (window_x11.cpp).
    bool take_foreign_window(char (&why)[256]) {
        window = ::take_foreign_window(sdl, foreign_window, why, sizeof why);
        if (window) return true;
        stop();
        return false;
    }

    // Closes the window and SDL's video: the keyboard and the signals are the
    // terminal's again.
    void stop() {
        if (texture) sdl.DestroyTexture(texture);
        if (renderer) sdl.DestroyRenderer(renderer);
        if (window) sdl.DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        shown = false;
        if (video_up) sdl.Quit();
        video_up = false;
    }

    // --- The monitor ---

    // Runs `work` on the monitor's thread, the one SDL belongs to, and waits
    // for it to be done. Outside run() that is this thread.
    template <class Work>
    void on_monitor(Work work) {
        if (!serving) return work();
        std::unique_lock<std::mutex> hold(lock);
        job = [](void* w) { (*static_cast<Work*>(w))(); };
        job_context = &work;
        changed.notify_all();
        changed.wait(hold, [this] { return job == nullptr; });
    }

    // The monitor until the loop is over: the loop's jobs and, while the
    // graphics screen is on, the window.
    void serve() {
        std::unique_lock<std::mutex> hold(lock);
        while (!loop_over) {
            if (job) {
                void (*const work)(void*) = job;
                void* const context = job_context;
                hold.unlock();
                work(context);
                hold.lock();
                job = nullptr;
                changed.notify_all();
            } else if (!shown) {
                changed.wait(hold);
            } else {
                hold.unlock();
                tend_window();
                hold.lock();
            }
        }
    }

    // The next event from the window, waiting up to `ms` for one. SDL wakes
    // a wait by sending an event to the window itself, which fails once a
    // window we do not own has gone (an X error at the end, when SDL closes
    // its display); so on such a window this polls and sleeps instead.
    bool next_event(SDL_Event& e, int ms) {
        if (!foreign_window) return sdl.WaitEventTimeout(&e, ms);
        for (int waited = 0;; ++waited) {
            if (sdl.PollEvent(&e)) return true;
            if (waited == ms || quit_seen) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // A millisecond of the monitor's time: the window's events, the newest
    // frame when one has come, the title. Frames are wanted at most once per
    // display refresh; where a presentation is dear they come less often, so
    // that the monitor spends at most a quarter of its time drawing and the
    // display server (under Xvfb on the same processor) is not kept busy.
    void tend_window() {
        SDL_Event e;
        if (pause_sent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the loop's hold is on its way
        } else if (next_event(e, 1)) {
            do handle_event(e, true);
            while (!pause_sent && sdl.PollEvent(&e));
        }
        if (foreign_window && foreign_window_gone(nullptr)) request_quit();
        const int64_t now_ns = monotonic_ns();
        count_frames_for_title(now_ns);
        if (take_picture() || redraw_due) draw();
        const int64_t period = std::max(present_period_ns, 4 * present_cost_ns);
        if (!picture_wanted.load(std::memory_order_relaxed) && (vsync || now_ns - last_present_ns >= period)) {
            std::lock_guard<std::mutex> hold(lock);
            picture_wanted.store(true, std::memory_order_release);
            changed.notify_all();  // with --vsync the loop waits for it
        }
    }

    // The frame in the mailbox, if a new one has come, becomes the picture.
    bool take_picture() {
        std::lock_guard<std::mutex> hold(lock);
        if (!picture_ready) return false;
        std::memcpy(picture, mailbox_screen, sizeof picture);
        std::memcpy(picture_dac, mailbox_dac, sizeof picture_dac);
        picture_ready = false;
        return true;
    }

    // Puts the picture on the window now.
    void draw() {
        const int64_t start = monotonic_ns();
        last_present_ns = start;
        redraw_due = false;
        if (foreign_window && foreign_window_gone(nullptr)) return;
        for (int i = 0; i < 256; ++i) {
            const uint8_t* c = picture_dac[i];
            colours[i] = 0xFF000000u | uint32_t(widen_dac_component(c[0])) << 16 |
                         uint32_t(widen_dac_component(c[1])) << 8 | widen_dac_component(c[2]);
        }
        void* pixels;
        int pitch;
        if (sdl.LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
        for (int y = 0; y < screen_height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(pitch) * y);
            const uint8_t* source = picture + screen_width * y;
            for (int x = 0; x < screen_width; ++x) row[x] = colours[source[x]];
        }
        sdl.UnlockTexture(texture);

        int out_w = 0, out_h = 0;
        sdl.GetRendererOutputSize(renderer, &out_w, &out_h);
        const PictureRect p = fit_picture(out_w, out_h, square_pixels);
        const SDL_Rect target{p.x, p.y, p.w, p.h};
        sdl.SetRenderDrawColor(renderer, 0, 0, 0, 255);
        sdl.RenderClear(renderer);  // the borders
        sdl.RenderCopy(renderer, texture, nullptr, &target);
        sdl.RenderPresent(renderer);
        present_cost_ns = (3 * present_cost_ns + monotonic_ns() - start) / 4;
    }

    // Passes on to the loop what goes into the keyboard buffer.
    void send_key(KeyPress key) {
        std::lock_guard<std::mutex> hold(lock);
        if (typed_count < key_buffer_size) typed[typed_count++] = key;
        input_waiting.store(true, std::memory_order_release);
    }

    void request_quit() {
        if (quit_seen) return;
        quit_seen = true;
        std::lock_guard<std::mutex> hold(lock);
        quit_typed = true;
        input_waiting.store(true, std::memory_order_release);
    }

    void send_pause() {
        pause_sent = true;
        std::lock_guard<std::mutex> hold(lock);
        pause_typed = true;
        input_waiting.store(true, std::memory_order_release);
    }

    // One event from SDL's queue. Key presses go to the keyboard buffer, the
    // window's close button (or an interrupt from the terminal) ends the
    // program as its exit key does. True for a key press that gave a key.
    bool handle_event(const SDL_Event& e, bool into_buffer) {
        switch (e.type) {
        case SDL_KEYDOWN: {  // repeats included, as the PC's typematic delivers them
            if (into_buffer && e.key.keysym.sym == SDLK_PAUSE && !(e.key.keysym.mod & KMOD_CTRL)) {
                send_pause();
                return false;
            }
            KeyPress key;
            if (!pc_key_for_sdl_key(e.key.keysym.sym, e.key.keysym.mod, key)) return false;
            if (into_buffer && !quit_seen) send_key(key);
            return true;
        }
        case SDL_QUIT:
            request_quit();
            return false;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) request_quit();
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw_due = true;
            return false;
        case SDL_SYSWMEVENT:
            if (foreign_window && foreign_window_gone(&e)) request_quit();
            return false;
        default:
            return false;
        }
    }

    bool has_focus() const { return window && (sdl.GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS); }

    // Once a second the title shows the frames per second of the last second.
    void count_frames_for_title(int64_t now_ns) {
        const int32_t frames = frames_shown.load(std::memory_order_relaxed);
        if (title_count_start_ns == 0) {
            title_count_start_ns = now_ns;
            title_count_start_frames = frames;
            return;
        }
        const int64_t counted_ns = now_ns - title_count_start_ns;
        if (counted_ns < 1000000000 || frames == title_count_start_frames) return;
        const int64_t counted_frames = int64_t(frames) - title_count_start_frames;
        const long rate = long((counted_frames * 1000000000 + counted_ns / 2) / counted_ns);
        char fps[32];
        std::snprintf(fps, sizeof fps, "%ld fps", rate);
        set_title_suffix(fps);
        title_count_start_ns = now_ns;
        title_count_start_frames = frames;
    }

    // "vespera4 - 24817 fps"
    void set_title_suffix(const char* suffix) {
        if (foreign_window) return;  // somebody else's window keeps its own title
        char text[160];
        std::snprintf(text, sizeof text, "%s - %s", title, suffix);
        sdl.SetWindowTitle(window, text);
    }

    // Shows the window for the graphics screen.
    bool show() {
        char why[256];
        if (!start(why)) return false;
        shown = true;
        if (foreign_window) return true;  // shown by its owner
        if (fullscreen) sdl.ShowCursor(SDL_DISABLE);
        sdl.ShowWindow(window);
        sdl.RaiseWindow(window);
        return true;
    }

    // The Pause key stopped the PC inside its keyboard handler until the next
    // key, which went nowhere; the clock ran on, and so does it here (the
    // speed report counts the pause). The loop waits meanwhile; the window is
    // kept drawn, and closing it still ends the program.
    void hold() {
        pause_sent = false;
        set_title_suffix("paused");
        take_picture();
        draw();
        while (!quit_seen) {
            SDL_Event e;
            if (!next_event(e, 250)) continue;
            if (e.type == SDL_KEYDOWN) {
                KeyPress key;
                if (!e.key.repeat &&
                    (e.key.keysym.sym == SDLK_PAUSE || pc_key_for_sdl_key(e.key.keysym.sym, e.key.keysym.mod, key)))
                    break;
                continue;
            }
            handle_event(e, false);
            if (redraw_due) draw();
        }
        sdl.SetWindowTitle(window, title);
        title_count_start_ns = 0;
    }

    // The error report's wait, in the window: keys pressed before the prompt
    // do not count.
    void wait_for_window_key() {
        sdl.PumpEvents();
        sdl.FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
        {
            std::lock_guard<std::mutex> hold(lock);
            typed_count = 0;
        }
        while (!quit_seen) {
            if (take_picture()) draw();
            SDL_Event e;
            if (!next_event(e, 250)) continue;
            if (handle_event(e, false)) break;
            if (redraw_due) draw();
        }
    }

    // --- Host, called from the loop ---

    // The frame loop on a thread of its own, this thread the monitor.
    int run(const std::function<int()>& loop) override {
        int status = 0;
        serving = true;
        loop_over = false;
        std::thread frames([&] {
            status = loop();
            std::lock_guard<std::mutex> hold(lock);
            loop_over = true;
            changed.notify_all();
        });
        serve();
        frames.join();
        serving = false;
        return status;
    }

    bool open(const Machine&) override {
        bool ok = false;
        on_monitor([&] { ok = show(); });
        graphics_on = ok;
        return ok;
    }

    // The frame goes into the mailbox when the monitor wants a new picture
    // (or at once when `now` asks for it); otherwise it is not shown.
    void present(const Machine& m, bool now) override {
        if (!graphics_on) return;
        if (!now) {
            frames_shown.store(++loop_frames, std::memory_order_relaxed);
            if (vsync) {  // every frame, at the display's pace
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [this] { return picture_wanted.load(std::memory_order_relaxed); });
            } else if (!picture_wanted.load(std::memory_order_acquire)) {
                return;
            }
        }
        hand_over(m);
    }

    void hand_over(const Machine& m) {
        std::lock_guard<std::mutex> hold(lock);
        std::memcpy(mailbox_screen, m.screen, sizeof mailbox_screen);
        std::memcpy(mailbox_dac, m.dac.rgb, sizeof mailbox_dac);
        picture_ready = true;
        picture_wanted.store(false, std::memory_order_relaxed);
    }

    void pump_keys(Machine& m) override {
        if (!input_waiting.load(std::memory_order_acquire)) return;
        bool pause;
        {
            std::lock_guard<std::mutex> hold(lock);
            for (int i = 0; i < typed_count; ++i) key_buffer_push(m, typed[i]);
            typed_count = 0;
            if (quit_typed) key_buffer_push_quit(m);
            quit_typed = false;
            pause = pause_typed;
            pause_typed = false;
            input_waiting.store(false, std::memory_order_relaxed);
        }
        if (!pause) return;
        hand_over(m);  // the frame the pause holds
        on_monitor([this] { hold(); });
        pump_keys(m);  // the window may have been closed in the pause
    }

    void close() override {
        on_monitor([this] { stop(); });
        graphics_on = false;
    }

    bool can_wait_for_key() override {
        bool windowed = false, focused = false;
        on_monitor([&] {
            windowed = window != nullptr;
            if (!windowed) return;
            sdl.PumpEvents();  // brings the focus up to date
            focused = has_focus();
        });
        if (!windowed) return stdin_and_stdout_are_terminals();  // text mode: the terminal's key
        return focused;
    }

    void wait_for_key(Machine& m) override {
        bool windowed = false;
        on_monitor([&] {
            windowed = window != nullptr;
            if (!windowed) return;
            key_buffer_clear(m);  // the loop waits meanwhile
            wait_for_window_key();
        });
        if (!windowed) wait_for_terminal_key();
    }
};

}  // namespace

std::unique_ptr<Host> make_window_host(const Options& options, const char* title) {
    // The window is tried only where a desktop is (or SDL_VIDEODRIVER names a
    // driver): without one SDL might take over the console's whole display.
    const bool asked = options.host == "window";
    if (!env_is_set("DISPLAY") && !env_is_set("WAYLAND_DISPLAY") && !driver_was_asked_for()) {
        if (asked) std::fprintf(stderr, "%s: cannot open a window: no display (DISPLAY is not set)\n", title);
        return nullptr;
    }

    std::unique_ptr<WindowHost> host(new WindowHost);
    char why[256] = "";
    if (!load_sdl(host->sdl, why, sizeof why)) {
        if (asked) std::fprintf(stderr, "%s: cannot open a window: %s\n", title, why);
        return nullptr;
    }
    host->title = title;
    host->foreign_window = options.window_id;
    host->square_pixels = options.square_pixels;
    host->fullscreen = options.fullscreen;
    host->vsync = options.vsync;
    host->scale = options.scale;
    if (host->scale == 0) {
        SDL_Rect desktop{0, 0, 0, 0};
        if (host->start_video(why)) host->sdl.GetDisplayUsableBounds(0, &desktop);
        host->scale = default_window_scale(desktop.w, desktop.h, options.square_pixels);
    } else {
        // A window larger than the desktop cannot be shown, and its pixels
        // would cost memory for nothing: the largest factor that fits.
        SDL_Rect desktop{0, 0, 0, 0};
        if (host->start_video(why) && host->sdl.GetDisplayUsableBounds(0, &desktop) == 0 && desktop.w > 0 &&
            desktop.h > 0) {
            const int largest = largest_window_scale(desktop.w, desktop.h, options.square_pixels);
            if (host->scale > largest) {
                std::fprintf(stderr, "%s: --scale %d is larger than the desktop (%d x %d): using %d\n", title,
                             host->scale, desktop.w, desktop.h, largest);
                host->scale = largest;
            }
        }
    }
    // Make the window now, hidden, so that a display that cannot give one
    // leaves the choice to the next host.
    if (!host->start(why)) {
        if (asked) {
            const char* display = std::getenv("DISPLAY");
            if (options.window_id)
                std::fprintf(stderr, "%s: --window-id: %s\n", title, why);
            else if (env_is_set("DISPLAY") && !driver_was_asked_for())
                std::fprintf(stderr, "%s: cannot open a window on display \"%s\": %s\n", title, display, why);
            else
                std::fprintf(stderr, "%s: cannot open a window: %s\n", title, why);
        }
        return nullptr;
    }
    return host;
}
