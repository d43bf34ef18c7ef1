// The segment layout the fast fire paths share (fire.cpp, fire_portable.cpp,
// fire_avx2.cpp).
//
// The 63680 updated pixels are 64 segments of 995; lane k owns the segment
// from offset fire_lane_start(k). A step goes like this:
//
// 1. The old image is transposed once into lane order: row r of `old` holds
//    offset fire_lane_start(k) + r of every lane k side by side, so the three
//    old neighbours of all 64 lanes' pixels r (offsets +1, +319, +321) are
//    three whole rows. A neighbour past the segment's end is the next lane's
//    byte in an earlier row, read one lane further on; `old` has a lane -1
//    (zeros) and a lane 64 (offsets 63685.. of the image) for that.
// 2. A pass runs the 64 chains side by side, row by row, each from its guess
//    fire_warmup pixels before its segment (rows -fire_warmup..-1), and
//    transposes the results straight into the image. Lane 0's value before
//    its segment is byte 4 itself, which is never rewritten.
// 3. Each lane's value before its segment is checked against the true end of
//    the lane before. Where they differ the segment is redone from the true
//    value one pixel after another until it meets its own chain again.
//
// The chain is monotone (a higher left value never gives a lower result) and
// a difference in the left value shrinks at least to floor(d / 4) + 1, so
// from 255 apart two chains are at most 1 apart after five pixels. Where the
// redo would be long (every lane can be wrong to its end on a uniform image),
// a second pass from the guess 255 and the first pass's from 0 bracket the
// true value after the warm-up: every lane's true left value is one of the
// two, and a third pass from each lane's right guess is exact.
#pragma once

#include <cstdint>

struct FireStep;

constexpr int fire_lanes = 64;
constexpr int fire_segment_length = 995;
static_assert(fire_lanes * fire_segment_length == 63680, "the segments cover offsets 5..63684");

constexpr int32_t fire_lane_start(int k) { return 5 + k * fire_segment_length; }

// The chains start fire_warmup pixels early; a pass works in chunks of
// fire_chunk rows, rows -fire_warmup .. fire_segment_length - 1 in all.
constexpr int fire_warmup = 13;
constexpr int fire_chunk = 16;
constexpr int fire_chunks = (fire_warmup + fire_segment_length) / fire_chunk;
static_assert(fire_chunks * fire_chunk == fire_warmup + fire_segment_length && fire_warmup >= 5);

// One row of `old`, as 16-bit words: the even lanes 0, 2, .., 62 and lane 64
// from word fire_row_even (lane 2j at fire_row_even + j), the odd lanes 1, 3,
// .., 63 from word fire_row_odd, just after lane -1. Words, because every byte is
// read three times (as the right, below-left and below-right neighbour) and
// is widened only once, by the transpose; even and odd apart, because that is
// how bytes become words and back without shuffles.
constexpr int fire_row_stride = 80;
constexpr int fire_row_even = 0;
constexpr int fire_row_odd = 48;  // 32-byte aligned, like the row
// Rows of lane 64 in use: the last lane's neighbours reach 321 pixels past its end.
constexpr int fire_next_lane_rows = 321;

struct FireLanes {
    alignas(64) uint16_t old[fire_segment_length * fire_row_stride];
    alignas(64) uint8_t rows[fire_chunk][fire_lanes];  // a chunk's results, lane order (AVX2: as row pairs, fire_avx2.cpp)
    alignas(64) uint8_t guess[fire_lanes];             // each lane's start
    alignas(64) uint8_t warm[fire_lanes];              // each lane's value at row -1
    alignas(64) uint8_t end[fire_lanes];               // ... and at its last row
    alignas(64) uint8_t warm_high[fire_lanes];         // the same from the guess 255
    alignas(64) uint8_t end_high[fire_lanes];
    // The AVX2 chain: heat = (sum >> 2) less heat_less[sum & 15], not below 0.
    alignas(16) uint8_t heat_less[16];
};

// Row r of the old image, r from -fire_warmup to fire_segment_length +
// fire_next_lane_rows - 1: lane 2j at even[j], lane 2j + 1 at odd[j].
struct FireOldRow {
    const uint16_t* even;
    const uint16_t* odd;
    uint8_t lane(int k) const { return uint8_t(k & 1 ? odd[k >> 1] : even[k >> 1]); }
};

inline FireOldRow fire_old_row(const FireLanes& l, int r) {
    if (r < 0) {  // the lane before, one row in: lane k - 1
        const uint16_t* row = l.old + (r + fire_segment_length) * fire_row_stride;
        return {row + fire_row_odd - 1, row + fire_row_even};
    }
    if (r < fire_segment_length) {
        const uint16_t* row = l.old + r * fire_row_stride;
        return {row + fire_row_even, row + fire_row_odd};
    }
    const uint16_t* row = l.old + (r - fire_segment_length) * fire_row_stride;  // the lane after: lane k + 1
    return {row + fire_row_odd, row + fire_row_even + 1};
}

// Lane 64's rows and other bytes no transpose writes.
void fill_fire_lane_edges(const uint8_t* image, FireLanes& l);

// One pass (step 2): chains from l.guess, their values at rows -1 and 994 into
// `warm` and `end`, the results into the image when `store`.
using FirePass = void (*)(uint8_t* image, FireLanes& l, const FireStep& step, bool store, uint8_t* warm, uint8_t* end);
// Step 1 for lanes 0..63.
using FireTranspose = void (*)(const uint8_t* image, FireLanes& l);

// The whole step by a path's transpose and pass.
void propagate_fire_lanes(uint8_t* image, FireStep& step, FireTranspose transpose, FirePass pass);

// The new heat for u = (neighbour sum) + 1, as the tables give it: the sum / 4
// rounded with halves to even, less the cooling, not below 0. Bit 2 of u is
// the parity of the rounded-down quarter whenever the remainder is 0..2, and
// a remainder of 3 rounds up either way.
inline uint16_t fire_heat(uint16_t u, uint16_t cooling) {
    const uint16_t a = uint16_t((u + ((u >> 2) & 1)) >> 2);
    return a > cooling ? uint16_t(a - cooling) : 0;
}

// The portable path's form of it, on v = sum + 1 - 4 * cooling: bit 2 of
// v + 4 * cooling read from v, and the quarter taken with its sign.
inline int fire_heat_shifted(int v, int cooling) {
    const int bit = ((v >> 2) ^ cooling) & 1;
    const int a = (v + bit) >> 2;
    return a > 0 ? a : 0;
}

void fire_transpose_portable(const uint8_t* image, FireLanes& l);
void fire_pass_portable(uint8_t* image, FireLanes& l, const FireStep& step, bool store, uint8_t* warm, uint8_t* end);
#if defined(__x86_64__) || defined(__i386__)
#define VESPERA_FIRE_AVX2 1
void fire_transpose_avx2(const uint8_t* image, FireLanes& l);
void fire_pass_avx2(uint8_t* image, FireLanes& l, const FireStep& step, bool store, uint8_t* warm, uint8_t* end);
#endif
