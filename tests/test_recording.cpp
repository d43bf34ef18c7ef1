// Recording a run: the GIF decoded with giflib against the machine's own
// screen and DAC, the capture ranges and the end capture, the keys saved
// from a live session and replayed, and the command line for all of them.
#include <gif_lib.h>

#include <cstring>
#include <unistd.h>

#include "banner.h"
#include "drift.h"
#include "fireworks.h"
#include "gif_record.h"
#include "key_log.h"
#include "palette.h"
#include "test_support.h"

namespace {

const Demo* const all_demos[] = {&vespera4_demo, &vespera3_demo, &vespera2_demo};

// The screen and DAC after every shown frame.
struct FrameGrabHost : HeadlessHost {
    struct Shown {
        std::vector<uint8_t> screen;
        uint8_t dac[256][3];
    };
    std::vector<Shown> frames;  // frames[0]: after frame 1
    void present(const Machine& m, bool now) override {
        HeadlessHost::present(m, now);
        if (now) return;  // the mode change, not a frame
        Shown s;
        s.screen.assign(m.screen, m.screen + screen_width * screen_height);
        std::memcpy(s.dac, m.dac.rgb, sizeof s.dac);
        frames.push_back(std::move(s));
    }
};

struct GrabbedRun {
    int status;
    std::string text;
    std::vector<FrameGrabHost::Shown> frames;
};

GrabbedRun run_grabbing(const Demo& demo, const Options& o) {
    GrabbedRun run;
    FrameGrabHost host;
    Console console;
    int32_t now = 12 * 360000;
    console.clock = [&now] { return now += 7; };
    console.text_sink = &run.text;
    run.status = run_program(demo, o, host, console);
    run.frames = std::move(host.frames);
    return run;
}

// A decoded GIF, each frame composed onto the canvas as a viewer shows it.
struct DecodedGif {
    int frames = 0;
    std::vector<std::vector<uint8_t>> canvases;       // palette indices after each frame
    std::vector<std::vector<GifColorType>> palettes;  // the palette each frame's pixels use
    std::vector<int> delays;
    std::vector<bool> whole;  // the frame covers the whole screen
    bool loops = false;
};

DecodedGif decode_gif(const std::string& path) {
    DecodedGif d;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    EXPECT_NE(gif, nullptr) << GifErrorString(error);
    if (!gif) return d;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    EXPECT_EQ(gif->SWidth, screen_width);
    EXPECT_EQ(gif->SHeight, screen_height);
    std::vector<uint8_t> canvas(screen_width * screen_height, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& desc = image.ImageDesc;
        for (int y = 0; y < desc.Height; ++y)
            std::memcpy(&canvas[(desc.Top + y) * screen_width + desc.Left], image.RasterBits + y * desc.Width,
                        size_t(desc.Width));
        d.canvases.push_back(canvas);
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        d.palettes.emplace_back(map->Colors, map->Colors + map->ColorCount);
        GraphicsControlBlock control{};
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        d.delays.push_back(control.DelayTime);
        d.whole.push_back(desc.Width == screen_width && desc.Height == screen_height);
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0)
                d.loops = true;
        }
    }
    d.frames = gif->ImageCount;
    DGifCloseFile(gif, &error);
    return d;
}

void expect_frame_matches(const DecodedGif& gif, int i, const FrameGrabHost::Shown& shown, const std::string& what) {
    ASSERT_LT(i, gif.frames) << what;
    EXPECT_TRUE(gif.canvases[i] == shown.screen) << what << ": the pixels of GIF frame " << i;
    ASSERT_EQ(gif.palettes[i].size(), 256u) << what;
    for (int c = 0; c < 256; ++c) {
        const GifColorType& g = gif.palettes[i][c];
        ASSERT_TRUE(g.Red == widen_dac_component(shown.dac[c][0]) && g.Green == widen_dac_component(shown.dac[c][1]) &&
                    g.Blue == widen_dac_component(shown.dac[c][2]))
            << what << ": colour " << c << " of GIF frame " << i;
    }
}

int sum(const std::vector<int>& v) {
    int s = 0;
    for (int x : v) s += x;
    return s;
}

}  // namespace

