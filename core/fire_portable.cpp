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
typedef uint8_t bytes8 __attribute__((vector_size(8)));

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

// r[i] holds eight words of item i; afterwards r[j] holds word j of items 0..7.
static inline void transpose_8x8_words(uwords8 r[8]) {
    uwords8 a[8];
    dwords4 b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        a[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int m = 0; m < 2; ++m)
        for (int n = 0; n < 2; ++n) {
            const dwords4 x = dwords4(a[4 * m + n]), y = dwords4(a[4 * m + 2 + n]);
            b[4 * m + 2 * n] = __builtin_shufflevector(x, y, 0, 4, 1, 5);
            b[4 * m + 2 * n + 1] = __builtin_shufflevector(x, y, 2, 6, 3, 7);
        }
    for (int q = 0; q < 4; ++q) {
        const qwords2 x = qwords2(b[q]), y = qwords2(b[4 + q]);
        r[2 * q] = uwords8(__builtin_shufflevector(x, y, 0, 2));
        r[2 * q + 1] = uwords8(__builtin_shufflevector(x, y, 1, 3));
    }
}

// Class by class, eight lanes at a time (c + 4i for i = 8h .. 8h + 7), in
// blocks of 16 rows: as words, word m of a lane's 16 bytes is rows 2m and
// 2m + 1, so after the transpose vector m holds them for the eight lanes.
void fire_transpose_portable(const uint8_t* image, FireLanes& l) {
    for (int b = 0; b < fire_old_rows / 16; ++b) {
        const int r0 = fire_old_first_row + 16 * b;
        uint16_t* rows = l.old + 16 * b * fire_row_stride;
        for (int c = 0; c < fire_classes; ++c)
            for (int h = 0; h < 2; ++h) {
                uwords8 r[8];
                for (int i = 0; i < 8; ++i) r[i] = uwords8(load16(image + fire_lane_start(c + 4 * (8 * h + i)) + r0));
                transpose_8x8_words(r);
                for (int m = 0; m < 8; ++m) {
                    const uwords8 even = r[m] & 0xFF, odd = r[m] >> 8;
                    std::memcpy(rows + 2 * m * fire_row_stride + fire_class_word[c] + 8 * h, &even, sizeof even);
                    std::memcpy(rows + (2 * m + 1) * fire_row_stride + fire_class_word[c] + 8 * h, &odd, sizeof odd);
                }
            }
    }
}

// Column j of a class's bytes in l.rows: its lane's place in the class (join_row).
constexpr int row_column_place(int j) { return j & 1 ? (j >> 1) + 8 : j >> 1; }

