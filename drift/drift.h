// The drift demo: a fire with three orbiting balls whose hidden seed row
// shifts one pixel to the left in five frames out of nine.
#pragma once

#include <cstdint>

#include "demo.h"
#include "orbit_fire.h"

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

struct Drift {
    OrbitFire fire;
    DriftSeeding seeding;
};

void start_drift(Machine& m, FrameImage& image, Drift& d);
// One frame: the balls, the fire step, the seed row and its drift.
bool drift_frame(Machine& m, FrameImage& image, Drift& d);

extern const Demo vespera2_demo;
