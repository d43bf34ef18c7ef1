// The drift demo: a fire with three orbiting balls whose hidden seed row
// shifts one pixel to the left in five frames out of nine.
#pragma once

#include <cstdint>

#include "run_frame.h"

struct Machine;
struct FrameImage;

constexpr int drift_cooling = 1;

// The seed row counter, carried from frame to frame.
struct DriftSeeding {
    int16_t seed_counter;
};

// After the fire step: shift the seed row left when the frame drifts, and
// seed every ninth column hot or cold.
void seed_and_drift(Machine& m, FrameImage& image, DriftSeeding& seeding);

void run_vespera2(Machine& m, RunFrame& rf);
extern const ProgramInfo vespera2_program;
