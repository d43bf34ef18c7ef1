// The portable path of the fire step: the lanes of fire_lanes.h on the
// compiler's generic vector types (GCC and Clang), 16 bytes or eight 16-bit
// lanes a vector, which become SSE2 on x86-64, NEON on ARM, SIMD128 on
// WebAssembly and plain scalar code elsewhere. No instruction set is assumed
// beyond the target's, and no shuffle with a variable index is used.
#include <cstring>

#include "fire.h"
#include "fire_lanes.h"

typedef uint8_t bytes16 __attribute__((vector_size(16)));
typedef uint16_t uwords8 __attribute__((vector_size(16)));
typedef int16_t words8 __attribute__((vector_size(16)));
typedef uint32_t dwords4 __attribute__((vector_size(16)));
typedef uint64_t qwords2 __attribute__((vector_size(16)));

static inline bytes16 load16(const uint8_t* p) {
    bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

static inline void store16(uint8_t* p, bytes16 v) { std::memcpy(p, &v, sizeof v); }

static inline words8 load_words(const uint16_t* p) {
    words8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// r[i] holds row i of a 16 x 16 block of bytes; afterwards r[j] holds column
// j: interleaved bytes, then words, double words and quad words of row pairs.
static inline void transpose_16x16_bytes(bytes16 r[16]) {
    bytes16 a[16], b[16];
    for (int j = 0; j < 8; ++j) {
        a[2 * j] = __builtin_shufflevector(r[2 * j], r[2 * j + 1], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        a[2 * j + 1] = __builtin_shufflevector(r[2 * j], r[2 * j + 1], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    }
    for (int m = 0; m < 4; ++m)
        for (int q = 0; q < 2; ++q) {
            const uwords8 x = uwords8(a[4 * m + q]), y = uwords8(a[4 * m + 2 + q]);
            b[4 * m + 2 * q] = bytes16(__builtin_shufflevector(x, y, 0, 8, 1, 9, 2, 10, 3, 11));
            b[4 * m + 2 * q + 1] = bytes16(__builtin_shufflevector(x, y, 4, 12, 5, 13, 6, 14, 7, 15));
        }
    for (int h = 0; h < 2; ++h)
        for (int q = 0; q < 4; ++q) {
            const dwords4 x = dwords4(b[8 * h + q]), y = dwords4(b[8 * h + 4 + q]);
            a[8 * h + 2 * q] = bytes16(__builtin_shufflevector(x, y, 0, 4, 1, 5));
            a[8 * h + 2 * q + 1] = bytes16(__builtin_shufflevector(x, y, 2, 6, 3, 7));
        }
    for (int q = 0; q < 8; ++q) {
        const qwords2 x = qwords2(a[q]), y = qwords2(a[8 + q]);
        r[2 * q] = bytes16(__builtin_shufflevector(x, y, 0, 2));
        r[2 * q + 1] = bytes16(__builtin_shufflevector(x, y, 1, 3));
    }
}

void fire_transpose_portable(const uint8_t* image, FireLanes& l) {
    for (int b = 0; b < fire_old_rows / 16; ++b) {
        const int r0 = fire_old_first_row + 16 * b;
        for (int g = 0; g < fire_lanes; g += 16) {
            bytes16 r[16];
            for (int i = 0; i < 16; ++i) r[i] = load16(image + fire_lane_start(g + i) + r0);
            transpose_16x16_bytes(r);
            for (int j = 0; j < 16; ++j) {
                uint16_t* row = l.old + (16 * b + j) * fire_row_stride;
                const uwords8 w = uwords8(r[j]), even = w & 0xFF, odd = w >> 8;
                std::memcpy(row + fire_row_even + g / 2, &even, sizeof even);
                std::memcpy(row + fire_row_odd + g / 2, &odd, sizeof odd);
            }
        }
    }
}

// A chunk's results from l.rows into the image, lane by lane: the rows the
// pass stores (fire_lanes.h). In most chunks that is all sixteen rows of
// lanes 0..62 and of lane 63 either all or none, decided once for the chunk.
static void store_chunk(uint8_t* image, const FireLanes& l, int r0) {
    constexpr int last_lane = fire_lanes - 1;
    auto whole = [r0](int lane) { return r0 >= fire_store_first_row(lane) && r0 + 15 <= fire_store_last_row(lane); };
    const bool plain = whole(0) && whole(last_lane - 1) && (whole(last_lane) || r0 > fire_store_last_row(last_lane));
    const bool last_lane_too = whole(last_lane);
    for (int g = 0; g < fire_lanes; g += 16) {
        bytes16 r[16];
        for (int i = 0; i < 16; ++i) r[i] = load16(l.rows[i] + g);
        transpose_16x16_bytes(r);
        if (plain) {
            const int count = g + 16 == fire_lanes && !last_lane_too ? 15 : 16;
            for (int j = 0; j < count; ++j) store16(image + fire_lane_start(g + j) + r0, r[j]);
            continue;
        }
        for (int j = 0; j < 16; ++j) {
            const int lane = g + j, first = fire_store_first_row(lane), last = fire_store_last_row(lane);
            uint8_t* p = image + fire_lane_start(lane) + r0;
            if (r0 >= first && r0 + 15 <= last) {
                store16(p, r[j]);
            } else if (r0 + 15 >= first && r0 <= last) {
                uint8_t t[16];
                store16(t, r[j]);
                const int from = first > r0 ? first - r0 : 0, to = last < r0 + 15 ? last - r0 : 15;
                std::memcpy(p + from, t + from, size_t(to - from + 1));
            }
        }
    }
}

// Eight vectors of eight lanes: vector 2g holds the even lanes 16g, 16g + 2,
// .., vector 2g + 1 the odd ones, so that bytes become words and back
// without shuffles.
static inline void split_bytes(const uint8_t* p, words8* even_odd) {
    for (int g = 0; g < 4; ++g) {
        uwords8 w;
        std::memcpy(&w, p + 16 * g, sizeof w);
        even_odd[2 * g] = words8(w & 0xFF);
        even_odd[2 * g + 1] = words8(w >> 8);
    }
}

static inline void join_bytes(const words8* even_odd, uint8_t* p) {
    for (int g = 0; g < 4; ++g) {
        const uwords8 w = uwords8(even_odd[2 * g]) | uwords8(even_odd[2 * g + 1]) << 8;
        std::memcpy(p + 16 * g, &w, sizeof w);
    }
}

// The chains hold v = left value; each step forms v = sum + 1 - 4 * cooling
// + left and takes fire_heat_shifted of it.
// One chunk of rows. The chunks holding row -1 (each lane's warm-up result)
// or row 1007 (the end of lanes 0..62) take those values as they pass.
template <bool odd_cooling, bool takes_values>
static inline void chain_chunk(uint8_t* image, FireLanes& l, const FireStep& step, bool store, int r0, words8* left, uint8_t* warm,
                               uint8_t* end) {
    const words8 zero = {}, one = zero + 1;
    const words8 offset = zero + int16_t(1 - 4 * step.cooling);
    for (int i = 0; i < fire_chunk; ++i) {
        const int r = r0 + i;
        const FireOldRow right = fire_old_row(l, r + 1);
        const FireOldRow below_left = fire_old_row(l, r + 319);
        const FireOldRow below_right = fire_old_row(l, r + 321);
        words8 sums[8];
        for (int q = 0; q < 4; ++q) {
            sums[2 * q] = load_words(right.even + 8 * q) + load_words(below_left.even + 8 * q) + load_words(below_right.even + 8 * q);
            sums[2 * q + 1] = load_words(right.odd + 8 * q) + load_words(below_left.odd + 8 * q) + load_words(below_right.odd + 8 * q);
        }
        for (int x = 0; x < 8; ++x) {
            const words8 v = sums[x] + offset + left[x];
            const words8 bit = odd_cooling ? ~(v >> 2) & one : (v >> 2) & one;
            const words8 h = (v + bit) >> 2;
            left[x] = h > zero ? h : zero;
        }
        if (takes_values && r == -1) {
            left[0][0] = image[fire_lane_start(0) - 1];  // lane 0 starts from byte 4 itself
            join_bytes(left, warm);
        }
        if (takes_values && r == fire_lane_stride - 1) join_bytes(left, end);
        if (store) join_bytes(left, l.rows[i]);
    }
    if (store) store_chunk(image, l, r0);
}

template <bool odd_cooling>
static void pass(uint8_t* image, FireLanes& l, const FireStep& step, bool store, uint8_t* warm, uint8_t* end) {
    words8 left[8];
    split_bytes(l.guess, left);
    for (int c = 0; c < fire_chunks; ++c) {
        const int r0 = c * fire_chunk - fire_warmup, r1 = r0 + fire_chunk - 1;
        if ((r0 <= -1 && -1 <= r1) || (r0 <= fire_lane_stride - 1 && fire_lane_stride - 1 <= r1))
            chain_chunk<odd_cooling, true>(image, l, step, store, r0, left, warm, end);
        else
            chain_chunk<odd_cooling, false>(image, l, step, store, r0, left, warm, end);
    }
}

void fire_pass_portable(uint8_t* image, FireLanes& l, const FireStep& step, bool store, uint8_t* warm, uint8_t* end) {
    if (step.cooling & 1)
        pass<true>(image, l, step, store, warm, end);
    else
        pass<false>(image, l, step, store, warm, end);
}
