// The fire: every frame each pixel from offset 5 to 63684, in increasing
// order and in place, becomes the cooled, rounded average of its right
// neighbour, its left neighbour (already rewritten in this pass) and the two
// pixels diagonally below.
#pragma once

#include <cstdint>

struct FrameImage;
struct Tables;

constexpr uint32_t fire_first_offset = 5;
constexpr uint32_t fire_last_offset = 63684;

// divide_table and cool_table merged: the new heat byte for a neighbour sum.
struct FireStep {
    alignas(64) uint8_t heat_of_sum[1024];
    int cooling;
};

void prepare_fire_step(FireStep& step, const Tables& t, int cooling);

// The frame's fire step.
void propagate_fire(FrameImage& image, const FireStep& step);

// The plain sequential loop through both tables, kept as the reference every
// faster path must match byte for byte.
void propagate_fire_reference(FrameImage& image, const Tables& t, int cooling);