// Every recorded frame decodes to the machine's screen and DAC after that
// frame, and the delays add up to the recording's length at the pace.
TEST(Record, EachFrameIsTheScreenAndPaletteAfterIt) {
    struct Case {
        int32_t frames, from, to, every;
        int fps;
    } cases[] = {
        {40, 1, 0, 1, 0},    // every frame at the default 70 per second
        {40, 5, 31, 4, 0},   // frames 5, 9, ..., 29; the last lasts to 31
        {23, 3, 0, 5, 30},   // at --fps 30: 3, 8, 13, 18, 23
    };
    for (const Demo* demo : all_demos)
        for (const Case& c : cases) {
            const std::string what = std::string(demo->name) + " from " + std::to_string(c.from) + " every " +
                                     std::to_string(c.every);
            Options o = headless_options(c.frames, std::string(demo == &vespera4_demo ? "2:a,9:b,9:c" : ""));
            o.record_path = temp_path("record.gif");
            o.record_from = c.from;
            o.record_to = c.to;
            o.record_every = c.every;
            o.fps = c.fps;
            const GrabbedRun run = run_grabbing(*demo, o);
            ASSERT_EQ(run.status, 0) << what << run.text;
            ASSERT_EQ(int(run.frames.size()), c.frames) << what;

            const DecodedGif gif = decode_gif(o.record_path);
            const int32_t last = c.to ? c.to : c.frames;
            EXPECT_EQ(gif.frames, (last - c.from) / c.every + 1) << what;
            for (int i = 0; i < gif.frames; ++i)
                expect_frame_matches(gif, i, run.frames[size_t(c.from + i * c.every - 1)], what);
            const int pace = c.fps ? c.fps : 70;
            EXPECT_EQ(sum(gif.delays), (last - c.from + 1) * 100 / pace) << what;
            EXPECT_TRUE(gif.loops) << what;
            EXPECT_TRUE(gif.whole[0]) << what;
            // The fire changes a band of rows, not the whole screen.
            if (gif.frames > 1) {
                EXPECT_FALSE(gif.whole[1]) << what;
            }
            std::remove(o.record_path.c_str());
        }
}

// Long recordings keep time: the hundredths left over are carried.
TEST(Record, DelaysCarryTheFractions) {
    Options o = headless_options(300);
    o.record_path = temp_path("long.gif");
    ASSERT_EQ(run_headless(vespera2_demo, o, 7).status, 0);
    const DecodedGif gif = decode_gif(o.record_path);
    ASSERT_EQ(gif.frames, 300);
    EXPECT_EQ(sum(gif.delays), 428);  // 300 frames at 70 per second: 4.2857 s
    for (int i = 0; i < 7; ++i) EXPECT_EQ(gif.delays[size_t(i)], (i + 1) * 100 / 70 - i * 100 / 70);
    std::remove(o.record_path.c_str());
}

// A palette change is stored as a whole frame with the new palette, and
// frames keep a palette of their own while the DAC differs from the global
// one; an unchanged frame is one pixel that keeps its time.
TEST(Record, PaletteChangesAndUnchangedFrames) {
    TestMachine tm;
    Machine& m = *tm;
    enter_graphics_mode(m);
    std::unique_ptr<GifRecording> rec(new GifRecording);
    const std::string path = temp_path("palette.gif");
    std::string error;
    ASSERT_TRUE(gif_record_open(*rec, path.c_str(), 50, error)) << error;
    gif_record_start(*rec, m);

    std::vector<FrameGrabHost::Shown> shown;
    auto record = [&](int32_t frame) {
        gif_record_frame(*rec, m, frame);
        FrameGrabHost::Shown s;
        s.screen.assign(m.screen, m.screen + sizeof m.screen);
        std::memcpy(s.dac, m.dac.rgb, sizeof s.dac);
        shown.push_back(s);
    };
    m.screen[1000] = 7;
    record(1);
    m.screen[2000] = 9;
    m.screen[2321] = 9;
    record(2);                // a small rectangle
    m.dac.rgb[7][0] = 63;
    record(3);                // the palette changed: whole, a palette of its own
    m.screen[5] = 1;
    record(4);                // a small rectangle, still with its own palette
    record(5);                // nothing changed
    m.dac.rgb[7][0] = shown[0].dac[7][0];
    record(6);                // back to the global palette: whole again
    ASSERT_TRUE(gif_record_finish(*rec, 6, error)) << error;

    const DecodedGif gif = decode_gif(path);
    ASSERT_EQ(gif.frames, 6);
    for (int i = 0; i < 6; ++i) expect_frame_matches(gif, i, shown[size_t(i)], "frame " + std::to_string(i + 1));
    const std::vector<bool> whole = {true, false, true, false, false, true};
    EXPECT_EQ(gif.whole, whole);
    EXPECT_EQ(sum(gif.delays), 12);  // 6 frames at 50 per second

    int gif_error = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &gif_error);
    ASSERT_EQ(DGifSlurp(g), GIF_OK);
    EXPECT_EQ(g->SavedImages[0].ImageDesc.ColorMap, nullptr);
    EXPECT_NE(g->SavedImages[2].ImageDesc.ColorMap, nullptr);
    EXPECT_NE(g->SavedImages[3].ImageDesc.ColorMap, nullptr);
    EXPECT_EQ(g->SavedImages[5].ImageDesc.ColorMap, nullptr);
    EXPECT_EQ(g->SavedImages[1].ImageDesc.Width * g->SavedImages[1].ImageDesc.Height, 4);  // (80, 6) to (81, 7)
    EXPECT_EQ(g->SavedImages[4].ImageDesc.Width * g->SavedImages[4].ImageDesc.Height, 1);
    DGifCloseFile(g, &gif_error);
    std::remove(path.c_str());
}

