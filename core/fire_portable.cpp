// The portable path of the fire step: the 64 lanes of fire_lanes.h as eight
// vectors of eight 16-bit lanes, written with the compiler's generic vector
// types (GCC and Clang), which become SSE2 on x86-64, NEON on ARM and plain
// scalar code elsewhere. No instruction set is assumed beyond the target's.
//
// Per chunk of 16 steps, for each group of 8 lanes: the neighbour sums of 16
// consecutive pixels per lane, split into even and odd steps (no widening
// shuffles needed), two 8 x 8 transposes to step-major order, the 16 steps of
// all eight groups interleaved, and transposes back.
#include <cstring>

#include "fire.h"
#include "fire_lanes.h"

typedef int16_t words8 __attribute__((vector_size(16)));
typedef uint16_t uwords8 __attribute__((vector_size(16)));
typedef uint8_t bytes8 __attribute__((vector_size(8)));

// 16 bytes as words: the even-numbered bytes in `even`, the odd ones in `odd`.
static inline void load_split(const uint8_t* p, words8& even, words8& odd) {
    uwords8 w;
    std::memcpy(&w, p, sizeof w);
    even = words8(w & 0xFF);
    odd = words8(w >> 8);
}

// r[j] holds row j of an 8 x 8 block of words; afterwards r[j] holds column j.
static inline void transpose_8x8_words(words8 r[8]) {
    words8 t[8], u[8];
    for (int j = 0; j < 4; ++j) {  // interleave words of row pairs
        t[2 * j] = __builtin_shufflevector(r[2 * j], r[2 * j + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        t[2 * j + 1] = __builtin_shufflevector(r[2 * j], r[2 * j + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int m = 0; m < 2; ++m) {  // then pairs of words: rows 4m..4m+3
        u[4 * m + 0] = __builtin_shufflevector(t[4 * m], t[4 * m + 2], 0, 1, 8, 9, 2, 3, 10, 11);
        u[4 * m + 1] = __builtin_shufflevector(t[4 * m], t[4 * m + 2], 4, 5, 12, 13, 6, 7, 14, 15);
        u[4 * m + 2] = __builtin_shufflevector(t[4 * m + 1], t[4 * m + 3], 0, 1, 8, 9, 2, 3, 10, 11);
        u[4 * m + 3] = __builtin_shufflevector(t[4 * m + 1], t[4 * m + 3], 4, 5, 12, 13, 6, 7, 14, 15);
    }
    for (int q = 0; q < 4; ++q) {  // then halves: column 2q and 2q + 1 of all rows
        r[2 * q] = __builtin_shufflevector(u[q], u[4 + q], 0, 1, 2, 3, 8, 9, 10, 11);
        r[2 * q + 1] = __builtin_shufflevector(u[q], u[4 + q], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

void propagate_fire_portable(uint8_t* image, const FireStep& step) {
    constexpr int lanes_per_group = 8, groups = fire_lanes / lanes_per_group, chunk = 16;
    constexpr int warmup = 13, chunks = (warmup + fire_segment_length) / chunk;
    static_assert(chunks * chunk == warmup + fire_segment_length && warmup >= 5 && warmup <= fire_max_warmup);

    FireLaneScratch& scratch = fire_lane_scratch;
    fill_fire_front(image, scratch.front, warmup);
    uint8_t* out = scratch.out + fire_out_margin;
    const words8 one = {1, 1, 1, 1, 1, 1, 1, 1};
    const words8 zero = {};
    const words8 cooling = one * int16_t(step.cooling);

    words8 sums[chunk][groups];  // neighbour sum + 1, step-major
    words8 heat[chunk][groups];
    words8 left[groups];
    for (words8& l : left) l = zero;  // the guess
    for (int c = 0; c < chunks; ++c) {
        for (int g = 0; g < groups; ++g) {
            // Lane by lane, 16 steps: the even steps and the odd ones.
            words8 even[8], odd[8];
            for (int j = 0; j < 8; ++j) {
                const int k = lanes_per_group * g + j;
                const uint8_t* src = c == 0 && k == 0 ? scratch.front : image + fire_lane_start(k) - warmup + c * chunk;
                words8 e1, o1, e319, o319, e321, o321;
                load_split(src + 1, e1, o1);
                load_split(src + 319, e319, o319);
                load_split(src + 321, e321, o321);
                even[j] = e1 + e319 + e321 + one;
                odd[j] = o1 + o319 + o321 + one;
            }
            transpose_8x8_words(even);
            transpose_8x8_words(odd);
            for (int e = 0; e < 8; ++e) {
                sums[2 * e][g] = even[e];
                sums[2 * e + 1][g] = odd[e];
            }
        }
        // heat = max(((u + bit 2 of u) >> 2) - cooling, 0), u = sum + 1 + left (fire_heat).
        for (int i = 0; i < chunk; ++i)
            for (int g = 0; g < groups; ++g) {
                const words8 u = sums[i][g] + left[g];
                const words8 cooled = ((u + ((u >> 2) & one)) >> 2) - cooling;
                left[g] = cooled > zero ? cooled : zero;
                heat[i][g] = left[g];
            }
        for (int g = 0; g < groups; ++g)
            for (int half = 0; half < chunk; half += 8) {
                words8 r[8];
                for (int i = 0; i < 8; ++i) r[i] = heat[half + i][g];
                transpose_8x8_words(r);
                for (int j = 0; j < 8; ++j) {
                    const int k = lanes_per_group * g + j;
                    const bytes8 b = __builtin_convertvector(r[j], bytes8);
                    std::memcpy(out + fire_lane_start(k) - warmup + c * chunk + half, &b, sizeof b);
                }
            }
        if (c == 0)
            for (int g = 0; g < groups; ++g)
                for (int j = 0; j < lanes_per_group; ++j)
                    scratch.warm[lanes_per_group * g + j] = uint8_t(heat[warmup - 1][g][j]);
    }
    finish_fire_lanes(image, scratch, step);
}
