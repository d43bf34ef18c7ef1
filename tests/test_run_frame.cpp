// Whole programs on the headless host: how a run ends, the speed report, the
// trace and capture files, and the command line.
#include <unistd.h>

#include <climits>
#include <cstring>

#include "banner.h"
#include "drift.h"
#include "fireworks.h"
#include "frame_image.h"
#include "palette.h"
#include "test_support.h"

#include <png.h>

static const Demo* const all_programs[] = {&vespera4_demo, &vespera3_demo, &vespera2_demo};

TEST(Run, AKeyWaitingAtStartEndsTheDriftAndBannerAfterOneFrame) {
    for (const Demo* p : {&vespera3_demo, &vespera2_demo}) {
        // One second between the two clock readings: the report is the frame count.
        HeadlessRun run = run_headless(*p, headless_options(0, "1:x"), 100);
        EXPECT_EQ(run.status, 0) << p->name;
        EXPECT_EQ(run.frames_shown, 1) << p->name;
        EXPECT_EQ(run.text, " 1 \n") << p->name;
    }
}

TEST(Run, FramesOptionEndsTheLoopAndTheReportIsFramesPerSecond) {
    for (const Demo* p : all_programs) {
        HeadlessRun run = run_headless(*p, headless_options(250), 1000);  // 10 s
        EXPECT_EQ(run.status, 0) << p->name;
        EXPECT_EQ(run.frames_shown, 250) << p->name;
        EXPECT_EQ(run.text, " 25 \n") << p->name;
    }
}

// A key that arrives while frame `at` is being shown: after the fireworks
// demo has read its key for that frame, before the others test theirs.
struct KeyDuringFrameHost : HeadlessHost {
    int shown = -1;  // the first presentation opens the graphics screen
    int at;
    KeyPress key;
    KeyDuringFrameHost(int frame, KeyPress k) : at(frame), key(k) {}
    void present(const Machine& m, bool now) override {
        HeadlessHost::present(m, now);
        if (++shown == at) key_buffer_push(const_cast<Machine&>(m), key);
    }
};

static int frames_until_key_ends(const Demo& program, int frame, KeyPress key) {
    KeyDuringFrameHost host(frame, key);
    Console console;
    std::string text;
    int32_t now = 0;
    console.clock = [&now] { return now += 100; };
    console.text_sink = &text;
    EXPECT_EQ(run_program(program, headless_options(50), host, console), 0);
    return host.shown;
}

TEST(Run, WhenAKeyArrivingDuringAFrameEndsTheRun) {
    EXPECT_EQ(frames_until_key_ends(vespera2_demo, 3, KeyPress{'q', 16}), 3);
    EXPECT_EQ(frames_until_key_ends(vespera3_demo, 3, KeyPress{0, 72}), 3);  // an extended key ends it too
    EXPECT_EQ(frames_until_key_ends(vespera2_demo, 3, KeyPress{0, 141}), 50);  // dropped: not a key
    // The fireworks demo reads its key at the start of the frame: it sees the
    // Esc in the next frame and ends after that one.
    EXPECT_EQ(frames_until_key_ends(vespera4_demo, 3, KeyPress{27, 1}), 4);
    EXPECT_EQ(frames_until_key_ends(vespera4_demo, 3, KeyPress{'q', 16}), 50);  // other keys launch
    // An Esc waiting at start-up ends it after one frame, as any key ends the others.
    HeadlessRun run = run_headless(vespera4_demo, headless_options(0, "1:esc"), 100);
    EXPECT_EQ(run.frames_shown, 1);
    EXPECT_EQ(run.text, " 1 \n");
}

TEST(Run, ARunTooShortForTheClockIsADivisionByZero) {
    HeadlessRun run = run_headless(vespera2_demo, headless_options(3), 0);
    EXPECT_EQ(run.status, 1);
    const std::string head = "\nDivision by zero in module vespera2 at address ";
    ASSERT_EQ(run.text.substr(0, head.size()), head);
    // SSSS:OOOO in upper-case hexadecimal, then the line end.
    const std::string address = run.text.substr(head.size());
    ASSERT_EQ(address.size(), 10u);
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_TRUE(std::isxdigit(address[i]) && !std::islower(address[i]));
    EXPECT_EQ(address[4], ':');
    EXPECT_EQ(address[9], '\n');
}