// Recording changes no frame: the traces with and without it are the same.
TEST(Record, RecordingChangesNoFrame) {
    for (const Demo* demo : all_demos) {
        Options plain = headless_options(60, demo == &vespera4_demo ? "3:a,20:x" : "");
        plain.trace_path = temp_path("plain.trace");
        Options recorded = plain;
        recorded.trace_path = temp_path("recorded.trace");
        recorded.record_path = temp_path("recorded.gif");
        recorded.captures = {{10, temp_path("c%02d.png"), 20, 5}, {0, temp_path("end.png"), 0, 1, true}};
        ASSERT_EQ(run_headless(*demo, plain).status, 0);
        ASSERT_EQ(run_headless(*demo, recorded).status, 0);
        EXPECT_EQ(read_file(plain.trace_path), read_file(recorded.trace_path)) << demo->name;
        for (const char* name : {"c10.png", "c15.png", "c20.png", "end.png"}) {
            EXPECT_EQ(read_file(temp_path(name)).substr(1, 3), "PNG") << name;
            std::remove(temp_path(name).c_str());
        }
        EXPECT_NE(access(temp_path("c11.png").c_str(), F_OK), 0);
        for (const std::string& p : {plain.trace_path, recorded.trace_path, recorded.record_path}) std::remove(p.c_str());
    }
}

// A run ended by a key before a capture or the recording's first frame:
// the report is written, the missing output named, the status not 0, and no
// file left behind.
TEST(Record, OutputsTheRunNeverReachedFailTheRun) {
    Options o = headless_options(0, "12:q");
    o.captures = {{5, temp_path("r%03d.png"), 20, 5}, {0, temp_path("at_end.png"), 0, 1, true}};
    o.record_path = temp_path("late.gif");
    o.record_from = 30;
    HeadlessRun run = run_headless(vespera2_demo, o, 100);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.text, " 12 \n");  // the report is written all the same
    EXPECT_EQ(read_file(temp_path("r005.png")).substr(1, 3), "PNG");
    EXPECT_EQ(read_file(temp_path("r010.png")).substr(1, 3), "PNG");
    EXPECT_NE(access(temp_path("r015.png").c_str(), F_OK), 0);
    EXPECT_EQ(read_file(temp_path("at_end.png")).substr(1, 3), "PNG");  // the end always comes
    EXPECT_NE(access(o.record_path.c_str(), F_OK), 0);
    for (const char* name : {"r005.png", "r010.png", "at_end.png"}) std::remove(temp_path(name).c_str());

    // A recording cut short by the key keeps what it has, and says so.
    o = headless_options(0, "12:q");
    o.record_path = temp_path("short.gif");
    o.record_to = 20;
    run = run_headless(vespera2_demo, o, 100);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(decode_gif(o.record_path).frames, 12);
    std::remove(o.record_path.c_str());
}

// --- Saved keys --------------------------------------------------------------

namespace {

// A person at the keyboard: keys arrive at given calls of pump_keys (every
// poll_key pumps), as a window or terminal would deliver them.
struct TypingHost : HeadlessHost {
    struct Arrival {
        int pump;          // the n-th pump (from 1)
        const char* keys;  // characters; '!' is a closed window (the buffer cleared, Esc)
    };
    std::vector<Arrival> arrivals;
    int pumps = 0;
    void pump_keys(Machine& m) override {
        ++pumps;
        for (const Arrival& a : arrivals)
            if (a.pump == pumps)
                for (const char* k = a.keys; *k; ++k) {
                    if (*k == '!')
                        key_buffer_push_quit(m);
                    else if (*k == '^')
                        key_buffer_push(m, KeyPress{0, 59});  // F1
                    else if (*k == '~')
                        key_buffer_push(m, KeyPress{0, 141});  // taken and dropped by poll_key
                    else
                        key_buffer_push(m, KeyPress{uint8_t(*k), 0});
                }
    }
};

}  // namespace

