#include "fire.h"

#include "frame_image.h"
#include "tables.h"

void prepare_fire_step(FireStep& step, const Tables& t, int cooling) {
    for (int s = 0; s < 1024; ++s) {
        const int a = s <= 1020 ? t.divide_table[s] : 0;  // sums above 1020 never occur
        step.heat_of_sum[s] = uint8_t(cool_table(t, a - cooling));
    }
    step.cooling = cooling;
}

void propagate_fire(FrameImage& image, const FireStep& step) {
    uint8_t* b = image.bytes;
    const uint8_t* heat = step.heat_of_sum;
    uint8_t left = b[fire_first_offset - 1];
    for (uint32_t p = fire_first_offset; p <= fire_last_offset; ++p) {
        left = heat[b[p + 321] + b[p + 319] + left + b[p + 1]];
        b[p] = left;
    }
}

void propagate_fire_reference(FrameImage& image, const Tables& t, int cooling) {
    uint8_t* b = image.bytes;
    for (uint32_t p = fire_first_offset; p <= fire_last_offset; ++p) {
        const int s = b[p + 321] + b[p + 319] + b[p - 1] + b[p + 1];
        const int a = t.divide_table[s];
        b[p] = uint8_t(cool_table(t, a - cooling));
    }
}
