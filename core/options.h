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

struct CaptureRequest {
    int32_t frame;
    std::string path;
};

struct Options {
    std::string host;   // "", "headless", "terminal" or "window"
    int32_t frames = 0; // 0: run until the exit key
    std::vector<ScriptedKey> keys;  // in order of frame, then as given
    std::vector<CaptureRequest> captures;
    std::string trace_path;
    int scale = 0;      // window: 0 picks the largest that fits
    bool square_pixels = false;
    bool fullscreen = false;
    bool vsync = false;
    int fps = 0;        // 0: as fast as the machine allows
    std::string fire;   // the fire step's path by name; "": the fastest this processor has
    bool help = false;
    bool version = false;
};

// False with a one-line reason in `error` for anything malformed.
bool parse_options(int argc, const char* const* argv, Options& options, std::string& error);
bool parse_key_script(std::string_view script, std::vector<ScriptedKey>& keys, std::string& error);

// User text for an error message: quoted, control bytes escaped, cut short.
std::string quoted_text(std::string_view text);

// The usage text for --help.
std::string usage_text(const char* program);
