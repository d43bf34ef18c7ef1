// The platform boundary: the one place where the emulated machine meets a
// real screen and keyboard. The machine owns the pixels, the palette and the
// keyboard buffer; a host only shows them and feeds key presses in, so the
// frames are the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct Machine;

class Host {
public:
    virtual ~Host() = default;

    // Enter the 320 x 200 graphics screen. False when this host cannot show
    // it; the machine then fails with "Illegal function call".
    virtual bool open(const Machine& m) = 0;

    // The screen or the palette has changed (once per shown frame, and for
    // the error report). The host shows them when it likes; `now` asks for
    // them at once.
    virtual void present(const Machine& m, bool now) = 0;

    // Move key presses that have arrived into the machine's keyboard buffer.
    virtual void pump_keys(Machine& m) = 0;

    // Leave the graphics screen and give the console back as it was found;
    // text output goes to the text screen after it. Safe to call again.
    virtual void close() = 0;

    // The error report's key wait: is somebody there to answer "Hit any key
    // to return to system"? If so, discard the keys already waiting, then
    // wait for one more.
    virtual bool can_wait_for_key() = 0;
    virtual void wait_for_key(Machine& m) = 0;

    // Runs the whole frame loop, from the start-up to the report, and returns
    // its exit status. The loop calls the host from one thread; a host whose
    // windowing system wants this thread to itself runs the loop on another
    // meanwhile.
    virtual int run(const std::function<int()>& loop) { return loop(); }
};

// What every host answers the same way, so it lives beside the host: the
// time of day and the text screen. Tests set a clock of their own and catch
// the text screen in a string.
struct Console {
    std::function<int32_t()> clock;    // hundredths of a second since local midnight; empty: the system's
    std::string* text_sink = nullptr;  // null: standard output
    // The pace of --fps: a monotonic clock in nanoseconds and a sleep; empty:
    // the system's.
    std::function<int64_t()> monotonic;
    std::function<void(int64_t)> sleep;
};

int32_t console_time_of_day(const Console& console);
int64_t console_monotonic_ns(const Console& console);
void console_sleep_ns(const Console& console, int64_t ns);
void console_write(const Console& console, const char* text, size_t length);

// Console helpers shared by the hosts.
bool stdin_and_stdout_are_terminals();
// Raw, unechoed read of one key from the terminal on stdin, after discarding
// any input already waiting.
void wait_for_terminal_key();
