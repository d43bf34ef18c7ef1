// The command line. With no options a program runs exactly as on the PC;
// the options choose a host and add what a user or a test needs, and never
// change a frame or a random draw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine.h"

struct ScriptedKey {
    int32_t frame;  // put into the keyboard buffer just before this frame begins
    KeyPress key;
};

// --capture N:FILE.png, FROM-TO[/STEP]:NAME%04d.png or end:FILE.png.
struct CaptureRequest {
    int32_t frame;          // the (first) frame saved; 0 with at_end
    std::string path;       // a file name, or for a range a pattern with one number field
    int32_t last_frame = 0; // a range: the last frame it may save; 0: `frame` only
    int32_t step = 1;       // a range: every step-th frame from `frame`
    bool at_end = false;    // the screen as the run ends, before the report
};

struct Options {
    std::string host;   // "", "headless", "terminal" or "window"
    int32_t frames = 0; // 0: run until the exit key
    std::vector<ScriptedKey> keys;  // in order of frame, then as given
    std::vector<CaptureRequest> captures;
    std::string trace_path;
    std::string record_path;       // --record FILE.gif
    int32_t record_from = 1;       // the first frame recorded
    int32_t record_to = 0;         // the last; 0: to the end of the run
    int32_t record_every = 1;      // every k-th frame from record_from
    std::string save_keys_path;    // --save-keys FILE
    int scale = 0;      // window: 0 picks the largest that fits
    bool square_pixels = false;
    bool fullscreen = false;
    bool vsync = false;
    int fps = 0;        // 0: as fast as the machine allows
    uint32_t window_id = 0;  // window: draw into this existing X window (0: a window of our own)
    std::string fire;   // the fire step's path by name; "": the fastest this processor has
    std::string terminal_graphics = "auto";  // terminal: "auto", "kitty", "sixel" or "blocks"
    std::string colors;  // terminal: "", "truecolor", "256", "16" or "8"; "" from the environment
    bool help = false;
    bool version = false;
};

// False with a one-line reason in `error` for anything malformed.
bool parse_options(int argc, const char* const* argv, Options& options, std::string& error);
bool parse_key_script(std::string_view script, std::vector<ScriptedKey>& keys, std::string& error);

// User text for an error message: quoted, control bytes escaped, cut short.
std::string quoted_text(std::string_view text);

// The file a capture writes for `frame`: its name, or its pattern with the
// number field filled in.
std::string capture_file_name(const CaptureRequest& capture, int32_t frame);

// A key as the key script names it: a printable character, a name (esc,
// f1, ...), char:N or scan:N. Writes at most 12 bytes and a terminating zero.
void format_script_key(KeyPress key, char* out);

// Warnings about a key script that does what it says only in part: a frame
// given more keys than the keyboard buffer holds loses the rest, as keys
// typed into a full buffer are lost. One line per such frame.
std::vector<std::string> key_script_warnings(const std::vector<ScriptedKey>& keys);

// xscreensaver runs the programs in its list with XSCREENSAVER_WINDOW naming
// the window to draw in, as --window-id does; either means the window host,
// at 70 frames per second unless --fps says otherwise. `xscreensaver_window`
// is the variable's value or null. False with a reason for a malformed value.
bool use_screensaver_window(Options& options, const char* xscreensaver_window, std::string& error);

// The usage text for --help.
std::string usage_text(const char* program);
