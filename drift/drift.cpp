#include "drift.h"

#include <cmath>

#include "frame_image.h"
#include "machine.h"
#include "palette.h"

static const char vespera2_data_list[] = VESPERA_ORBIT_DATA VESPERA_BALL_DATA;

void seed_and_drift(Machine& m, FrameImage& image, DriftSeeding& s) {
    uint8_t* seed = image.bytes + seed_row_offset;
    const bool drift = s.seed_counter & 1;
    // The shift copies position 0 to 319 first and then moves every byte one
    // place left, so the old byte at 319 is lost and the one from 0 ends at
    // both 318 and 319.
    if (drift) seed[319] = seed[0];
    for (int c = 1; c <= 319; ++c) {
        const int q = c - 1;
        if (drift) seed[q] = seed[q + 1];
        if (++s.seed_counter == 10) {
            if (random_below(m, 5) + 1 == 1) seed[q] = 255;
            if (random_below(m, 5) + 1 == 2) seed[q] = 0;
            s.seed_counter = 1;
        }
    }
}

void start_drift(Machine& m, FrameImage& image, Drift& d) {
    start_orbit_fire(m, image, d.fire, drift_cooling, set_ramp_palette, 198);
}

bool drift_frame(Machine& m, FrameImage& image, Drift& d) {
    draw_orbits(image, d.fire.orbits, d.fire.tables, d.fire.bitmaps);
    propagate_fire(image, d.fire.fire);
    seed_and_drift(m, image, d.seeding);
    return false;
}

using DriftSteps = DemoSteps<Drift, start_drift, drift_frame>;
const Demo vespera2_demo = {"vespera2", vespera2_data_list, sizeof(Drift),
                            DriftSteps::start, DriftSteps::frame, 0, 1, true};