// The keys typed into a live run, saved and replayed headless, give the same
// frames: for the fireworks demo, which polls during the frame, and for the
// others, which poll after the frame is counted.
TEST(SaveKeys, ReplayGivesTheLiveRunsFrames) {
    struct Case {
        const Demo* demo;
        std::vector<TypingHost::Arrival> arrivals;
        int32_t frames;
        const char* saved;
    } cases[] = {
        // Bursts wait in the buffer and are read one a frame; a closed window
        // drops the keys still waiting, which therefore are not saved.
        {&vespera4_demo, {{3, "ab"}, {4, "c"}, {10, "^~,"}, {30, "xyz"}, {31, "!"}}, 100,
         "3:a,3:b,4:c,10:f1,10:scan:141,10:,,30:x,31:esc\n"},
        {&vespera4_demo, {{5, "q"}}, 40, "5:q\n"},
        {&vespera3_demo, {{7, "~"}, {9, "k"}}, 100, "7:scan:141,9:k\n"},
        {&vespera2_demo, {{4, " "}}, 100, "4:space\n"},
        {&vespera2_demo, {}, 20, "\n"},
    };
    for (const Case& c : cases) {
        const std::string what = c.demo->name;
        Options live = headless_options(c.frames);
        live.trace_path = temp_path("live.trace");
        live.save_keys_path = temp_path("live.keys");
        TypingHost host;
        host.arrivals = c.arrivals;
        std::string text;
        Console console;
        int32_t now = 0;
        console.clock = [&now] { return now += 10; };
        console.text_sink = &text;
        ASSERT_EQ(run_program(*c.demo, live, host, console), 0) << what << text;
        EXPECT_EQ(read_file(live.save_keys_path), c.saved) << what;

        const std::string arg = "@" + live.save_keys_path;
        const std::string frames = std::to_string(c.frames);
        const char* argv[] = {"v", "--host", "headless", "--frames", frames.c_str(), "--keys", arg.c_str()};
        Options replay;
        std::string error;
        ASSERT_TRUE(parse_options(7, argv, replay, error)) << error;
        replay.trace_path = temp_path("replay.trace");
        ASSERT_EQ(run_headless(*c.demo, replay, 10).status, 0) << what;
        const std::string live_trace = read_file(live.trace_path);
        EXPECT_GT(live_trace.size(), 20u);
        EXPECT_EQ(live_trace, read_file(replay.trace_path)) << what << " replaying " << c.saved;
        for (const std::string& p : {live.trace_path, live.save_keys_path, replay.trace_path}) std::remove(p.c_str());
    }
}

// Every key writes as a name the key script reads back as the same key.
TEST(SaveKeys, EveryKeyNameReadsBack) {
    for (int code = 1; code < 256; ++code)
        for (const KeyPress key : {KeyPress{uint8_t(code), 0}, KeyPress{0, uint8_t(code)}}) {
            char name[16];
            format_script_key(key, name);
            std::vector<ScriptedKey> keys;
            std::string error;
            ASSERT_TRUE(parse_key_script("4:" + std::string(name), keys, error)) << name << ": " << error;
            ASSERT_EQ(keys.size(), 1u) << name;
            EXPECT_EQ(keys[0].frame, 4);
            // The character code, or for an extended key the scan code, is what poll_key returns.
            EXPECT_EQ(keys[0].key.char_code, key.char_code) << name;
            if (key.char_code == 0) {
                EXPECT_EQ(keys[0].key.scan_code, key.scan_code) << name;
            }
        }
    char name[16];
    format_script_key(KeyPress{27, 1}, name);
    EXPECT_STREQ(name, "esc");
    format_script_key(KeyPress{0, 72}, name);
    EXPECT_STREQ(name, "up");
    format_script_key(KeyPress{1, 30}, name);
    EXPECT_STREQ(name, "char:1");
}

// --- The command line --------------------------------------------------------

