// Small helpers shared by the tests: a fresh machine on a headless host whose
// text screen is a string, and the message of the fault a call raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/hosts.h"
#include "machine.h"
#include "options.h"
#include "run_frame.h"

struct TestMachine {
    HeadlessHost host;
    Console console;
    std::string text;
    std::unique_ptr<Machine> m{new Machine};

    explicit TestMachine(const char* data_list = "", const char* name = "vespera2") {
        console.text_sink = &text;
        console.clock = [] { return 0; };
        host.key_wait = false;
        machine_init(*m, name, data_list, &host, &console);
    }
    Machine& operator*() { return *m; }
    Machine* operator->() { return m.get(); }
};

// The message of the Fault that `f` throws, or "" when it returns normally.
template <class F>
std::string fault_message(F&& f) {
    try {
        f();
    } catch (const Fault& fault) {
        return fault.message;
    }
    return "";
}

// A headless host that keeps the screen and palette as the machine last
// handed them over.
struct ScreenGrabHost : HeadlessHost {
    std::vector<uint8_t> screen;
    uint8_t dac[256][3];
    void present(const Machine& m, bool now) override {
        HeadlessHost::present(m, now);
        screen.assign(m.screen, m.screen + screen_width * screen_height);
        std::memcpy(dac, m.dac.rgb, sizeof dac);
    }
};

// A whole program run in-process on a headless host. The clock advances by
// `clock_step` hundredths of a second at every reading, starting at noon.
struct HeadlessRun {
    int status = -1;
    std::string text;  // what went to the text screen
    int frames_shown = 0;  // presentations after the one that opened the graphics screen
};

inline HeadlessRun run_headless(const Demo& program, const Options& options, int clock_step = 1) {
    HeadlessRun run;
    HeadlessHost host;
    Console console;
    int32_t now = 12 * 360000;
    console.clock = [&now, clock_step] { return now += clock_step; };
    console.text_sink = &run.text;
    run.status = run_program(program, options, host, console);
    run.frames_shown = host.presents > 0 ? host.presents - 1 : 0;
    return run;
}

inline Options headless_options(int frames, const std::string& keys = "") {
    Options o;
    o.host = "headless";
    o.frames = frames;
    if (!keys.empty()) {
        std::string error;
        EXPECT_TRUE(parse_key_script(keys, o.keys, error)) << error;
    }
    return o;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test runs in its own process, several at once: the pid keeps their
// files apart.
inline std::string temp_path(const std::string& name) {
    return testing::TempDir() + std::to_string(getpid()) + "." + name;
}
