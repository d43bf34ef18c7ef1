// The segment layout the fast fire paths share (fire.cpp, fire_portable.cpp,
// fire_avx2.cpp).
//
// The 63680 updated pixels are cut into 64 segments; lane k owns the segment
// from offset fire_lane_start(k), 1008 pixels (the last one the 176 that are
// left). Lane starts are 1008 = 63 x 16 apart and the rows a pass stores
// begin 16-byte aligned in the image, so that every load and store of the
// transposes is aligned: a store across two cache lines costs about twice
// one within a line, and these are most of the step's stores. A step goes
// like this:
//
// 1. The old image is transposed once into lane order: row r of `old` holds
//    offset fire_lane_start(k) + r of every lane k side by side, for r from
//    -5 to 1018 (the lane's own 1008 pixels and a few of each neighbour's,
//    so that the blocks of 16 rows start aligned). So the three old
//    neighbours of all 64 lanes' pixels r (offsets +1, +319, +321) are three
//    whole rows. A neighbour further on is the next lane's byte in an
//    earlier row, read one lane further on (and one before the rows, the
//    lane before's); `old` has a lane -1 and a lane 64 for that, both zero,
//    as lanes 0 and 63 only read them where their values are never used
//    (lane 0's warm-up; lane 63 past the last pixel).
// 2. A pass runs the 64 chains side by side, row by row, each from its guess
//    fire_warmup pixels before its segment (rows -fire_warmup..-1), and
//    transposes the results straight into the image, each lane's own rows
//    only (and, for lanes 1..63, a few warm-up rows the lane before rewrites
//    later). Lane 0's value before its segment is byte 4 itself, which is
//    never rewritten. The chains run on through row 1018, the end of the
//    last chunk; rows past a lane's segment are neither stored nor checked.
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
constexpr int fire_lane_stride = 1008;
constexpr int32_t fire_lane_start(int k) { return 5 + k * fire_lane_stride; }
// Pixels in lane k's segment: the last lane ends at offset 63684.
constexpr int fire_segment_length(int k) { return k < fire_lanes - 1 ? fire_lane_stride : 63685 - fire_lane_start(k); }
static_assert(fire_segment_length(fire_lanes - 1) > 0 && fire_segment_length(fire_lanes - 1) <= fire_lane_stride);

// The chains start fire_warmup pixels early; a pass works in chunks of
// fire_chunk rows, rows -fire_warmup .. fire_last_row in all.
constexpr int fire_warmup = 21;
constexpr int fire_chunk = 16;
constexpr int fire_chunks = 65;
constexpr int fire_last_row = fire_chunks * fire_chunk - fire_warmup - 1;
static_assert(fire_last_row >= fire_lane_stride - 1 && fire_warmup >= 5);
// Rows of `old`: fire_old_first_row .. fire_old_first_row + fire_old_rows - 1.
constexpr int fire_old_first_row = -5;
constexpr int fire_old_rows = 1024;
static_assert(fire_old_first_row + fire_old_rows - 1 == fire_last_row && fire_old_rows % 16 == 0);
// Aligned: the transpose's blocks of 16 rows, and a pass's chunks after the first.
static_assert(fire_lane_stride % 16 == 0 && (fire_lane_start(0) + fire_old_first_row) % 16 == 0 &&
              (fire_lane_start(0) - fire_warmup + fire_chunk) % 16 == 0);

// One row of `old`, as 16-bit words: the even lanes 0, 2, .., 62 and lane 64
// from word fire_row_even (lane 2j at fire_row_even + j), the odd lanes 1, 3,
// .., 63 from word fire_row_odd, just after lane -1. Words, because every byte is
// read three times (as the right, below-left and below-right neighbour) and
// is widened only once, by the transpose; even and odd apart, because that is
// how bytes become words and back without shuffles.
constexpr int fire_row_stride = 80;
constexpr int fire_row_even = 0;
constexpr int fire_row_odd = 48;  // 32-byte aligned, like the row

struct FireLanes {
    alignas(64) uint16_t old[fire_old_rows * fire_row_stride];
    alignas(64) uint8_t rows[fire_chunk][fire_lanes];  // a chunk's results, lane order (AVX2: as row pairs, fire_avx2.cpp)
    alignas(64) uint8_t guess[fire_lanes];             // each lane's start
    alignas(64) uint8_t warm[fire_lanes];              // each lane's value at row -1
    alignas(64) uint8_t end[fire_lanes];               // ... and at row 1007, the end of lanes 0..62
    alignas(64) uint8_t warm_high[fire_lanes];         // the same from the guess 255
    alignas(64) uint8_t end_high[fire_lanes];
    // The AVX2 chain: heat = (sum >> 2) less heat_less[sum & 15], not below 0.
    alignas(16) uint8_t heat_less[16];
};

// Row r of the old image, r from -fire_warmup + 1 to fire_last_row + 321:
// lane 2j at even[j], lane 2j + 1 at odd[j].
struct FireOldRow {
    const uint16_t* even;
    const uint16_t* odd;
    uint8_t lane(int k) const { return uint8_t(k & 1 ? odd[k >> 1] : even[k >> 1]); }
};

inline FireOldRow fire_old_row(const FireLanes& l, int r) {
    if (r < fire_old_first_row) {  // the lane before, one row in: lane k - 1
        const uint16_t* row = l.old + (r + fire_lane_stride - fire_old_first_row) * fire_row_stride;
        return {row + fire_row_odd - 1, row + fire_row_even};
    }
    if (r <= fire_last_row) {
        const uint16_t* row = l.old + (r - fire_old_first_row) * fire_row_stride;
        return {row + fire_row_even, row + fire_row_odd};
    }
    const uint16_t* row = l.old + (r - fire_lane_stride - fire_old_first_row) * fire_row_stride;  // the lane after: lane k + 1
    return {row + fire_row_odd, row + fire_row_even + 1};
}

// Which of rows r0 .. r0 + 15 of lane k a pass stores: its own, and for
// lanes 1..63 the warm-up rows -5..-1 (the lane before's last, which it
// rewrites later), never rows before the image or past the last pixel.
constexpr int fire_store_first_row(int k) { return k == 0 ? 0 : fire_old_first_row; }
constexpr int fire_store_last_row(int k) { return fire_segment_length(k) - 1; }

// One pass (step 2): chains from l.guess, their values at rows -1 and 1007 into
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