TEST(RecordOptions, GoodOnesParse) {
    const char* argv[] = {"v", "--frames", "100", "--record", "a.GIF", "--record-from", "10", "--record-to", "90",
                          "--record-every", "4", "--capture", "5-50/5:shot%04d.png", "--capture", "end:last.png",
                          "--capture", "7:one%.png", "--save-keys", "typed.keys"};
    Options o;
    std::string error;
    ASSERT_TRUE(parse_options(int(std::size(argv)), argv, o, error)) << error;
    EXPECT_EQ(o.record_path, "a.GIF");
    EXPECT_EQ(o.record_from, 10);
    EXPECT_EQ(o.record_to, 90);
    EXPECT_EQ(o.record_every, 4);
    ASSERT_EQ(o.captures.size(), 3u);
    EXPECT_EQ(o.captures[0].frame, 5);
    EXPECT_EQ(o.captures[0].last_frame, 50);
    EXPECT_EQ(o.captures[0].step, 5);
    EXPECT_EQ(capture_file_name(o.captures[0], 45), "shot0045.png");
    EXPECT_TRUE(o.captures[1].at_end);
    EXPECT_EQ(capture_file_name(o.captures[1], 100), "last.png");
    EXPECT_EQ(capture_file_name(o.captures[2], 7), "one%.png");  // one frame: the name as given
    EXPECT_EQ(o.save_keys_path, "typed.keys");

    CaptureRequest c{1, "a%%b%5d.png", 3};
    EXPECT_EQ(capture_file_name(c, 42), "a%b   42.png");
    c.path = "%d.png";
    EXPECT_EQ(capture_file_name(c, 123456), "123456.png");
}

TEST(RecordOptions, BadOnesAreRefusedWithOneLine) {
    const std::string missing = temp_path("no-such.keys");
    const std::string at_missing = "@" + missing;
    struct Case {
        std::vector<const char*> args;
        const char* error_has;
    } cases[] = {
        {{"--capture", "5:shot.jpg"}, "must end in .png"},
        {{"--capture", "end:.png"}, "must end in .png"},
        {{"--record", "run.png"}, "must end in .gif"},
        {{"--capture", "9-3:s%04d.png"}, "runs backwards"},
        {{"--capture", "3-:s%04d.png"}, "expected a range"},
        {{"--capture", "-3:s%04d.png"}, "expected a range"},
        {{"--capture", "1-9/0:s%04d.png"}, "expected a range"},
        {{"--capture", "1-9:shot.png"}, "exactly one number field"},
        {{"--capture", "1-9:%d-%d.png"}, "exactly one number field"},
        {{"--capture", "1-9:%s.png"}, "exactly one number field"},
        {{"--capture", "1-9:%0123d.png"}, "exactly one number field"},
        {{"--frames", "10", "--capture", "11:late.png"}, "beyond --frames"},
        {{"--capture", "5-11:s%d.png", "--frames", "10"}, "beyond --frames"},
        {{"--frames", "10", "--record", "r.gif", "--record-to", "11"}, "beyond --frames"},
        {{"--record", "r.gif", "--record-from", "8", "--record-to", "7"}, "before --record-from"},
        {{"--record-every", "2"}, "need --record"},
        {{"--record", "r.gif", "--record-every", "0"}, "expected a whole number from 1"},
        {{"--keys", at_missing.c_str()}, "cannot read"},
        {{"--save-keys", ""}, "expected a file name"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"v"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Options o;
        std::string error;
        EXPECT_FALSE(parse_options(int(argv.size()), argv.data(), o, error)) << c.args[1];
        EXPECT_NE(error.find(c.error_has), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// --keys @FILE reads the script from a file; an empty file is no keys.
TEST(RecordOptions, KeysFromAFile) {
    const std::string path = temp_path("script.keys");
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("2:a,5:esc\n", f);
    std::fclose(f);
    const std::string arg = "@" + path;
    const char* argv[] = {"v", "--keys", arg.c_str()};
    Options o;
    std::string error;
    ASSERT_TRUE(parse_options(3, argv, o, error)) << error;
    ASSERT_EQ(o.keys.size(), 2u);
    EXPECT_EQ(o.keys[1].frame, 5);
    EXPECT_EQ(o.keys[1].key.char_code, 27);

    f = std::fopen(path.c_str(), "w");
    std::fputs("\n", f);
    std::fclose(f);
    Options empty;
    ASSERT_TRUE(parse_options(3, argv, empty, error)) << error;
    EXPECT_TRUE(empty.keys.empty());

    f = std::fopen(path.c_str(), "w");
    std::fputs("2:a,x:b\n", f);
    std::fclose(f);
    Options bad;
    EXPECT_FALSE(parse_options(3, argv, bad, error));
    EXPECT_NE(error.find("--keys"), std::string::npos);
    std::remove(path.c_str());
}