TEST(Run, TraceHasOneLinePerFrameAndCaptureIsAPng) {
    Options o = headless_options(5);
    o.trace_path = temp_path("run_trace.txt");
    o.captures = {{3, temp_path("run_capture.png")}, {99, temp_path("never.png")}};
    std::remove(o.captures[1].path.c_str());
    HeadlessRun run = run_headless(vespera2_demo, o, 100);
    // The report is written, but a capture the run never reached is a failure.
    ASSERT_EQ(run.status, 1);
    EXPECT_EQ(run.text, " 5 \n");

    const std::string trace = read_file(o.trace_path);
    int lines = 0, frame = 0;
    unsigned crc;
    const char* p = trace.c_str();
    int used;
    while (std::sscanf(p, "%d %8x\n%n", &frame, &crc, &used) == 2) {
        EXPECT_EQ(frame, ++lines);
        char line[32];
        std::snprintf(line, sizeof line, "%d %08x\n", frame, crc);
        EXPECT_EQ(std::string(p, size_t(used)), line);  // eight hex digits, leading zeros kept
        p += used;
    }
    EXPECT_EQ(lines, 5);
    EXPECT_STREQ(p, "END frames=5\n");

    const std::string png = read_file(o.captures[0].path);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_NE(access(o.captures[1].path.c_str(), F_OK), 0);  // a frame never reached leaves no file
}

TEST(Run, UnwritableOutputIsRefusedBeforeAnythingStarts) {
    Options o = headless_options(5);
    o.trace_path = temp_path("trace_ok.txt");
    std::remove(o.trace_path.c_str());
    o.captures = {{1, "/nonexistent-dir/x.png"}};
    HeadlessRun run = run_headless(vespera2_demo, o, 100);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.frames_shown, 0);
    EXPECT_EQ(access(o.trace_path.c_str(), F_OK), 0 - 1);  // nothing half-written left behind
}

TEST(Run, NoDisplayIsAnIllegalFunctionCall) {
    NoDisplayHost host;
    Console console;
    std::string text;
    console.text_sink = &text;
    console.clock = [] { return 0; };
    EXPECT_EQ(run_program(vespera2_demo, headless_options(5), host, console), 1);
    EXPECT_EQ(text.substr(0, 34), "\nIllegal function call in module v");
}

TEST(Run, AFailedOutputIsNamedAndTheExitStatusIsNotZero) {
    // The trace: the run ends once a write has failed, with the report.
    Options o = headless_options(100000);
    o.trace_path = "/dev/full";
    testing::internal::CaptureStderr();
    HeadlessRun run = run_headless(vespera2_demo, o, 100);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.status, 1);
    EXPECT_LT(run.frames_shown, 100000);
    EXPECT_EQ(err, "vespera2: cannot write \"/dev/full\": No space left on device\n");
    EXPECT_EQ(run.text.substr(0, 1), " ");  // the report all the same

    // A capture: named, and the run goes on to its end.
    o = headless_options(5);
    o.captures = {{2, "/dev/full"}};
    testing::internal::CaptureStderr();
    run = run_headless(vespera2_demo, o, 100);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.frames_shown, 5);
    EXPECT_EQ(err, "vespera2: cannot write \"/dev/full\": No space left on device\n");  // not libpng's own words
}

TEST(Run, OutputsAreCheckedBeforeAnythingStarts) {
    const std::string trace = temp_path("same.out");
    const std::vector<std::pair<Options, std::string>> cases = [&] {
        std::vector<std::pair<Options, std::string>> c;
        Options o = headless_options(5);
        o.trace_path = testing::TempDir();
        c.push_back({o, ": Is a directory"});
        o = headless_options(5);
        o.captures = {{3, testing::TempDir()}};
        c.push_back({o, ": Is a directory"});
        o = headless_options(5);
        o.trace_path = trace;
        o.captures = {{3, trace}};
        c.push_back({o, " is given as two outputs"});
        return c;
    }();
    for (const auto& [options, error_end] : cases) {
        std::remove(trace.c_str());
        testing::internal::CaptureStderr();
        HeadlessRun run = run_headless(vespera2_demo, options, 100);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.frames_shown, 0);
        EXPECT_NE(err.find(error_end + "\n"), std::string::npos) << err;
        EXPECT_EQ(err.substr(0, 10), "vespera2: ");
        EXPECT_NE(access(trace.c_str(), F_OK), 0);
    }
}