// A chunk's results from l.rows (class by class, as join_row lays them out)
// into the image, lane by lane: the rows the pass stores (fire_lanes.h). In most chunks that is all sixteen rows of
// lanes 0..62 and of lane 63 either all or none, decided once for the chunk.
static void store_chunk(uint8_t* image, const FireLanes& l, int r0) {
    constexpr int last_lane = fire_lanes - 1;
    auto whole = [r0](int lane) { return r0 >= fire_store_first_row(lane) && r0 + 15 <= fire_store_last_row(lane); };
    const bool plain = whole(0) && whole(last_lane - 1) && (whole(last_lane) || r0 > fire_store_last_row(last_lane));
    const bool last_lane_too = whole(last_lane);
    for (int c = 0; c < fire_classes; ++c) {
        bytes16 r[16];
        for (int i = 0; i < 16; ++i) r[i] = load16(l.rows[i] + fire_class_lanes * c);
        transpose_16x16_bytes(r);  // r[j]: lane c + 4 row_column_place(j)
        if (plain) {
            for (int j = 0; j < 16; ++j) {
                const int lane = c + 4 * row_column_place(j);
                if (lane != last_lane || last_lane_too) store16(image + fire_lane_start(lane) + r0, r[j]);
            }
            continue;
        }
        for (int j = 0; j < 16; ++j) {
            const int lane = c + 4 * row_column_place(j), first = fire_store_first_row(lane), last = fire_store_last_row(lane);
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

// Eight vectors of eight lanes: vector 2c + h holds lanes c + 4i for i =
// 8h .. 8h + 7, from and to the class-ordered bytes (8 bytes a vector).
static inline void split_bytes(const uint8_t* p, words8* left) {
    for (int v = 0; v < 8; ++v) {
        bytes8 b;
        std::memcpy(&b, p + 8 * v, sizeof b);
        left[v] = words8(__builtin_convertvector(b, uwords8));
    }
}

// A row of results for store_chunk: each class's two vectors interleaved,
// byte 2i from the first, 2i + 1 from the second (lanes c + 4i and c + 4(i + 8)),
// which costs two operations where the narrowing in join_bytes costs more.
static inline void join_row(const words8* left, uint8_t* p) {
    for (int c = 0; c < fire_classes; ++c) {
        const uwords8 w = uwords8(left[2 * c]) | uwords8(left[2 * c + 1]) << 8;
        std::memcpy(p + fire_class_lanes * c, &w, sizeof w);
    }
}

static inline void join_bytes(const words8* left, uint8_t* p) {
    for (int v = 0; v < 8; v += 2) {  // the low bytes of two vectors
        const bytes16 b = __builtin_shufflevector(bytes16(left[v]), bytes16(left[v + 1]), 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20,
                                                  22, 24, 26, 28, 30);
        store16(p + 8 * v, b);
    }
}

// A chain's next value from v = sum + 1 - 4 * cooling + left: fire_heat_shifted.
template <bool odd_cooling>
static inline words8 chain_step(words8 v) {
    const words8 zero = {}, one = zero + 1;
    const words8 bit = odd_cooling ? ~(v >> 2) & one : (v >> 2) & one;
    const words8 heat = (v + bit) >> 2;
    return heat > zero ? heat : zero;
}

// One row of the chains, the neighbours fixed distances from q.
template <bool odd_cooling, NeighbourLane right, NeighbourLane below_left, NeighbourLane below_right>
static inline void chain_row(words8* left, const uint16_t* q, words8 offset) {
    for (int c = 0; c < fire_classes; ++c)
        for (int h = 0; h < 2; ++h) {
            const words8 sum = load_words(q + neighbour_words(1, right, c) + 8 * h) + load_words(q + neighbour_words(319, below_left, c) + 8 * h) +
                               load_words(q + neighbour_words(321, below_right, c) + 8 * h);
            left[2 * c + h] = chain_step<odd_cooling>(sum + offset + left[2 * c + h]);
        }
}

// One row of the chains, its neighbours decided for the row: in the few
// chunks where they change.
template <bool odd_cooling>
static inline void chain_row_any(words8* left, const FireLanes& l, int r, words8 offset) {
    const FireOldRow right = fire_old_row(l, r + 1), below_left = fire_old_row(l, r + 319), below_right = fire_old_row(l, r + 321);
    for (int c = 0; c < fire_classes; ++c)
        for (int h = 0; h < 2; ++h) {
            const words8 sum = load_words(right.lanes(c) + 8 * h) + load_words(below_left.lanes(c) + 8 * h) +
                               load_words(below_right.lanes(c) + 8 * h);
            left[2 * c + h] = chain_step<odd_cooling>(sum + offset + left[2 * c + h]);
        }
}

// One chunk of rows, all of whose rows find their neighbours alike unless
// `rows` is mixed_rows. The chunks holding row -1 (each lane's warm-up
// result) or row 1007 (the end of lanes 0..62) take those values as they
// pass. One kind of row a chunk keeps the loop straight, which lets a
// WebAssembly engine keep the chains in registers.
template <bool odd_cooling, bool takes_values, ChunkRows rows>
static inline void chain_chunk(uint8_t* image, FireLanes& l, const FireStep& step, bool store, int r0, words8* left, uint8_t* warm,
                               uint8_t* end) {
    const words8 offset = words8{} + int16_t(1 - 4 * step.cooling);
    const uint16_t* q = l.old + (r0 + fire_warmup) * fire_row_stride;
    for (int i = 0; i < fire_chunk; ++i, q += fire_row_stride) {
        const int r = r0 + i;
        if (rows == own_rows)
            chain_row<odd_cooling, own_lane, own_lane, own_lane>(left, q, offset);
        else if (rows == below_after_rows)
            chain_row<odd_cooling, own_lane, lane_after, lane_after>(left, q, offset);
        else
            chain_row_any<odd_cooling>(left, l, r, offset);
        if (takes_values && r == fire_warm_row) {
            left[0][0] = image[fire_lane_start(0) - 1];  // lane 0 starts from byte 4 itself
            join_bytes(left, warm);
        }
        if (takes_values && r == fire_end_row) join_bytes(left, end);
        if (store) join_row(left, l.rows[i]);
    }
    if (store) store_chunk(image, l, r0);
}

template <bool odd_cooling>
static void pass(uint8_t* image, FireLanes& l, const FireStep& step, bool store, uint8_t* warm, uint8_t* end) {
    words8 left[8];
    split_bytes(l.guess, left);
    for (int c = 0; c < fire_chunks; ++c) {
        const int r0 = c * fire_chunk - fire_warmup;
        const ChunkRows rows = chunk_rows(r0);
        if (chunk_takes_values(r0)) {  // only chunks of own rows and mixed ones do
            if (rows == own_rows)
                chain_chunk<odd_cooling, true, own_rows>(image, l, step, store, r0, left, warm, end);
            else
                chain_chunk<odd_cooling, true, mixed_rows>(image, l, step, store, r0, left, warm, end);
        } else if (rows == own_rows) {
            chain_chunk<odd_cooling, false, own_rows>(image, l, step, store, r0, left, warm, end);
        } else if (rows == below_after_rows) {
            chain_chunk<odd_cooling, false, below_after_rows>(image, l, step, store, r0, left, warm, end);
        } else {
            chain_chunk<odd_cooling, false, mixed_rows>(image, l, step, store, r0, left, warm, end);
        }
    }
}

void fire_pass_portable(uint8_t* image, FireLanes& l, const FireStep& step, bool store, uint8_t* warm, uint8_t* end) {
    if (step.cooling & 1)
        pass<true>(image, l, step, store, warm, end);
    else
        pass<false>(image, l, step, store, warm, end);
}
