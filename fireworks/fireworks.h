// The fireworks demo: every key launches a ball, a rocket rising from the
// ground or a bomb dropping from above, that bursts into ten sparks; sparks
// that come down light the flame source line, and the fire rises only from
// there. Without keys a ball goes up by itself now and then. Esc ends it.
//
// Three pieces, each with its own state struct:
//   source_line.cpp  the flame source line under the picture (SourceLine)
//   particles.cpp    the 100-slot table of balls and sparks (ParticleTable)
//   fireworks.cpp    the launch step, start-up and the frame loop
#pragma once

#include <cstdint>

#include "fire.h"
#include "machine.h"
#include "demo.h"
#include "sprites.h"
#include "tables.h"

struct FrameImage;

constexpr int fireworks_cooling = 2;

// --- Flame source line -----------------------------------------------------

constexpr int source_line_last = 320;  // entries 0..320; 1..319 feed the seed row

struct SourceLine {
    // Heat along the ground, one entry per column. Entries 0 and 320 are
    // only ever read, as the outer neighbours of 1 and 319 (entry 0 is set
    // when a landing reaches column 0 and then keeps its value).
    int16_t source_line[source_line_last + 1];
    // Advanced once per copied column, 0..4 between steps; every fifth
    // column is visited. Also gates the automatic launches.
    int16_t column_counter;
};

// After the fire step: copy the line into the seed row, cool it by one on
// odd frames of the counter, and on every fifth column halve a burning entry
// (1 in 10) or flare up one next to a burning neighbour (1 in 40).
void feed_source_line(Machine& m, SourceLine& line, FrameImage& image, const Tables& t);

// A spark came down at x: entries round(x) .. round(x + 7) become 255, cut
// at 319 on the right and at 0 on the left.
void land_spark(SourceLine& line, float x);

// --- Particle system -------------------------------------------------------

constexpr int16_t kind_spark = 1;
constexpr int16_t kind_ball = 2;
constexpr int particle_slots = 100;
constexpr int16_t ball_life = 150;
constexpr int16_t spark_life = 50;

struct Particle {
    int16_t kind;    // 1 spark, 2 ball
    float x, y;      // frame-image pixels, y grows downward; the ground is at 200
    float dx, dy;    // step per frame
    int16_t bursts;  // 1 for balls: the flight ends below 190 and ends in a burst
    int16_t life;    // 0: the slot is free
};

struct ParticleTable {
    Particle launch_record;                  // kind 2, y 190, bursts 1; copied by every launch
    Particle particles[1 + particle_slots];  // slots 1..100
};

// Start-up: the record every launch starts from.
void set_launch_record(ParticleTable& table);

// A copy into the first free slot, with life 150 for a ball and 50 for
// anything else; dropped when all slots are live.
void spawn_particle(ParticleTable& table, const Particle& record);

// First thing in every frame: move every live particle, let balls age and
// burst, land sparks on the source line and stamp each one into the image.
void update_particles(ParticleTable& table, SourceLine& line, FrameImage& image, const Bitmaps& b,
                      const Tables& t);

// --- Frame loop ------------------------------------------------------------

// Right after the key poll: a key always launches a ball, and on frames
// where the column counter stands at 4 one chance in 25 launches one anyway.
void launch_ball(Machine& m, const KeyText& key, int16_t column_counter, ParticleTable& table);

// Everything the demo carries from frame to frame besides the image.
struct Fireworks {
    Tables tables;
    FireStep fire;
    Bitmaps bitmaps;
    ParticleTable particles;
    SourceLine source;
};

// Start-up up to the header, in the demo's order: launch record, tables,
// bitmaps, graphics mode, palette, header. Draws no random number.
void start_fireworks(Machine& m, FrameImage& image, Fireworks& fw);

// One frame up to the show. True when the key it read is Esc, which ends
// the run once this frame is shown and counted.
bool fireworks_frame(Machine& m, FrameImage& image, Fireworks& fw);

extern const Demo vespera4_demo;
