// What the banner and drift demos have in common: a fire over the whole
// width, fed by a seed row, with three balls circling through it.
#pragma once

#include <cstdint>

#include "fire.h"
#include "orbits.h"
#include "sprites.h"
#include "tables.h"

struct Machine;
struct FrameImage;

struct OrbitFire {
    Tables tables;
    FireStep fire;
    Orbits orbits;
    Bitmaps bitmaps;
};

// The shared start-up: the tables, the orbit table and the ball bitmap from
// the data list, the graphics mode, the palette (`set_palette`, then entry 0
// black), the first seed row, and the image header with `row_count` rows.
void start_orbit_fire(Machine& m, FrameImage& image, OrbitFire& fire, int cooling,
                      void (*set_palette)(Machine&), uint16_t row_count);
