// The flame source line: the heat along the ground that sparks leave behind,
// copied into the hidden seed row every frame, cooling and creeping sideways.
#include <algorithm>
#include <cmath>

#include "fireworks.h"
#include "frame_image.h"

void feed_source_line(Machine& m, SourceLine& line, FrameImage& image, const Tables& t) {
    int16_t* heat = line.source_line;
    // Entry c lands on pixel (c, 199), offset 63684 + c; entry 1 is the first
    // byte of the seed row.
    uint8_t* seed = image.bytes + seed_row_offset - 1;

    // The parity is fixed for the whole step even though the counter runs on.
    const bool cooling_frame = line.column_counter & 1;

    // The seed row's last byte, read by the fire as the neighbour below the
    // end of row 198, gets its first byte as the previous frame wrote it.
    if (cooling_frame) image.bytes[pixel_offset(0, 200)] = image.bytes[seed_row_offset];

    for (int c = 1; c <= 319; ++c) {
        // The image gets the value from before this frame's changes.
        seed[c] = uint8_t(heat[c]);
        ++line.column_counter;
        if (cooling_frame) heat[c] = cool_table(t, heat[c] - 1);  // v - 1, 0 stays 0

        if (line.column_counter == 5) {
            // One draw decides both: r < 0.1 halves, 0.025 <= r < 0.05 (inside
            // that range) flares up afterwards. 10 r and 40 r are exact.
            const uint32_t r = random_draw(m);
            if (scaled_draw(r, 10) == 0 && heat[c] != 0) heat[c] = int16_t(heat[c] / 2);
            // The left neighbour has had this frame's step, the right not yet.
            if (scaled_draw(r, 40) == 1 && (heat[c - 1] != 0 || heat[c + 1] != 0)) heat[c] = 255;
            line.column_counter = 0;
        }
    }
}

void land_spark(SourceLine& line, float x) {
    const int start = round_checked(x);
    const int end = std::min<int>(round_checked(Real(x) + 7.0f), 319);
    // A spark that drifted off the left edge has no entries below 0.
    for (int k = std::max(start, 0); k <= end; ++k) line.source_line[k] = 255;
}
