// The emulated PC: the graphics screen and its palette (DAC), the BIOS font,
// the keyboard buffer, the time-of-day clock, the random generator, the
// number printer, the built-in data list and the two ways a program ends.
//
// Everything the demos see of the machine goes through the routines declared
// here. The pixels and palette live in `Machine`; a Host (host.h) only shows
// them and feeds key presses back, so every host gives the same frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "real.h"

class Host;
enum class FirePath : uint8_t;
struct KeyLog;
struct Console;

// Where in the source a failure was raised, for the error report's address.
// Filled in by default arguments at the call site (std::source_location is
// missing from some of the standard libraries we build with).
struct CodeLocation {
    const char* file;
    unsigned line;
    static constexpr CodeLocation here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
        return CodeLocation{file, line};
    }
};

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int text_grid_columns = 40;  // the character grid over the graphics screen
constexpr int text_grid_rows = 25;

// A key as poll_key returns it: empty, one character code, or 0 and a scan code.
struct KeyText {
    uint8_t length;    // 0, 1 or 2
    uint8_t bytes[2];  // bytes[0] = character code (0 for an extended key), bytes[1] = scan code
};

inline bool key_is_empty(const KeyText& key) { return key.length == 0; }
inline bool key_is_esc(const KeyText& key) { return key.length == 1 && key.bytes[0] == 27; }

// One key press as the BIOS stores it: a character code, or 0 and a scan code.
struct KeyPress {
    uint8_t char_code;
    uint8_t scan_code;
};

// The BIOS keyboard buffer holds 15 keys; we keep a few more so that a key
// script may queue a burst at one frame. A key pressed into a full buffer is
// lost, as on the PC.
constexpr int key_buffer_size = 64;

struct KeyBuffer {
    KeyPress keys[key_buffer_size];
    int head;   // oldest waiting key
    int count;  // keys waiting
};

// The VGA DAC: 256 entries of three 6-bit components and the state of the
// port protocol (which entry and which component comes next).
struct Dac {
    uint8_t rgb[256][3];
    uint8_t write_index;
    uint8_t write_component;  // 0 red, 1 green, 2 blue
    uint8_t read_index;
    uint8_t read_component;
};

struct Machine {
    const char* module_name;  // "vespera4", "vespera3" or "vespera2"
    Host* host;               // shows the screen, brings the keys
    const Console* console;   // the time of day and the text screen

    bool graphics_mode;
    bool host_open;  // the host shows the graphics screen (close it once)
    // Pixel (x, y) at 320 * y + x. Rows start on cache lines: the show's
    // copy (with the trace's CRC taken in the same pass) stores whole lines.
    alignas(64) uint8_t screen[screen_width * screen_height];
    Dac dac;
    int grid_column, grid_row;  // cursor of the 40 x 25 character grid

    FirePath fire_path;  // which of the fire step's equivalent paths this processor runs

    KeyBuffer keyboard;
    KeyLog* key_log;  // notes the keys entering the buffer (--save-keys); null: not noted
    uint32_t random_state;  // 24 bits

    const char* data_list;  // the built-in data list: lines of comma-separated values
    size_t data_position;
};

// A failure: fatal_error throws it, and the run frame catches it at the
// frame's edge and writes the report. A failure can come from any depth (a
// rounding deep in the particle update, an image that does not fit the
// screen) and nothing after the failing step may run, which is exactly what
// an exception gives; a normal end never throws.
struct Fault {
    const char* message;
    uint16_t segment, offset;  // the code location shown in the report
};

// A fresh machine in the text mode the program starts in, random state 327680.
void machine_init(Machine& m, const char* module_name, const char* data_list, Host* host,
                  const Console* console);

// --- Services -------------------------------------------------------------

void enter_graphics_mode(Machine& m);
void enter_text_mode(Machine& m);

struct FrameImage;
// Copies the image's shown rows to the screen at (x, y) and presents it.
// With `image_crc`, also the CRC-32 of the whole image (frame_crc's value),
// taken in the same pass over the bytes as the copy.
void show_frame_image(Machine& m, const FrameImage& image, int16_t x, int16_t y, uint32_t* image_crc = nullptr);

void port_out(Machine& m, uint16_t port, int16_t value);
int16_t port_in(Machine& m, uint16_t port);

uint8_t rom_font_byte(int code, int row);  // font8x8.cpp

KeyText poll_key(Machine& m);
float timer_seconds(Machine& m);
float random_unit(Machine& m);
// One draw as the generator's 24-bit state s; random_unit returns s / 2^24.
uint32_t random_draw(Machine& m);
// floor(random_unit() * k) for a whole k >= 0, from the state of one draw:
// the single s / 2^24 times k is exactly k * s / 2^24, whose whole part is
// (k * s) >> 24. No real arithmetic, so no change of the x87 rounding mode.
inline int scaled_draw(uint32_t state, int k) { return int((uint64_t(k) * state) >> 24); }
inline int random_below(Machine& m, int k) { return scaled_draw(random_draw(m), k); }
void print_number(Machine& m, double value);
int16_t next_data_value(Machine& m);

// Gives the console back if the host still has it; once only.
void close_host(Machine& m);
[[noreturn]] void fatal_error(const char* message,
                              CodeLocation where = CodeLocation::here());

// --- Numeric conventions --------------------------------------------------

// round(x): nearest integer, halves to even; "Overflow" outside -32768..32767.
int16_t round_checked(Real x, CodeLocation where = CodeLocation::here());

// The time of day as the machine's clock gives it, in hundredths of a second.
float seconds_from_time_of_day(int hours, int minutes, int seconds, int hundredths);

// The free number form of print_number, without the line end: sign (space or
// '-'), the digits, and the trailing space. Writes at most 32 bytes; returns
// the length.
size_t format_number(double value, char* out);

// --- Keyboard buffer, as the hosts and the key script fill it --------------

void key_buffer_push(Machine& m, KeyPress key);
void key_buffer_clear(Machine& m);
// The window or terminal was closed or interrupted: end as the exit key does.
// Any keys still waiting are dropped so that the Esc is read at once.
void key_buffer_push_quit(Machine& m);
bool scan_code_is_standard(uint8_t scan_code);

// --- Error report ---------------------------------------------------------

// The report text: "\n<message> in module <name> at address SSSS:OOOO\n".
size_t format_fatal_report(const Machine& m, const Fault& fault, char* out, size_t capacity);
// Writes the report on the current screen and stderr, waits for a key when a
// person is there to press one, gives the console back. Returns the exit status.
int report_fatal(Machine& m, const Fault& fault);
