// Three balls circling the middle of the picture, each on its own radius and
// angular step, stamped into the frame image every frame.
#pragma once

#include <cstdint>

struct Machine;
struct FrameImage;
struct Tables;
struct Bitmaps;

constexpr int max_orbits = 3;

struct Orbit {
    int16_t radius;
    int16_t step;   // degrees per frame
    int16_t angle;  // degrees, 0..359
};

struct Orbits {
    int16_t orbit_count;
    Orbit orbit[1 + max_orbits];  // orbits 1..orbit_count
};

// The orbit table line of the built-in data list: count, then radius, step
// and start angle of each orbit.
#define VESPERA_ORBIT_DATA "3,40,3,350,60,-4,180,80,5,45\n"

// Reads the table; a table that would overflow the records or index outside
// the degree tables is refused with a fatal error.
void load_orbits(Machine& m, Orbits& orbits);

// Advances every angle, then stamps each ball at its new anchor.
void draw_orbits(FrameImage& image, Orbits& orbits, const Tables& t, const Bitmaps& b);

struct Anchor {
    int16_t x, y;
};
Anchor orbit_anchor(const Orbit& orbit, const Tables& t);
