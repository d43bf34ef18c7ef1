// The window host's keyboard and picture placement, worked out without a
// display; and, when VESPERA_WINDOW_TEST is set under a display (the window
// end-to-end script does so under Xvfb), the host itself.
#if __has_include(<SDL_keycode.h>)

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "drift.h"
#include "host/hosts.h"
#include "host/window_keys.h"
#include "machine.h"
#include "options.h"
#include "run_frame.h"

namespace {

struct KeyCase {
    const char* what;
    SDL_Keycode key;
    uint16_t modifiers;
    bool gives_key;
    KeyPress expected;
};

constexpr uint16_t shift = KMOD_LSHIFT, ctrl = KMOD_LCTRL, alt = KMOD_LALT, caps = KMOD_CAPS, num = KMOD_NUM;

const KeyCase key_cases[] = {
    {"letter", SDLK_a, 0, true, {'a', 0x1E}},
    {"letter with Shift", SDLK_a, shift, true, {'A', 0x1E}},
    {"letter with right Shift", SDLK_q, KMOD_RSHIFT, true, {'Q', 0x10}},
    {"letter with Caps Lock", SDLK_z, caps, true, {'Z', 0x2C}},
    {"letter with Caps Lock and Shift", SDLK_z, caps | shift, true, {'z', 0x2C}},
    {"letter with Ctrl", SDLK_c, ctrl, true, {3, 0x2E}},
    {"letter with Alt", SDLK_x, alt, true, {0, 0x2D}},
    {"Alt wins over Ctrl", SDLK_x, alt | ctrl, true, {0, 0x2D}},
    {"digit", SDLK_7, 0, true, {'7', 0x08}},
    {"digit with Shift", SDLK_2, shift, true, {'@', 0x03}},
    {"digit with Caps Lock stays a digit", SDLK_2, caps, true, {'2', 0x03}},
    {"Ctrl+2 is the NUL key", SDLK_2, ctrl, true, {0, 3}},
    {"Ctrl+1 gives nothing", SDLK_1, ctrl, false, {}},
    {"Alt+1", SDLK_1, alt, true, {0, 120}},
    {"punctuation", SDLK_SLASH, 0, true, {'/', 0x35}},
    {"punctuation with Shift", SDLK_SEMICOLON, shift, true, {':', 0x27}},
    {"Enter", SDLK_RETURN, 0, true, {13, 0x1C}},
    {"Ctrl+Enter", SDLK_RETURN, ctrl, true, {10, 0x1C}},
    {"Esc", SDLK_ESCAPE, 0, true, {27, 1}},
    {"Backspace", SDLK_BACKSPACE, 0, true, {8, 0x0E}},
    {"Tab", SDLK_TAB, 0, true, {9, 0x0F}},
    {"Shift+Tab", SDLK_TAB, shift, true, {0, 15}},
    {"Space", SDLK_SPACE, 0, true, {32, 0x39}},
    {"F1", SDLK_F1, 0, true, {0, 59}},
    {"F10", SDLK_F10, 0, true, {0, 68}},
    {"F11", SDLK_F11, 0, true, {0, 133}},
    {"F12", SDLK_F12, 0, true, {0, 134}},
    {"Shift+F1", SDLK_F1, shift, true, {0, 84}},
    {"Ctrl+F10", SDLK_F10, ctrl, true, {0, 103}},
    {"Alt+F12", SDLK_F12, alt, true, {0, 140}},
    {"Up", SDLK_UP, 0, true, {0, 72}},
    {"Left", SDLK_LEFT, 0, true, {0, 75}},
    {"Right", SDLK_RIGHT, 0, true, {0, 77}},
    {"Down", SDLK_DOWN, 0, true, {0, 80}},
    {"Shift+Down is Down", SDLK_DOWN, shift, true, {0, 80}},
    {"Home", SDLK_HOME, 0, true, {0, 71}},
    {"End", SDLK_END, 0, true, {0, 79}},
    {"PgUp", SDLK_PAGEUP, 0, true, {0, 73}},
    {"PgDn", SDLK_PAGEDOWN, 0, true, {0, 81}},
    {"Ins", SDLK_INSERT, 0, true, {0, 82}},
    {"Del", SDLK_DELETE, 0, true, {0, 83}},
    {"Ctrl+Up", SDLK_UP, ctrl, true, {0, 141}},
    {"Ctrl+Left", SDLK_LEFT, ctrl, true, {0, 115}},
    {"Alt+Del", SDLK_DELETE, alt, true, {0, 163}},
    {"keypad 8 with Num Lock", SDLK_KP_8, num, true, {'8', 0x48}},
    {"keypad 8 without Num Lock is Up", SDLK_KP_8, 0, true, {0, 72}},
    {"keypad 8 with Num Lock and Shift is Up", SDLK_KP_8, num | shift, true, {0, 72}},
    {"keypad 5 without Num Lock gives nothing", SDLK_KP_5, 0, false, {}},
    {"keypad Enter", SDLK_KP_ENTER, 0, true, {13, 0x1C}},
    {"Shift alone", SDLK_LSHIFT, shift, false, {}},
    {"Caps Lock alone", SDLK_CAPSLOCK, 0, false, {}},
    {"a key the PC keyboard lacks", SDLK_F13, 0, false, {}},
};

TEST(WindowKeys, PcKeysForSdlKeyPresses) {
    for (const KeyCase& c : key_cases) {
        KeyPress key{0xEE, 0xEE};
        const bool gives_key = pc_key_for_sdl_key(c.key, c.modifiers, key);
        EXPECT_EQ(gives_key, c.gives_key) << c.what;
        if (!gives_key || !c.gives_key) continue;
        EXPECT_EQ(key.char_code, c.expected.char_code) << c.what;
        EXPECT_EQ(key.scan_code, c.expected.scan_code) << c.what;
    }
}

// The key texts the program sees, through the keyboard buffer: combinations
// with codes outside the standard extended set are taken and dropped.
TEST(WindowKeys, KeyTextsThroughPollKey) {
    struct TextCase {
        SDL_Keycode key;
        uint16_t modifiers;
        uint8_t length, first, second;
    };
    const TextCase cases[] = {
        {SDLK_ESCAPE, 0, 1, 27, 0},     {SDLK_a, shift, 1, 'A', 0},  {SDLK_F1, 0, 2, 0, 59},
        {SDLK_UP, 0, 2, 0, 72},         {SDLK_UP, ctrl, 0, 0, 0},    {SDLK_RETURN, alt, 0, 0, 0},
        {SDLK_BACKSPACE, alt, 0, 0, 0}, {SDLK_a, alt, 2, 0, 30},     {SDLK_F12, 0, 2, 0, 134},
    };
    HeadlessHost host;
    Console console;
    Machine m;
    machine_init(m, "vespera4", "", &host, &console);
    for (const TextCase& c : cases) {
        KeyPress key;
        ASSERT_TRUE(pc_key_for_sdl_key(c.key, c.modifiers, key)) << c.key;
        key_buffer_push(m, key);
        const KeyText text = poll_key(m);
        EXPECT_EQ(text.length, c.length) << c.key << " mod " << c.modifiers;
        if (text.length >= 1) {
            EXPECT_EQ(text.bytes[0], c.first) << c.key;
        }
        if (text.length == 2) {
            EXPECT_EQ(text.bytes[1], c.second) << c.key;
        }
        EXPECT_TRUE(key_is_empty(poll_key(m))) << "a dropped key is gone: " << c.key;
    }
}

TEST(WindowLayout, PictureIsAWholeMultipleCentred) {
    struct Case {
        int out_w, out_h;
        bool square;
        PictureRect expected;
    };
    const Case cases[] = {
        {640, 480, false, {0, 0, 640, 480}},      // exactly scale 2 at the VGA shape
        {640, 400, true, {0, 0, 640, 400}},       // square pixels
        {1000, 600, false, {180, 60, 640, 480}},  // wider and taller: borders round scale 2
        {1920, 1080, false, {320, 60, 1280, 960}},
        {1920, 1080, true, {160, 40, 1600, 1000}},  // square pixels: scale 5 fits 1080 high
        {959, 720, false, {159, 120, 640, 480}},  // one short of scale 3 goes back to 2
        {160, 240, false, {0, 60, 160, 120}},     // too small for scale 1: the shape kept
        {320, 100, false, {93, 0, 133, 100}},
        {0, 0, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PictureRect r = fit_picture(c.out_w, c.out_h, c.square);
        EXPECT_EQ(r.x, c.expected.x) << c.out_w << "x" << c.out_h;
        EXPECT_EQ(r.y, c.expected.y) << c.out_w << "x" << c.out_h;
        EXPECT_EQ(r.w, c.expected.w) << c.out_w << "x" << c.out_h;
        EXPECT_EQ(r.h, c.expected.h) << c.out_w << "x" << c.out_h;
    }
}

TEST(WindowLayout, DefaultScaleFitsTheDesktopAndIsAtLeastTwo) {
    EXPECT_EQ(default_window_scale(1920, 1050, false), 4);  // 1280 x 960
    EXPECT_EQ(default_window_scale(1920, 1050, true), 5);   // 1600 x 1000
    EXPECT_EQ(default_window_scale(1024, 768, false), 3);
    EXPECT_EQ(default_window_scale(800, 600, false), 2);
    EXPECT_EQ(default_window_scale(640, 400, false), 2);  // never below 2
    EXPECT_EQ(default_window_scale(0, 0, false), 2);      // desktop unknown
}

TEST(WindowLayout, AskedScaleIsHeldToTheDesktop) {
    EXPECT_EQ(largest_window_scale(1920, 1050, false), 4);
    EXPECT_EQ(largest_window_scale(1024, 768, false), 3);
    EXPECT_EQ(largest_window_scale(1024, 768, true), 3);
    EXPECT_EQ(largest_window_scale(640, 400, false), 1);  // smaller than a doubled window
    EXPECT_EQ(largest_window_scale(300, 200, false), 1);  // at least 1
}

// --- The host in a real window -------------------------------------------

bool window_tests_wanted() {
    const char* wanted = std::getenv("VESPERA_WINDOW_TEST");
    return wanted && *wanted;
}

// Fills the screen with dark red (default palette entry 4), so that the
// report's character cells stand out in the window, and fails.
void graphics_then_overflow(Machine& m, FrameImage&, void*) {
    enter_graphics_mode(m);
    std::memset(m.screen, 4, sizeof m.screen);
    fatal_error("Overflow");
}

const Demo failing_program = {"vespera2", "", 0, graphics_then_overflow, nullptr, 0, 1, true};

// The error report in the window waits for a key from the window: the
// end-to-end script looks at the report in the window and presses the key.
TEST(WindowHost, ErrorReportWaitsForAKeyFromTheWindow) {
    if (!window_tests_wanted()) GTEST_SKIP() << "VESPERA_WINDOW_TEST is not set";
    Options options;
    options.host = "window";
    options.scale = 2;
    std::unique_ptr<Host> host = make_window_host(options, "vespera2 error report");
    ASSERT_TRUE(host);
    // Should nobody press a key, one comes by itself after 20 seconds, so
    // that the test ends; the script presses its key long before.
    std::atomic<bool> done{false};
    std::thread presser([&done] {
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done) return;
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_RETURN;
        SDL_PushEvent(&key);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_program(failing_program, options, *host), 1);
    done = true;
    presser.join();
    // The report waited for the key (the prompt comes after a short pause).
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// Closing the window ends the demo as its exit key does, with the report.
TEST(WindowHost, QuitEventEndsTheDemoWithItsReport) {
    if (!window_tests_wanted()) GTEST_SKIP() << "VESPERA_WINDOW_TEST is not set";
    Options options;
    options.host = "window";
    options.scale = 1;
    std::unique_ptr<Host> host = make_window_host(options, "vespera2 quit");
    ASSERT_TRUE(host);
    std::thread closer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    EXPECT_EQ(run_program(vespera2_demo, options, *host), 0);
    closer.join();
}

}  // namespace

#else

#include <gtest/gtest.h>

TEST(WindowKeys, NeedsSdl) { GTEST_SKIP() << "built without SDL2"; }

#endif