// The frame count is a signed 32-bit number: the frame after the 2147483647th
// is an Overflow, reported as any other.
TEST(Run, TheFrameCountPastItsLimitIsAnOverflow) {
    HeadlessHost host;
    host.key_wait = false;
    Console console;
    std::string text;
    int32_t now = 12 * 360000;
    console.clock = [&now] { return now += 100; };
    console.text_sink = &text;
    Options o = headless_options(0);
    o.trace_path = temp_path("overflow.trace");
    ::Run run;
    ASSERT_TRUE(run_begin(run, vespera2_demo, o, host, console));
    run.frame.frame_count = INT32_MAX - 2;
    EXPECT_TRUE(run_step(run));
    EXPECT_TRUE(run_step(run));
    EXPECT_EQ(run.frame.frame_count, INT32_MAX);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_step(run));  // the report is on the graphics screen and on stderr
    EXPECT_EQ(run_end(run), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().substr(0, 30), "\nOverflow in module vespera2 a");
    // The trace kept the two frames counted, the counts in all their digits.
    const std::string trace = read_file(o.trace_path);
    std::remove(o.trace_path.c_str());
    int frame = 0;
    unsigned crc = 0;
    ASSERT_EQ(std::sscanf(trace.c_str() + 20, "%d %8x\n", &frame, &crc), 2) << trace;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%d %08x\n", frame, crc);
    EXPECT_EQ(frame, INT32_MAX);
    EXPECT_EQ(trace.substr(20), expected);
    EXPECT_EQ(trace.substr(0, 11), "2147483646 ");
}

// A scripted key at frame 2147483647 is put in before that frame, with no
// overflow on the way.
TEST(Run, AKeyAtTheLastFrameThereIs) {
    HeadlessHost host;
    Console console;
    std::string text;
    int32_t now = 12 * 360000;
    console.clock = [&now] { return now += 100; };
    console.text_sink = &text;
    const Options o = headless_options(0, "2147483647:x");
    ::Run run;
    ASSERT_TRUE(run_begin(run, vespera2_demo, o, host, console));
    run.frame.frame_count = INT32_MAX - 1;
    EXPECT_FALSE(run_step(run));  // the key ends it
    EXPECT_EQ(run_end(run), 0);
    EXPECT_EQ(run.frame.frame_count, INT32_MAX);
}

TEST(Run, PaceKeepsItsRateAndStartsAgainAfterAStall) {
    const int64_t ms = 1000000;
    Pace pace{1000 * ms, 0};
    // 50 per second: frame n is due 20 ms after frame n - 1.
    EXPECT_EQ(pace_delay_ns(pace, 1, 50, 1000 * ms), 20 * ms);
    EXPECT_EQ(pace_delay_ns(pace, 2, 50, 1030 * ms), 10 * ms);
    EXPECT_EQ(pace_delay_ns(pace, 3, 50, 1075 * ms), 0);  // 15 ms late: caught up on the next ones
    EXPECT_EQ(pace_delay_ns(pace, 4, 50, 1075 * ms), 5 * ms);
    // Stopped for three seconds: no burst of frames to make up for it.
    EXPECT_EQ(pace_delay_ns(pace, 5, 50, 4000 * ms), 0);
    EXPECT_EQ(pace_delay_ns(pace, 6, 50, 4001 * ms), 19 * ms);
    EXPECT_EQ(pace_delay_ns(pace, 7, 50, 4021 * ms), 19 * ms);
}

TEST(Run, MoreKeysAtAFrameThanTheBufferHoldsAreWarnedOf) {
    std::string script = "1:a";
    for (int i = 0; i < 70; ++i) script += ",5:b";
    script += ",6:c";
    for (int i = 0; i < 64; ++i) script += ",9:d";  // exactly full: no warning
    const Options o = headless_options(3, script);
    EXPECT_EQ(key_script_warnings(o.keys),
              std::vector<std::string>{
                  "--keys: 70 keys at frame 5, but the keyboard buffer holds 64: at least 6 of them are lost"});
    testing::internal::CaptureStderr();
    run_headless(vespera4_demo, o, 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vespera4: --keys: 70 keys at frame 5, but the keyboard buffer holds 64: at least 6 of them are "
              "lost\n");
}

// --- Command line ----------------------------------------------------------

static std::string option_error(std::vector<const char*> args) {
    args.insert(args.begin(), "vespera2");
    Options o;
    std::string error;
    return parse_options(int(args.size()), args.data(), o, error) ? "" : error;
}

TEST(Options, BadInputIsRefusedWithAReason) {
    const std::vector<std::vector<const char*>> bad = {
        {"--frames"},          {"--frames", "0"},       {"--frames", "12x"},    {"--host", "vga"},
        {"--keys", ""},        {"--keys", "0:a"},       {"--keys", "1:nokey"},  {"--keys", "1:a,"},
        {"--keys", "a"},       {"--capture", "5"},      {"--capture", "x:f.png"}, {"--scale", "0"},
        {"--fps", "-1"},       {"--bogus"},             {"extra"},
        {"--terminal-graphics", "iterm"}, {"--terminal-graphics"}, {"--colors", "24"}, {"--colors", ""},
    };
    for (const auto& args : bad) {
        const std::string e = option_error(args);
        EXPECT_FALSE(e.empty()) << args[0];
        EXPECT_EQ(e.find('\n'), std::string::npos) << e;
    }
    EXPECT_EQ(option_error({"--host", "headless", "--frames", "10", "--keys", "3:a", "--trace", "t",
                            "--capture", "5:f.png", "--scale", "3", "--square-pixels", "--fps", "70"}),
              "");
}

