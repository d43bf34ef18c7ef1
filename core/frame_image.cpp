/*
 * Allocates the zeroed frame image and fills its header and seed row, which share no bytes, so
 * either can be written first.
 */
#include "frame_image.h"

#include <cmath>
#include <new>

#include "machine.h"

std::unique_ptr<FrameImage> create_frame_image() {
    FrameImage* image = new (std::nothrow) FrameImage();  // value-initialised: all zero
    if (!image) fatal_error("Out of memory");
    return std::unique_ptr<FrameImage>(image);
}

void set_frame_header(FrameImage& image, uint16_t row_count) {
    const uint16_t width_bits = 2560;
    // Low byte first: 2560 is 0x0A00, stored as 0 then 10.
    image.bytes[0] = uint8_t(width_bits);
    image.bytes[1] = uint8_t(width_bits >> 8);
    image.bytes[2] = uint8_t(row_count);
    image.bytes[3] = uint8_t(row_count >> 8);
}

void seed_initial(Machine& m, FrameImage& image) {
    uint8_t* seed = image.bytes + seed_row_offset;
    // Any other draw writes nothing, so that position keeps its earlier byte.
    for (int q = 0; q < seed_row_length; ++q)
        if (random_below(m, 2) == 1) seed[q] = 255;
}
