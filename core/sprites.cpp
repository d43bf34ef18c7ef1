#include "sprites.h"

#include "frame_image.h"
#include "machine.h"

void load_ball_bitmap(Machine& m, Bitmaps& b) {
    for (int i = 1; i <= ball_width * ball_height; ++i) b.ball_bitmap[i] = next_data_value(m);
}

void load_spark_bitmap(Machine& m, Bitmaps& b) {
    for (int i = 1; i <= spark_width * spark_height; ++i) b.spark_bitmap[i] = next_data_value(m);
}

// Cell (r, c) at offset B + 320 (r - 1) + c from the base B = 320 y + x - 316.
static void stamp_bitmap(FrameImage& image, const int16_t* cells, int width, int height, int16_t x,
                         int16_t y) {
    const int base = 320 * y + x - 316;
    int element = 1;
    for (int r = 1; r <= height; ++r) {
        uint8_t* row = image.bytes + base + 320 * (r - 1);
        for (int c = 1; c <= width; ++c, ++element)
            if (cells[element] != 0) row[c] = 255;
    }
}

void stamp_sprite(FrameImage& image, const Bitmaps& b, int16_t kind, int16_t x, int16_t y) {
    if (kind == 1) {
        if (x >= 1 && x + spark_width <= 319 && y >= 1 && y + spark_height <= 199)
            stamp_bitmap(image, b.spark_bitmap, spark_width, spark_height, x, y);
    } else {
        // The vertical test takes the ball's width, 16, for its height.
        if (x >= 1 && x + ball_width <= 319 && y >= 1 && y + ball_width <= 199)
            stamp_bitmap(image, b.ball_bitmap, ball_width, ball_height, x, y);
    }
}

void stamp_ball(FrameImage& image, const Bitmaps& b, int16_t x, int16_t y) {
    stamp_bitmap(image, b.ball_bitmap, ball_width, ball_height, x, y);
}