TEST(Options, TerminalGraphicsAndColours) {
    Options o;
    std::string error;
    const char* none[] = {"vespera3"};
    ASSERT_TRUE(parse_options(1, none, o, error));
    EXPECT_EQ(o.terminal_graphics, "auto");
    EXPECT_EQ(o.colors, "");
    const char* args[] = {"vespera3", "--terminal-graphics", "sixel", "--colors=16"};
    ASSERT_TRUE(parse_options(4, args, o, error)) << error;
    EXPECT_EQ(o.terminal_graphics, "sixel");
    EXPECT_EQ(o.colors, "16");
    EXPECT_EQ(option_error({"--terminal-graphics", "iterm"}),
              "--terminal-graphics: expected auto, kitty, sixel or blocks, got \"iterm\"");
    EXPECT_EQ(option_error({"--colors", "24"}), "--colors: expected truecolor, 256, 16 or 8, got \"24\"");
}

TEST(Options, NameEqualsValueIsTheSameAsTwoArguments) {
    const std::vector<std::vector<const char*>> pairs = {
        {"--host=headless", "--host", "headless"}, {"--frames=100", "--frames", "100"},
        {"--keys=3:a,4:=", "--keys", "3:a,4:="},   {"--capture=5:f=1.png", "--capture", "5:f=1.png"},
        {"--trace=t", "--trace", "t"},             {"--scale=3", "--scale", "3"},
        {"--fps=70", "--fps", "70"},
    };
    for (const auto& p : pairs) {
        Options joined, split;
        std::string error;
        const char* one[] = {"vespera2", p[0]};
        const char* two[] = {"vespera2", p[1], p[2]};
        ASSERT_TRUE(parse_options(2, one, joined, error)) << p[0] << ": " << error;
        ASSERT_TRUE(parse_options(3, two, split, error)) << p[1] << ": " << error;
        EXPECT_EQ(joined.host, split.host);
        EXPECT_EQ(joined.frames, split.frames);
        EXPECT_EQ(joined.keys.size(), split.keys.size()) << p[0];
        EXPECT_EQ(joined.captures.size(), split.captures.size());
        if (!split.captures.empty()) {
            EXPECT_EQ(joined.captures[0].path, split.captures[0].path);
        }
        EXPECT_EQ(joined.trace_path, split.trace_path);
        EXPECT_EQ(joined.scale, split.scale);
        EXPECT_EQ(joined.fps, split.fps);
    }
    EXPECT_EQ(option_error({"--frames="}), "--frames: expected a whole number of frames from 1, got \"\"");
    EXPECT_EQ(option_error({"--fullscreen=yes"}), "--fullscreen takes no value");
    EXPECT_EQ(option_error({"--bogus=1"}), "unknown option \"--bogus\" (try --help)");
}

TEST(Options, HelpSaysWhatTheProgramIsItsKeysAndExitStatuses) {
    const struct {
        const char* program;
        const char* about;
        const char* exit_key;
    } programs[] = {{"vespera4", "fireworks", "  Esc "}, {"vespera3", "banner", "  any key "},
                    {"vespera2", "drift", "  any key "}};
    for (const auto& p : programs) {
        const std::string help = usage_text(p.program);
        EXPECT_EQ(help.find(std::string(p.program) + ": the " + p.about), 0u) << help;
        EXPECT_NE(help.find(p.exit_key), std::string::npos) << p.program;
        for (const char* part : {"Usage: ", "Exit status:\n  0 ", "\n  1 ", "\n  2 ", "Examples:\n"})
            EXPECT_NE(help.find(part), std::string::npos) << p.program << ": " << part;
    }
}

TEST(Options, KeyScript) {
    std::vector<ScriptedKey> keys;
    std::string error;
    ASSERT_TRUE(parse_key_script("5:b,2:a,5:,,2:esc,9:up,9:scan:141,9:char:200", keys, error)) << error;
    const struct {
        int frame, char_code, scan_code;
    } expected[] = {{2, 'a', 0}, {2, 27, 1}, {5, 'b', 0}, {5, ',', 0}, {9, 0, 72}, {9, 0, 141}, {9, 200, 0}};
    ASSERT_EQ(keys.size(), std::size(expected));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].frame, expected[i].frame) << i;
        EXPECT_EQ(keys[i].key.char_code, expected[i].char_code) << i;
        EXPECT_EQ(keys[i].key.scan_code, expected[i].scan_code) << i;
    }
}

