// The screen capture for a build without libpng (the emscripten build, where neither is at hand). The capture is a
// valid PNG whose pixel data is stored, not compressed: the same indexed
// image and palette as libpng writes, in a larger file (about 65 KB).
#include <cstdint>
#include <cstdio>

#include "crc32.h"
#include "frame_image.h"
#include "machine.h"
#include "palette.h"
#include "run_frame.h"

namespace {

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One PNG chunk: length, type, data, CRC of type and data.
bool write_chunk(FILE* file, const char type[4], const uint8_t* data, uint32_t size) {
    uint8_t head[8];
    put_be32(head, size);
    for (int i = 0; i < 4; ++i) head[4 + i] = uint8_t(type[i]);
    uint8_t tail[4];
    put_be32(tail, crc32_update(crc32_update(0, head + 4, 4), data, size));
    return std::fwrite(head, 1, 8, file) == 8 && (size == 0 || std::fwrite(data, 1, size, file) == size) &&
           std::fwrite(tail, 1, 4, file) == 4;
}

// The image data: a zlib stream of stored deflate blocks over the rows, each
// row led by filter type 0.
constexpr uint32_t raw_size = screen_height * (1 + screen_width);  // 64200
constexpr uint32_t block_limit = 65535;                             // a stored block's most
constexpr uint32_t block_count = (raw_size + block_limit - 1) / block_limit;
constexpr uint32_t idat_size = 2 + block_count * 5 + raw_size + 4;

struct StoredImage {
    uint8_t bytes[idat_size];
};

}  // namespace

bool write_screen_png(const Machine& m, FILE* file) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t header[13] = {};
    put_be32(header, screen_width);
    put_be32(header + 4, screen_height);
    header[8] = 8;  // bits per index
    header[9] = 3;  // indexed colour; compression, filter and interlace 0
    uint8_t palette[768];
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) palette[3 * i + c] = widen_dac_component(m.dac.rgb[i][c]);

    // A capture is rare (the frames it names); the buffer is made for it.
    StoredImage* image = new StoredImage;
    uint8_t* out = image->bytes;
    *out++ = 0x78;  // deflate, 32 KB window
    *out++ = 0x01;  // no preset dictionary; header is a multiple of 31
    uint32_t a = 1, b = 0;  // Adler-32 of the raw data
    uint32_t done = 0;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = -1; x < screen_width; ++x) {
            if (done % block_limit == 0) {  // the next stored block's header
                const uint32_t left = raw_size - done;
                const uint32_t n = left < block_limit ? left : block_limit;
                *out++ = n == left ? 1 : 0;  // last block?
                *out++ = uint8_t(n);
                *out++ = uint8_t(n >> 8);
                *out++ = uint8_t(~n);
                *out++ = uint8_t(~n >> 8);
            }
            const uint8_t v = x < 0 ? 0 : m.screen[screen_width * y + x];
            *out++ = v;
            a = (a + v) % 65521;
            b = (b + a) % 65521;
            ++done;
        }
    }
    put_be32(out, b << 16 | a);
    const bool ok = std::fwrite(signature, 1, 8, file) == 8 && write_chunk(file, "IHDR", header, 13) &&
                    write_chunk(file, "PLTE", palette, 768) && write_chunk(file, "IDAT", image->bytes, idat_size) &&
                    write_chunk(file, "IEND", nullptr, 0);
    delete image;
    return ok;
}
