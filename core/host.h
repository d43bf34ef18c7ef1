// The platform boundary: the one place where the emulated machine meets a
// real screen and keyboard. The machine owns the pixels, the palette and the
// keyboard buffer; a host only shows them and feeds key presses in, so the
// frames are the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

class Host {
public:
    virtual ~Host() = default;

    // Enter the 320 x 200 graphics screen. False when this host cannot show
    // it; the machine then fails with "Illegal function call".
    virtual bool open_graphics(const Machine& m) = 0;

    // The screen or palette has changed (once per shown frame, and for the
    // error report). The host shows it when it likes; `now` asks for it at once.
    virtual void present(const Machine& m, bool now) = 0;

    // Move key presses that have arrived into the machine's keyboard buffer.
    virtual void pump_keys(Machine& m) = 0;

    // Leave the graphics screen; text output goes to the text screen after it.
    virtual void close_graphics(Machine& m) = 0;

    // Time of day in hundredths of a second since local midnight.
    virtual int32_t time_of_day_hundredths() = 0;

    // Text for the text screen (the speed report, an error report in text mode).
    virtual void write_text(const char* text, size_t length) = 0;

    // Is somebody there to answer "Hit any key to return to system"?
    virtual bool can_wait_for_key() = 0;

    // Discard the keys already waiting, then wait for one more.
    virtual void wait_for_key(Machine& m) = 0;

    // Give the console back as it was found. Called once the program is over;
    // safe to call more than once.
    virtual void shut_down() = 0;
};

// The local time of day from the system clock, in hundredths of a second.
int32_t system_time_of_day_hundredths();

// Console helpers shared by the hosts.
bool stdin_and_stdout_are_terminals();
void write_stdout(const char* text, size_t length);
// Raw, unechoed read of one key from the terminal on stdin, after discarding
// any input already waiting.
void wait_for_terminal_key();
