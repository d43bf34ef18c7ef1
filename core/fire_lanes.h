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

// One row of `old`, as 16-bit words, the lanes in four classes by k mod 4:
// lane 4j + c is word j of class c's sixteen, which start at word
// fire_class_word[c]. Words, because every byte is read three times (as the
// right, below-left and below-right neighbour) and is widened only once, by
// the transpose; in classes, because then the transpose's last step, bytes
// into words, is the split of each word into its two bytes, and a block of
// 16 rows needs three rounds of interleaving instead of four. The lanes one
// further on (k + 1) or one before are again whole runs of words: the next
// class, or the first class one word further on (lane 64 at word 32), or the
// last class one word back (lane -1 at word 47).
constexpr int fire_row_stride = 80;
constexpr int fire_classes = 4;
constexpr int fire_class_lanes = fire_lanes / fire_classes;
constexpr int fire_class_word[fire_classes] = {16, 0, 64, 48};  // 32-byte aligned, like the row
constexpr int fire_lane_word(int k) { return fire_class_word[k & 3] + (k >> 2); }
static_assert(fire_lane_word(-1) == 47 && fire_lane_word(fire_lanes) == 32, "lanes -1 and 64 in words of their own");
// Lane k's place in the arrays of one byte per lane (guess, warm, end):
// class by class, in the order of the words.
constexpr int fire_class_index(int k) { return fire_class_lanes * (k & 3) + (k >> 2); }

struct FireLanes {
    alignas(64) uint16_t old[fire_old_rows * fire_row_stride];
    alignas(64) uint8_t rows[fire_chunk][fire_lanes];  // a chunk's results (AVX2: as row pairs, fire_avx2.cpp)
    // One byte per lane, at fire_class_index(k):
    alignas(64) uint8_t guess[fire_lanes];      // each lane's start
    alignas(64) uint8_t warm[fire_lanes];       // each lane's value at row -1
    alignas(64) uint8_t end[fire_lanes];        // ... and at row 1007, the end of lanes 0..62
    alignas(64) uint8_t warm_high[fire_lanes];  // the same from the guess 255
    alignas(64) uint8_t end_high[fire_lanes];
    // The AVX2 chain: heat = (sum >> 2) less heat_less[sum & 15], not below 0.
    alignas(16) uint8_t heat_less[16];
};

// Row r of the old image, r from -fire_warmup + 1 to fire_last_row + 321,
// as the lanes see it: for rows past a lane's own, the lane after's, for
// rows before them, the lane before's.
struct FireOldRow {
    const uint16_t* row;
    int shift;  // -1, 0 or 1: the lane whose bytes lane k finds
    uint8_t lane(int k) const { return uint8_t(row[fire_lane_word(k + shift)]); }
    // The sixteen words lanes c, c + 4, .., c + 60 find.
    const uint16_t* lanes(int c) const { return row + fire_lane_word(c + shift); }
};

inline FireOldRow fire_old_row(const FireLanes& l, int r) {
    if (r < fire_old_first_row) return {l.old + (r + fire_lane_stride - fire_old_first_row) * fire_row_stride, -1};
    if (r <= fire_last_row) return {l.old + (r - fire_old_first_row) * fire_row_stride, 0};
    return {l.old + (r - fire_lane_stride - fire_old_first_row) * fire_row_stride, 1};
}

// Where a chain row r finds an old neighbour row r + d (d = 1, 319, 321):
// in its own lane's rows, in the lane before's (r + d < -5) or in the lane
// after's (r + d > 1018), as fire_old_row has it. Between the few rows where
// one of them changes, all three are fixed distances from one pointer that
// moves on by a row each row, q = l.old + (r + fire_warmup) rows.
// (The fast paths unroll their rows on these.)
enum NeighbourLane { own_lane, lane_before, lane_after };

constexpr long neighbour_words(int d, NeighbourLane lane, int c) {
    const int rows = d - fire_warmup - fire_old_first_row +
                     (lane == lane_before ? fire_lane_stride : lane == lane_after ? -fire_lane_stride : 0);
    return long(rows) * fire_row_stride + fire_lane_word(c + (lane == lane_before ? -1 : lane == lane_after ? 1 : 0));
}

constexpr NeighbourLane neighbour_lane(int r, int d) {
    return r + d < fire_old_first_row ? lane_before : r + d > fire_last_row ? lane_after : own_lane;
}

// Chunks whose rows all find their neighbours alike, and the others.
enum ChunkRows { mixed_rows, own_rows, below_after_rows };

// The row before the segments and the last row of lanes 0..62, where a pass
// takes each lane's value.
constexpr int fire_warm_row = -1, fire_end_row = fire_lane_stride - 1;

constexpr bool chunk_takes_values(int r0) {
    const int r1 = r0 + fire_chunk - 1;
    return (r0 <= fire_warm_row && fire_warm_row <= r1) || (r0 <= fire_end_row && fire_end_row <= r1);
}

constexpr ChunkRows chunk_rows(int r0) {
    const int r1 = r0 + fire_chunk - 1;
    if (neighbour_lane(r0, 1) == own_lane && neighbour_lane(r1, 321) == own_lane) return own_rows;
    if (neighbour_lane(r0, 319) == lane_after && neighbour_lane(r1, 1) == own_lane) return below_after_rows;
    return mixed_rows;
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
