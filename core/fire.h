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
// and, where they differ, recomputed until it meets its own values again.
//
// Paths: `plain` (the two-table loop), `portable` (segments in plain C++) and
// `avx2` (segments in AVX2 registers, only where the processor has it). The
// path never changes a byte, only the speed. By default the fastest path the
// processor has is used; VESPERA_FIRE=plain|portable|avx2, read once at
// start-up, picks another one (for speed comparisons).
#pragma once

#include <cstdint>

struct FrameImage;
struct Tables;

constexpr uint32_t fire_first_offset = 5;
constexpr uint32_t fire_last_offset = 63684;

// Everything the step needs, prepared at start-up from the lookup tables.
struct FireStep {
    // divide_table and cool_table merged: the new heat byte for a neighbour sum.
    alignas(64) uint8_t heat_of_sum[1024];
    // The two tables as they are, for the plain loop.
    int16_t divide_table[1025];
    int16_t cool_storage[258];  // cool_table[i] at cool_storage[i + 2]
    int cooling;                // 1 or 2
};

void prepare_fire_step(FireStep& step, const Tables& t, int cooling);

// The frame's fire step, by the path in use. The fast paths share one
// scratch area: one fire step at a time in a program (it has one thread).
void propagate_fire(FrameImage& image, const FireStep& step);

// The plain sequential loop through both tables, kept as the reference every
// faster path must match byte for byte.
void propagate_fire_reference(FrameImage& image, const Tables& t, int cooling);

// --- Choosing the path -----------------------------------------------------

enum class FirePath : uint8_t { plain, portable, avx2 };
constexpr int fire_path_count = 3;

const char* fire_path_name(FirePath path);
// False when the name is none of "plain", "portable", "avx2".
bool fire_path_from_name(const char* name, FirePath& path);
// Whether this processor can run the path (plain and portable: always).
bool fire_path_available(FirePath path);
// The fastest path this processor has.
FirePath fastest_fire_path();

// The path propagate_fire uses now.
FirePath current_fire_path();
// Makes propagate_fire use `path`; false (and no change) if it is not available.
bool use_fire_path(FirePath path);

// One step by the given path, whatever the current one (tests, benchmarks).
// The path must be available.
void propagate_fire_by(FirePath path, FrameImage& image, const FireStep& step);
