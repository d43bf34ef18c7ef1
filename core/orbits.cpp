#include "orbits.h"

#include "frame_image.h"
#include "machine.h"
#include "sprites.h"
#include "tables.h"

void load_orbits(Machine& m, Orbits& orbits) {
    orbits.orbit_count = next_data_value(m);
    // The records have room for three orbits and the angles index the degree
    // tables, so a table outside that is refused here rather than overrunning.
    if (orbits.orbit_count < 0 || orbits.orbit_count > max_orbits) fatal_error("Subscript out of range");
    for (int i = 1; i <= orbits.orbit_count; ++i) {
        Orbit& o = orbits.orbit[i];
        o.radius = next_data_value(m);
        o.step = next_data_value(m);
        o.angle = next_data_value(m);
        if (o.angle < 0 || o.angle > 359 || o.step <= -360) fatal_error("Subscript out of range");
    }
}

Anchor orbit_anchor(const Orbit& o, const Tables& t) {
    const Real x = Real(t.cosine_table[o.angle]) * o.radius + 160.0;
    const Real y = Real(t.sine_table[o.angle]) * o.radius + 100.0;
    return Anchor{round_checked(x), round_checked(y)};
}

void draw_orbits(FrameImage& image, Orbits& orbits, const Tables& t, const Bitmaps& b) {
    for (int i = 1; i <= orbits.orbit_count; ++i) {
        Orbit& o = orbits.orbit[i];
        o.angle = int16_t((o.angle + o.step + 360) % 360);  // advanced before it is used
        const Anchor a = orbit_anchor(o, t);
        stamp_ball(image, b, a.x, a.y);
    }
}
