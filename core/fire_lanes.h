// The segment layout the fast fire paths share (fire.cpp, fire_portable.cpp,
// fire_avx2.cpp).
//
// The 63680 updated pixels are 64 segments of 995. Lane k owns the segment
// from offset fire_lane_start(k); it starts some pixels earlier (its warm-up)
// from the guess 0. A guess error shrinks to a quarter per step, so after the
// warm-up the lane almost always holds the true value; the rare lane that
// does not is put right by finish_fire_lanes.
//
// The lanes write into scratch.out, never into the image, because a lane
// reads the bytes up to 321 past its own pixels, which the next lane has
// already rewritten by then. The image keeps the old bytes until the end.
#pragma once

#include <cstdint>

struct FireStep;

constexpr int fire_lanes = 64;
constexpr int fire_segment_length = 995;
static_assert(fire_lanes * fire_segment_length == 63680, "the segments cover offsets 5..63684");

constexpr int32_t fire_lane_start(int k) { return 5 + k * fire_segment_length; }

// A path runs `warmup` steps before each segment, warmup + fire_segment_length
// in all, a whole number of its chunks, so that each lane's last chunk ends on
// its segment's last pixel. Lane 0 thus begins before the image: in its first
// chunk it reads a copy of offsets -warmup.. with zeros below 0 (its guess
// there is checked against byte 4 like any other lane's).
constexpr int fire_max_warmup = 32;
constexpr int fire_front_bytes = 384;  // what lane 0 reads in a first chunk of up to 32 steps
constexpr int fire_out_margin = 64;    // out[fire_out_margin + offset]

struct FireLaneScratch {
    alignas(64) uint8_t out[fire_out_margin + 65536];
    alignas(64) uint8_t front[fire_front_bytes];
    uint8_t warm[fire_lanes];  // each lane's value at the pixel before its segment
};

// One scratch for the program's one fire thread: its contents never outlive a step.
extern FireLaneScratch fire_lane_scratch;

// front[q] = image byte at offset 5 - warmup + q (lane 0's first step), 0 below
// offset 0; warmup is 5 to fire_max_warmup.
void fill_fire_front(const uint8_t* image, uint8_t* front, int warmup);

// Checks every segment's start against the true end of the one before it,
// recomputes from there where they differ until the lane's own values agree
// again, and copies offsets 5..63684 into the image.
void finish_fire_lanes(uint8_t* image, FireLaneScratch& scratch, const FireStep& step);

// The new heat for u = (neighbour sum) + 1, as the tables give it: the sum / 4
// rounded with halves to even, less the cooling, not below 0. Bit 2 of u is
// the parity of the rounded-down quarter whenever the remainder is 0..2, and
// a remainder of 3 rounds up either way.
inline uint16_t fire_heat(uint16_t u, uint16_t cooling) {
    const uint16_t a = uint16_t((u + ((u >> 2) & 1)) >> 2);
    return a > cooling ? uint16_t(a - cooling) : 0;
}

void propagate_fire_portable(uint8_t* image, const FireStep& step);
#if defined(__x86_64__) || defined(__i386__)
#define VESPERA_FIRE_AVX2 1
void propagate_fire_avx2(uint8_t* image, const FireStep& step);
#endif
