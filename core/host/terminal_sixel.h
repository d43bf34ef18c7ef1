// A small sixel encoder for the pixel picture: a palette-indexed image is
// exactly sixel's model, so the picture's indices become colour registers
// (fewer registers: the palette is folded onto a colour cube that fits).
//
// Each band of six pixel rows is written colour by colour: "#N", that
// colour's sixel characters across the band with runs as "!COUNT", and "$"
// back to the band's start or "-" to the next band. Pixels left out (the
// offset that centres the picture in its first cell) are transparent.
//
// Our own rather than libsixel's: the picture is palette indices already, so
// none of libsixel's colour quantizing or dithering is wanted, and this one
// writes into the host's output buffer with no allocation per picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "terminal_pixels.h"

// What the encoder keeps between pictures, allocated once: each colour's
// sixels across the band being written, zero between bands.
struct SixelScratch {
    uint8_t sixels[256][pixel_picture_max_width];
    int16_t first[256], last[256];  // the colour's first and last column in the band, -1: unused
    uint8_t used[256];              // the colours of the band, in order of first use
};

void sixel_scratch_init(SixelScratch& scratch);

// The sixel register of each palette index and the registers' colours, for
// a terminal with `registers` colour registers (0: not known, taken as 256).
struct SixelPalette {
    uint8_t register_of[256];
    uint8_t rgb[256][3];  // 8-bit components of each register
    int count;            // registers in use
};

void make_sixel_palette(const uint8_t (*rgb)[3], int registers, SixelPalette& palette);

// The picture (`width` x `height` indices, row by row) as one sixel image of
// (offset_x + width) x (offset_y + height) pixels, the picture at
// (offset_x, offset_y). Returns the length written to `out`, or 0 when it
// would not fit in `capacity` bytes.
size_t encode_sixel(SixelScratch& scratch, const uint8_t* picture, int width, int height, int offset_x,
                    int offset_y, const SixelPalette& palette, char* out, size_t capacity);
