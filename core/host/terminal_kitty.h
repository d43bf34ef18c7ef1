// The pixel picture in the kitty graphics protocol: an indexed PNG (the
// picture's palette indices and the palette, deflated with zlib), in base64,
// in chunks of at most 4096 characters, as image 1 placement 1, which each
// picture replaces. q=2 keeps the terminal from answering, C=1 from moving
// the cursor; X and Y place the picture inside its first cell.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "terminal_pixels.h"

// The deflate state and the PNG of one picture, allocated once: zlib takes
// its memory from `arena`, so that no picture allocates.
struct KittyEncoder {
    z_stream zs;
    bool ready;
    size_t arena_used;
    alignas(16) uint8_t arena[384 * 1024];
    uint8_t filtered[pixel_picture_max_size + pixel_picture_max_height];  // the rows with their filter bytes
    uint8_t png[pixel_picture_max_size + pixel_picture_max_size / 64 + 4096];
};

// False when zlib cannot be set up.
bool kitty_encoder_init(KittyEncoder& encoder);
void kitty_encoder_end(KittyEncoder& encoder);

// The PNG of a `width` x `height` indexed picture with the palette's
// 8-bit colours; its length, 0 when it does not fit in encoder.png.
size_t encode_indexed_png(KittyEncoder& encoder, const uint8_t* picture, int width, int height,
                          const uint8_t (*rgb)[3]);

// The escape sequences that show the PNG of `png_length` bytes in
// encoder.png at the cursor, offset by (offset_x, offset_y) pixels in the
// cell. Returns the length written to `out`, or 0 when it would not fit in
// `capacity` bytes.
size_t encode_kitty_image(const KittyEncoder& encoder, size_t png_length, int offset_x, int offset_y, char* out,
                          size_t capacity);

// Removes every picture placed (at the end, before the screen goes back).
constexpr char kitty_delete_images[] = "\x1b_Ga=d,d=A,q=2\x1b\\";
