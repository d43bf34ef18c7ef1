// An animated GIF of a run, written frame by frame as the run goes.
//
// The screen's 64000 palette indices are exactly what a GIF frame holds, so
// each recorded frame is stored as it is: no colour is lost or approximated.
// To keep files small a frame stores only the rectangle that changed since the
// frame before it (the earlier ones stay in place underneath), and a palette
// of its own only when the DAC differs from the palette in force. The GIF
// loops for ever.
//
// A frame's delay is the time until the next recorded frame at the pace of
// the run, in whole hundredths of a second; the fractions are carried from
// frame to frame (each delay is the difference of two rounded-down running
// totals), so the delays add up to the recording's length however long it
// runs. Because a frame's delay is known only when the next frame comes, each
// recorded frame is held back until then.
#pragma once

#include <cstdint>
#include <string>

#include "machine.h"
#include "output_file.h"

struct GifFileType;

struct GifRecording {
    GifFileType* gif = nullptr;  // null: not recording (or failed)
    OutputFile out;
    bool write_failed = false;
    int write_errno = 0;         // why the first failed write failed

    int pace_fps = 70;           // frames per second the delays follow
    int32_t frames_held = 0;     // recorded frames so far (the held one included)
    int32_t held_frame = 0;      // run frame number of the frame held back
    int64_t span_start = 0;      // frames from the recording's start to the held frame

    // What a viewer shows after the last written frame, and the frame held back.
    uint8_t shown[screen_width * screen_height];
    uint8_t shown_palette[256][3];   // 6-bit, as the DAC holds it
    uint8_t global_palette[256][3];  // the palette frames without their own use
    uint8_t held[screen_width * screen_height];
    uint8_t held_palette[256][3];
};

// Opens `path` (as open_output does). False with a one-line reason in `error`.
bool gif_record_open(GifRecording& rec, const char* path, int pace_fps, std::string& error);

// Writes the GIF header with the DAC as it is now (at the end of start-up) as
// the global palette: frames whose DAC is the same need no palette of their
// own, and nothing is allocated for them.
void gif_record_start(GifRecording& rec, const Machine& m);

// Records the machine's screen and DAC as they are after run frame `frame`.
void gif_record_frame(GifRecording& rec, const Machine& m, int32_t frame);

// Writes the frame held back as lasting until after run frame `last_frame`,
// ends the GIF and renames it into place. False (the file removed) if nothing
// was recorded or a write failed; for a failed write `error` says why.
bool gif_record_finish(GifRecording& rec, int32_t last_frame, std::string& error);

// Abandons the recording: the temporary file is removed.
void gif_record_discard(GifRecording& rec);
