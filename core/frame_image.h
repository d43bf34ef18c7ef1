// The off-screen frame image: one 64 KiB block whose pixel bytes are both
// palette indices and heat. A 4-byte header (row width in bits, rows shown)
// is followed by 320-byte rows; the rows below the shown ones are the fire's
// hidden rows and the seed row that feeds it.
#pragma once

#include <cstdint>
#include <memory>

constexpr uint32_t frame_image_size = 65536;
constexpr uint32_t seed_row_offset = 63685;  // pixel (1, 199) .. pixel (0, 200)
constexpr int seed_row_length = 320;

struct alignas(64) FrameImage {
    uint8_t bytes[frame_image_size];
};

constexpr uint32_t pixel_offset(int x, int y) { return 4 + 320 * y + x; }

// Allocates a zero-filled image; "Out of memory" when the block cannot be had.
std::unique_ptr<FrameImage> create_frame_image();

// width_bits 2560 (320 pixels of 8 bits) and the number of rows shown.
void set_frame_header(FrameImage& image, uint16_t row_count);

inline uint16_t frame_width_bits(const FrameImage& image) {
    return uint16_t(image.bytes[0] | image.bytes[1] << 8);
}
inline uint16_t frame_row_count(const FrameImage& image) {
    return uint16_t(image.bytes[2] | image.bytes[3] << 8);
}

struct Machine;
// Start-up seeding of the banner and drift demos: one draw per seed row
// position, in order; about half become 255.
void seed_initial(Machine& m, FrameImage& image);
