// The hosts that can show the emulated screen, and the choice between them.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <vector>
#include <string>

#include "../host.h"

struct Options;

// No screen at all: for tests and benchmarks. Frames are computed and thrown
// away.
class HeadlessHost : public Host {
public:
    int presents = 0;       // how often the machine handed over its screen
    bool key_wait = true;   // tests that catch the text screen turn the error report's wait off

    // Ctrl+C ends the run as the exit key does, from open to close.
    bool open(const Machine&) override;
    void present(const Machine&, bool) override { ++presents; }
    void pump_keys(Machine& m) override;
    void close() override;
    bool can_wait_for_key() override;
    void wait_for_key(Machine&) override;
    ~HeadlessHost() override { close(); }

private:
    bool handling_interrupt = false;
    struct sigaction old_interrupt {};
};

// A host that has nothing to show the graphics screen on: entering the
// graphics mode fails with "Illegal function call".
class NoDisplayHost : public HeadlessHost {
public:
    bool open(const Machine&) override { return false; }
};

// The window host, or null when SDL cannot reach a display (window.cpp).
std::unique_ptr<Host> make_window_host(const Options& options, const char* title);
// The terminal host, or null when stdout is not a terminal (terminal.cpp);
// when it was asked for, the reason is on stderr.
std::unique_ptr<Host> make_terminal_host(const Options& options, const char* program_name);

// From a handler of a stop signal (SIGTSTP): the process stops as that
// signal's default action would stop it, and the handler goes on once it is
// continued. Async-signal-safe.
void stop_as_by_default(int sig);

enum class HostKind : uint8_t { headless, window, terminal };

// The hosts a run tries, in order: the one --host names, or by default the
// window when a display is available, then the terminal when stdout is one.
// When none of them opens, the run gets a host that cannot show graphics.
std::vector<HostKind> hosts_to_try(const Options& options, bool display_available, bool stdout_is_terminal);

std::unique_ptr<Host> make_host(const Options& options, const char* program_name);
