// The run frame all three programs share: start-up, the frame loop's
// bookkeeping (key script, frame count, trace, captures, pacing, --frames)
// and the speed report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine.h"
#include "options.h"
#include "output_file.h"

struct FrameImage;


struct RunFrame {
    int32_t frame_count = 0;
    double start_seconds = 0;
    double elapsed_seconds = 0;

    const Options* options = nullptr;
    size_t next_scripted_key = 0;
    OutputFile trace;
    char trace_buffer[8192];
    std::vector<OutputFile> captures;  // parallel to options->captures
    int64_t pace_start_ns = 0;
};

// One program: its name, its built-in data list and its run (start-up, frame
// loop, report); the run ends by end_program or fatal_error.
struct ProgramInfo {
    const char* name;
    const char* data_list;
    void (*run)(Machine& m, RunFrame& rf);
};

// Parses the command line, picks the host and runs the program. Returns the
// exit status: 0 after the report, 1 after a fatal error, 2 for bad input.
int program_main(const ProgramInfo& program, int argc, char** argv);

// Runs the program on the given host (tests pass a headless host with their
// own clock). Output files named in the options are opened first.
int run_program(const ProgramInfo& program, const Options& options, Host& host);

// Start-up phase 8: the start time.
void take_start_time(Machine& m, RunFrame& rf);

// Before each frame: scripted keys due at this frame enter the keyboard buffer.
void begin_frame(Machine& m, RunFrame& rf);

// After the frame is shown: count it, write its trace line and captures, pace
// it when asked to. True when --frames says this was the last frame.
bool count_frame(Machine& m, RunFrame& rf, const FrameImage& image);

// After the loop: elapsed time, text mode, frames per second, end.
[[noreturn]] void speed_report(Machine& m, RunFrame& rf);

// The CRC-32 of the whole frame image, as the trace writes it.
uint32_t frame_crc(const FrameImage& image);

// Writes the 320 x 200 screen as an 8-bit indexed PNG with the current DAC
// as its palette. False if the file could not be written.
bool write_screen_png(const Machine& m, FILE* file);
