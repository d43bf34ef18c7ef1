// One-bit bitmaps (the ball and the spark) stamped into the frame image as
// full heat (255). Cell (r, c) of a bitmap stamped at (x, y) lands on pixel
// (x + c, y + r - 2).
#pragma once

#include <cstdint>

struct Machine;
struct FrameImage;

constexpr int ball_width = 16, ball_height = 14;
constexpr int spark_width = 8, spark_height = 5;

struct Bitmaps {
    int16_t ball_bitmap[1 + ball_width * ball_height];     // cells 1..224
    int16_t spark_bitmap[1 + spark_width * spark_height];  // cells 1..40
};

// The ball and spark as lines of the built-in data lists.
#define VESPERA_BALL_DATA                  \
    "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"    \
    "0,0,0,0,0,1,1,1,1,1,0,0,0,0,0,0\n"    \
    "0,0,0,1,1,1,1,1,1,1,1,1,0,0,0,0\n"    \
    "0,0,1,1,1,1,1,1,1,1,1,1,1,0,0,0\n"    \
    "0,1,1,1,1,1,1,1,1,1,1,1,1,1,0,0\n"    \
    "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,0\n"    \
    "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,0\n"    \
    "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,0\n"    \
    "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,0\n"    \
    "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,0\n"    \
    "0,1,1,1,1,1,1,1,1,1,1,1,1,1,0,0\n"    \
    "0,0,1,1,1,1,1,1,1,1,1,1,1,0,0,0\n"    \
    "0,0,0,1,1,1,1,1,1,1,1,1,0,0,0,0\n"    \
    "0,0,0,0,0,1,1,1,1,1,0,0,0,0,0,0\n"

#define VESPERA_SPARK_DATA   \
    "0,1,1,1,1,1,0,0\n"      \
    "1,1,1,1,1,1,1,0\n"      \
    "1,1,1,1,1,1,1,0\n"      \
    "1,1,1,1,1,1,1,0\n"      \
    "0,1,1,1,1,1,0,0\n"

void load_ball_bitmap(Machine& m, Bitmaps& b);
void load_spark_bitmap(Machine& m, Bitmaps& b);

// kind 1 is the spark, anything else the ball. Drawn only when the whole
// sprite lies in the window 1 <= x, x + width <= 319, 1 <= y, y + height <= 199,
// where the ball's height counts as 16.
void stamp_sprite(FrameImage& image, const Bitmaps& b, int16_t kind, int16_t x, int16_t y);

// The ball with no test: the caller keeps it inside the image.
void stamp_ball(FrameImage& image, const Bitmaps& b, int16_t x, int16_t y);
