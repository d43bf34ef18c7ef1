// The hosts that can show the emulated screen, and the choice between them.
#pragma once

#include <memory>
#include <string>

#include "../host.h"

struct Options;

// No screen at all: for tests and benchmarks. Frames are computed and thrown
// away.
class HeadlessHost : public Host {
public:
    int presents = 0;       // how often the machine handed over its screen
    bool key_wait = true;   // tests that catch the text screen turn the error report's wait off

    bool open(const Machine&) override { return true; }
    void present(const Machine&, bool) override { ++presents; }
    void pump_keys(Machine&) override {}
    void close() override {}
    bool can_wait_for_key() override;
    void wait_for_key(Machine&) override;
};

// A host that has nothing to show the graphics screen on: entering the
// graphics mode fails with "Illegal function call".
class NoDisplayHost : public HeadlessHost {
public:
    bool open(const Machine&) override { return false; }
};

// The window host, or null when SDL cannot reach a display (window.cpp).
std::unique_ptr<Host> make_window_host(const Options& options, const char* title);
// The terminal host, or null when stdout is not a terminal (terminal.cpp).
std::unique_ptr<Host> make_terminal_host(const Options& options);

// --host NAME, or by default the window when a display is available, else the
// terminal when stdout is one, else a host that cannot show graphics.
std::unique_ptr<Host> make_host(const Options& options, const char* program_name);
