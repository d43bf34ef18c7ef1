// The run frame all three programs share: the start-up around the demo's
// own, the frame loop with its bookkeeping (key script, show, frame count,
// trace, captures, pacing, --frames, the exit test) and the speed report.
//
// A program runs it as one loop (run_program). A host that must return to
// its own event loop between frames (a web page) drives the same run one
// frame at a time: run_begin, then run_step until it says the run is over,
// then run_end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "demo.h"
#include "frame_image.h"
#include "gif_record.h"
#include "host.h"
#include "key_log.h"
#include "machine.h"
#include "options.h"
#include "output_file.h"


// The pace of --fps: frame `start_frame` was due at `start_ns`, and the
// next ones follow at the asked rate from there.
struct Pace {
    int64_t start_ns;
    int64_t start_frame;
};

// How long to wait before the frame after `frame_count` frames. A run more
// than a frame behind (stopped for a while) does not catch up in a burst:
// the pace starts again from `now_ns`.
int64_t pace_delay_ns(Pace& pace, int32_t frame_count, int fps, int64_t now_ns);

// The bookkeeping of the frame loop.
struct RunFrame {
    int32_t frame_count = 0;
    double start_seconds = 0;
    double elapsed_seconds = 0;

    const Options* options = nullptr;
    size_t next_scripted_key = 0;
    OutputFile trace;
    char trace_buffer[8192];
    std::vector<OutputFile> captures;  // parallel to options->captures: the file of the next frame saved
    std::vector<int32_t> capture_next; // the next frame each capture saves; 0: none left
    std::unique_ptr<GifRecording> record;  // --record
    KeyLog key_log;                        // --save-keys
    OutputFile saved_keys;
    char saved_keys_buffer[4096];
    bool output_missing = false;  // an output asked for was not made (the run ended first, a write failed)
    bool output_failed = false;   // the trace or the report could not be written: the run ends
    Pace pace{};
};

// Everything of one run, made at its start and kept to its end.
struct Run {
    const Demo* demo = nullptr;
    Host* host = nullptr;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<FrameImage> image;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> state{nullptr, nullptr};
    RunFrame frame;
    bool over = false;
    // 0 after the report; 1 after an error report, when the run ended before
    // an output asked for was made, or when an output could not be written;
    // 2 for an unwritable output file.
    int status = 0;
};

// Opens the output files, makes the machine and runs the demo's start-up.
// False when the run is over already (status 2 or 1).
bool run_begin(Run& run, const Demo& demo, const Options& options, Host& host, const Console& console);

// One frame: the scripted keys due, the demo's frame, the show, the count,
// the exit test; after the last frame, the speed report. False once the run
// is over.
bool run_step(Run& run);

// Gives the console back if that has not happened yet; the exit status.
int run_end(Run& run);

// The whole run: begin, every frame, end. Returns the exit status.
int run_program(const Demo& demo, const Options& options, Host& host, const Console& console);
int run_program(const Demo& demo, const Options& options, Host& host);  // on the system's console

// Parses the command line, picks the host and runs the program. Returns the
// exit status: 0 after the report, 1 after a fatal error, 2 for bad input.
int program_main(const Demo& demo, int argc, char** argv);

// The CRC-32 of the whole frame image, as the trace writes it.
uint32_t frame_crc(const FrameImage& image);

// Writes the 320 x 200 screen as an 8-bit indexed PNG with the current DAC
// as its palette. False, with errno saying why, if it could not be written.
bool write_screen_png(const Machine& m, FILE* file);
