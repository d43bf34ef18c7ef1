// The kitty graphics protocol encoder. See terminal_kitty.h.
#include "terminal_kitty.h"

#include <cstdio>
#include <cstring>

namespace {

void* arena_alloc(void* opaque, uInt items, uInt size) {
    KittyEncoder& e = *static_cast<KittyEncoder*>(opaque);
    const size_t bytes = (size_t(items) * size + 15) & ~size_t(15);
    if (e.arena_used + bytes > sizeof e.arena) return Z_NULL;
    void* p = e.arena + e.arena_used;
    e.arena_used += bytes;
    return p;
}

void arena_free(void*, void*) {}  // the arena goes with the encoder

void put_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Length, type, then the data already in place at p + 8, then the CRC.
uint8_t* finish_chunk(uint8_t* p, const char* type, size_t length) {
    put_u32(p, uint32_t(length));
    std::memcpy(p + 4, type, 4);
    put_u32(p + 8 + length, uint32_t(crc32(0, p + 4, uInt(length + 4))));
    return p + 12 + length;
}

}  // namespace

bool kitty_encoder_init(KittyEncoder& e) {
    std::memset(&e.zs, 0, sizeof e.zs);
    e.arena_used = 0;
    e.zs.zalloc = arena_alloc;
    e.zs.zfree = arena_free;
    e.zs.opaque = &e;
    // The fastest level: a picture is shown once, and the filter below does
    // most of the work for the rows that repeat.
    e.ready = deflateInit2(&e.zs, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return e.ready;
}

void kitty_encoder_end(KittyEncoder& e) {
    if (e.ready) deflateEnd(&e.zs);
    e.ready = false;
}

size_t encode_indexed_png(KittyEncoder& e, const uint8_t* picture, int width, int height, const uint8_t (*rgb)[3]) {
    if (!e.ready || width < 1 || height < 1 || size_t(width) * size_t(height) > pixel_picture_max_size) return 0;
    // Each row with its filter: "up" (all zeros) for a row that repeats the
    // one above, as most rows of a scaled picture do, else none.
    uint8_t* f = e.filtered;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = picture + size_t(y) * size_t(width);
        if (y > 0 && std::memcmp(row, row - width, size_t(width)) == 0) {
            *f++ = 2;
            std::memset(f, 0, size_t(width));
        } else {
            *f++ = 0;
            std::memcpy(f, row, size_t(width));
        }
        f += width;
    }

    uint8_t* p = e.png;
    const uint8_t* const end = e.png + sizeof e.png;
    std::memcpy(p, "\x89PNG\r\n\x1a\n", 8);
    p += 8;
    uint8_t* d = p + 8;
    put_u32(d, uint32_t(width));
    put_u32(d + 4, uint32_t(height));
    d[8] = 8;   // bits per index
    d[9] = 3;   // indexed colour
    d[10] = d[11] = d[12] = 0;  // deflate, adaptive filters, not interlaced
    p = finish_chunk(p, "IHDR", 13);
    std::memcpy(p + 8, rgb, 768);
    p = finish_chunk(p, "PLTE", 768);

    deflateReset(&e.zs);
    e.zs.next_in = e.filtered;
    e.zs.avail_in = uInt(f - e.filtered);
    e.zs.next_out = p + 8;
    const size_t room = size_t(end - p) - 12 - 12;  // this chunk's frame and IEND
    e.zs.avail_out = uInt(room);
    if (deflate(&e.zs, Z_FINISH) != Z_STREAM_END) return 0;
    p = finish_chunk(p, "IDAT", room - e.zs.avail_out);
    p = finish_chunk(p, "IEND", 0);
    return size_t(p - e.png);
}

size_t encode_kitty_image(const KittyEncoder& e, size_t png_length, int offset_x, int offset_y, char* out,
                          size_t capacity) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr size_t chunk_bytes = 3072;  // 4096 characters of base64
    const size_t chunks = (png_length + chunk_bytes - 1) / chunk_bytes;
    if (capacity < chunks * (4096 + 16) + 128) return 0;
    char* p = out;
    const uint8_t* data = e.png;
    for (size_t k = 0; k < chunks; ++k) {
        const size_t n = k + 1 < chunks ? chunk_bytes : png_length - k * chunk_bytes;
        const char* more = k + 1 < chunks ? "1" : "0";
        if (k == 0) {
            char head[96];
            const int length = std::snprintf(head, sizeof head, "\x1b_Ga=T,f=100,i=1,p=1,q=2,C=1,X=%d,Y=%d,m=%s;",
                                             offset_x, offset_y, more);
            std::memcpy(p, head, size_t(length));
            p += length;
        } else {
            std::memcpy(p, "\x1b_Gm=", 5);
            p += 5;
            *p++ = *more;
            *p++ = ';';
        }
        for (size_t i = 0; i < n; i += 3) {
            const uint32_t a = data[i], b = i + 1 < n ? data[i + 1] : 0, c = i + 2 < n ? data[i + 2] : 0;
            const uint32_t v = a << 16 | b << 8 | c;
            *p++ = alphabet[v >> 18 & 63];
            *p++ = alphabet[v >> 12 & 63];
            *p++ = i + 1 < n ? alphabet[v >> 6 & 63] : '=';
            *p++ = i + 2 < n ? alphabet[v & 63] : '=';
        }
        data += n;
        *p++ = '\x1b';
        *p++ = '\\';
    }
    return size_t(p - out);
}
