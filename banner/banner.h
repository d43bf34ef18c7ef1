// The banner demo: a fire seeded in a comb of columns, three orbiting balls,
// and the text "-Emberglow-" drawn from the 8 x 8 font over it, moving
// diagonally and bouncing inside a fixed rectangle.
#pragma once

#include <cstdint>

#include "demo.h"
#include "orbit_fire.h"

struct Machine;
struct FrameImage;

constexpr int banner_cooling = 1;
constexpr uint8_t banner_colour = 128;
constexpr int16_t banner_row_count = 197;  // rows of the image shown, at screen row 2
extern const char banner_text[];           // "-Emberglow-"

// row_start[i] is the byte offset of picture row i - 1 minus 4, for i = 1..200,
// so that row_start[i] + c is picture pixel (c - 4, i - 1); entry 0 stays 0.
// The offsets run to 63680, past the signed 16-bit range, so the table holds
// them as the unsigned 16-bit words they are.
struct RowStart {
    uint16_t row_start[201];
};

void build_row_start(RowStart& rs);

// One glyph row: bit k of `bits` lights the byte at base + c - k in colour
// 128, so bit 0 lands on column c and bit 7 seven columns left of it. The
// offsets run on linearly, so a column below 4 falls on the end of the row
// above; a byte on the header or past the image is skipped.
void draw_glyph_row(FrameImage& image, int base, int c, uint8_t bits);

// Draws the text at (x, y) in colour 128, lit pixels only, with one random
// sideways jitter of 0..3 pixels shared by every character. Glyph row r of
// character m (from 1) goes to draw_glyph_row with base row_start[y + r] and
// c = x - 1 + j + 8m; a row outside the table is skipped.
void draw_banner(Machine& m, FrameImage& image, const RowStart& rs, const char* text, int16_t x,
                 int16_t y);

// The seed row counter, carried from frame to frame.
struct BannerSeeding {
    int16_t seed_counter;
};

// The bit test of the comb: only columns with bit 2 or bit 4 set are heated.
constexpr bool comb_column_heats(int column) { return (column & 20) > 2; }

// After the fire step: every ninth column of the seed row, counted on from
// the previous frame, draws twice: a hot test (taking effect only on comb
// columns), then a cold test.
void seed_banner_row(Machine& m, FrameImage& image, BannerSeeding& seeding);

// The banner position and its steps; all 0 at the start.
struct BannerMotion {
    int16_t banner_x, banner_y;
    int16_t banner_dx, banner_dy;
};

// Moves the banner one step, then turns it when it has passed 230 or 10
// across, 190 or 10 down. The position is never clamped.
void bounce_banner(BannerMotion& motion);

struct Banner {
    OrbitFire fire;
    RowStart rs;
    BannerSeeding seeding;
    BannerMotion motion;
};

void start_banner(Machine& m, FrameImage& image, Banner& b);
// One frame: the balls, the fire step, the comb seeding, then the text drawn
// over the fire and moved on.
bool banner_frame(Machine& m, FrameImage& image, Banner& b);

extern const Demo vespera3_demo;