// --- The run stepped one frame at a time --------------------------------------

// A capture read back with libpng: every pixel and every palette entry, against
// the machine's screen and DAC as they stood when the frame was shown.
TEST(Run, CaptureHoldsTheScreenAndTheDacOfItsFrame) {
    Options o = headless_options(6);
    o.captures = {{4, temp_path("readback.png")}};
    HeadlessHost host;
    host.key_wait = false;
    Console console;
    std::string text;
    console.text_sink = &text;
    int32_t now = 0;
    console.clock = [&now] { return now += 100; };
    ::Run run;
    ASSERT_TRUE(run_begin(run, vespera3_demo, o, host, console));
    for (int frame = 1; frame <= 4; ++frame) ASSERT_TRUE(run_step(run));
    const std::vector<uint8_t> screen(run.machine->screen, run.machine->screen + screen_width * screen_height);
    Dac dac = run.machine->dac;
    while (run_step(run)) {
    }
    EXPECT_EQ(run_end(run), 0);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, o.captures[0].path.c_str())) << image.message;
    ASSERT_EQ(image.width, unsigned(screen_width));
    ASSERT_EQ(image.height, unsigned(screen_height));
    ASSERT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
    ASSERT_EQ(image.colormap_entries, 256u);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image)), colours(PNG_IMAGE_COLORMAP_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, colours.data())) << image.message;
    std::remove(o.captures[0].path.c_str());
    EXPECT_TRUE(pixels == screen) << "the capture's pixels differ from the screen";
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(colours[3 * i + c], widen_dac_component(dac.rgb[i][c])) << "entry " << i << " component " << c;
    // The banner's band palette has a red ramp: a wrong red channel shows.
    EXPECT_NE(dac.rgb[100][0], dac.rgb[100][2]);
}

// --fps keeps frame n due n / fps seconds after the start time, on the
// console's own clock: a frame that took 3 ms at 100 fps waits 7 ms.
TEST(Run, FpsPacesEveryFrameFromTheStart) {
    Options o = headless_options(5);
    o.fps = 100;
    HeadlessHost host;
    Console console;
    std::string text;
    console.text_sink = &text;
    int32_t now = 0;
    console.clock = [&now] { return now += 100; };
    int64_t ns = 1000000000;
    std::vector<int64_t> waits;
    console.monotonic = [&ns] { return ns += 3000000; };  // every reading 3 ms later
    console.sleep = [&ns, &waits](int64_t wait) {
        waits.push_back(wait);
        ns += wait;
    };
    EXPECT_EQ(run_program(vespera2_demo, o, host, console), 0);
    // Start at 1.003 s; frame 1 ends reading 1.006 s and is due 1.013 s.
    EXPECT_EQ(waits, (std::vector<int64_t>{7000000, 7000000, 7000000, 7000000, 7000000}));
}

// A run across midnight: the clock starts again from 0, and the report adds
// the day it lost.
TEST(Run, ReportAcrossMidnight) {
    Console console;
    std::string text;
    console.text_sink = &text;
    int readings = 0;
    // 23:59:58.00 at the start, 00:00:02.00 at the report: 4 s for 100 frames.
    console.clock = [&readings] { return readings++ == 0 ? 8639800 : 200; };
    HeadlessHost host;
    EXPECT_EQ(run_program(vespera2_demo, headless_options(100), host, console), 0);
    EXPECT_EQ(text, " 25 \n");
}

// Which host a run gets: asked for by name, or by default the window where a
// display is, else the terminal where stdout is one, else none.
TEST(Run, HostChoice) {
    struct Case {
        const char* asked;
        bool display, terminal;
        std::vector<HostKind> tried;
    } cases[] = {
        {"", true, true, {HostKind::window, HostKind::terminal}},
        {"", false, true, {HostKind::terminal}},
        {"", true, false, {HostKind::window}},
        {"", false, false, {}},
        {"headless", true, true, {HostKind::headless}},
        {"window", false, true, {HostKind::window}},
        {"terminal", true, false, {HostKind::terminal}},
    };
    for (const Case& c : cases) {
        Options o;
        o.host = c.asked;
        EXPECT_EQ(hosts_to_try(o, c.display, c.terminal), c.tried)
            << "asked \"" << c.asked << "\", display " << c.display << ", terminal " << c.terminal;
    }
}
