// The sixel encoder. See terminal_sixel.h.
#include "terminal_sixel.h"
#include "terminal_screen.h"

#include <cstring>

void sixel_scratch_init(SixelScratch& s) {
    std::memset(s.sixels, 0, sizeof s.sixels);
    for (int c = 0; c < 256; ++c) s.first[c] = s.last[c] = -1;
}

void make_sixel_palette(const uint8_t (*rgb)[3], int registers, SixelPalette& p) {
    if (registers <= 0 || registers >= 256) {
        for (int i = 0; i < 256; ++i) {
            p.register_of[i] = uint8_t(i);
            std::memcpy(p.rgb[i], rgb[i], 3);
        }
        p.count = 256;
        return;
    }
    // Fewer registers: a cube of `levels` steps a side, each palette colour
    // shown as the nearest corner of the cube.
    int levels = 1;
    while ((levels + 1) * (levels + 1) * (levels + 1) <= registers) ++levels;
    p.count = levels * levels * levels;
    for (int r = 0; r < p.count; ++r) {
        const int step[3] = {r / (levels * levels), r / levels % levels, r % levels};
        for (int c = 0; c < 3; ++c) p.rgb[r][c] = uint8_t(levels == 1 ? 128 : step[c] * 255 / (levels - 1));
    }
    for (int i = 0; i < 256; ++i) {
        int index = 0;
        for (int c = 0; c < 3; ++c) index = index * levels + (rgb[i][c] * (levels - 1) + 127) / 255;
        p.register_of[i] = uint8_t(index);
    }
}

// `count` sixel characters `c`: a run as "!COUNT" + c when that is shorter.
static char* append_run(char* out, int count, char c) {
    if (count > 3) {
        *out++ = '!';
        out = append_number(out, uint32_t(count));
        *out++ = c;
    } else {
        while (count-- > 0) *out++ = c;
    }
    return out;
}

size_t encode_sixel(SixelScratch& s, const uint8_t* picture, int width, int height, int offset_x, int offset_y,
                    const SixelPalette& palette, char* out, size_t capacity) {
    const int full_width = offset_x + width, full_height = offset_y + height;
    // Ample for the header, the register definitions and the end.
    if (capacity < 256 * 24 + 64) return 0;
    char* p = out;
    const char* const end = out + capacity;
    // P2 = 1: pixels not drawn stay as they are. Raster attributes: square
    // pixels and the image's size.
    std::memcpy(p, "\x1bP0;1;0q\"1;1;", 13);
    p += 13;
    p = append_number(p, uint32_t(full_width));
    *p++ = ';';
    p = append_number(p, uint32_t(full_height));
    // Registers in RGB percent.
    bool in_use[256] = {};
    for (int i = 0; i < 256; ++i) in_use[palette.register_of[i]] = true;
    for (int r = 0; r < palette.count; ++r) {
        if (!in_use[r]) continue;
        *p++ = '#';
        p = append_number(p, uint32_t(r));
        *p++ = ';';
        *p++ = '2';
        for (int c = 0; c < 3; ++c) {
            *p++ = ';';
            p = append_number(p, uint32_t((palette.rgb[r][c] * 100 + 127) / 255));
        }
    }

    for (int band = 0; band < full_height; band += 6) {
        int used = 0;
        for (int y = band; y < band + 6 && y < full_height; ++y) {
            if (y < offset_y) continue;
            const uint8_t bit = uint8_t(1 << (y - band));
            const uint8_t* row = picture + size_t(y - offset_y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                const uint8_t c = palette.register_of[row[x]];
                if (s.first[c] < 0) {
                    s.first[c] = s.last[c] = int16_t(x);
                    s.used[used++] = c;
                } else if (x < s.first[c]) {  // a later row of the band, further left
                    s.first[c] = int16_t(x);
                } else if (x > s.last[c]) {
                    s.last[c] = int16_t(x);
                }
                s.sixels[c][x] |= bit;
            }
        }
        for (int u = 0; u < used; ++u) {
            const uint8_t c = s.used[u];
            const int first = s.first[c], last = s.last[c];
            // One line is at most a byte a column, with the register and the skip.
            if (end - p < ptrdiff_t(full_width) + 32) {
                for (int v = u; v < used; ++v) {  // leave the scratch clean for the next picture
                    std::memset(s.sixels[s.used[v]] + s.first[s.used[v]], 0,
                                size_t(s.last[s.used[v]] - s.first[s.used[v]] + 1));
                    s.first[s.used[v]] = s.last[s.used[v]] = -1;
                }
                return 0;
            }
            *p++ = '#';
            p = append_number(p, c);
            p = append_run(p, offset_x + first, '?');
            uint8_t* sixels = s.sixels[c];
            int x = first;
            while (x <= last) {
                const uint8_t v = sixels[x];
                int run = 1;
                while (x + run <= last && sixels[x + run] == v) ++run;
                p = append_run(p, run, char('?' + v));
                x += run;
            }
            std::memset(sixels + first, 0, size_t(last - first + 1));
            s.first[c] = s.last[c] = -1;
            // "$": the band's next colour; "-": the next band (none after the last).
            if (u + 1 < used)
                *p++ = '$';
            else if (band + 6 < full_height)
                *p++ = '-';
        }
        if (used == 0 && band + 6 < full_height) *p++ = '-';
    }
    *p++ = '\x1b';
    *p++ = '\\';
    return size_t(p - out);
}
