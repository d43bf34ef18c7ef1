// The fire: every frame each pixel from offset 5 to 63684, in increasing
// order and in place, becomes the cooled, rounded average of its right
// neighbour, its left neighbour (already rewritten in this pass) and the two
// pixels diagonally below.
//
// The step is one long chain (each pixel waits for its left neighbour), so a
// plain loop runs at the speed of one add and two dependent table loads per
// pixel. The fast paths break the chain without changing a byte: the line is
// cut into 64 segments that run side by side, each from a guessed start a few
// pixels early; as a neighbour's influence shrinks fourfold per pixel, the
// guess is almost always forgotten by the segment's first pixel. Afterwards
// every segment's start is checked against the true end of the one before it
// and put right where they differ (fire_lanes.h says how).
//
// Paths: `plain` (the two-table loop), `portable` (segments on the compiler's
// generic vectors) and `avx2` (segments in AVX2 registers, only where the
// processor has it). The path never changes a byte, only the speed. The
// program chooses it at start-up and passes it to prepare_fire_step.
#pragma once

#include <cstdint>

#include "fire_lanes.h"

struct FrameImage;
struct Tables;

constexpr uint32_t fire_first_offset = 5;
constexpr uint32_t fire_last_offset = 63684;

enum class FirePath : uint8_t { plain, portable, avx2 };
constexpr int fire_path_count = 3;

// Everything the step needs, prepared at start-up from the lookup tables,
// and the segment paths' working space (its contents never outlive a step).
struct FireStep {
    FirePath path;
    int cooling;  // 1 or 2
    // divide_table and cool_table merged: the new heat byte for a neighbour sum.
    alignas(64) uint8_t heat_of_sum[1024];
    // The two tables as they are, for the plain loop.
    int16_t divide_table[1025];
    int16_t cool_storage[258];  // cool_table[i] at cool_storage[i + 2]
    FireLanes lanes;
};

// Fills `step` for the tables and the cooling, to run by `path`. A path this
// processor cannot run, or a table the segment paths cannot reproduce with
// their arithmetic, gives the plain loop instead (step.path says which).
void prepare_fire_step(FireStep& step, const Tables& t, int cooling, FirePath path);

// The frame's fire step, by the step's path.
void propagate_fire(FrameImage& image, FireStep& step);

// The plain sequential loop through both tables, kept as the reference every
// faster path must match byte for byte.
void propagate_fire_reference(FrameImage& image, const Tables& t, int cooling);

// --- Choosing the path -----------------------------------------------------

const char* fire_path_name(FirePath path);
// False when the name is none of "plain", "portable", "avx2".
bool fire_path_from_name(const char* name, FirePath& path);
// Whether this processor can run the path (plain and portable: always).
bool fire_path_available(FirePath path);
// The fastest path this processor has.
FirePath fastest_fire_path();
