#include "drift.h"

#include <cmath>

#include "fire.h"
#include "frame_image.h"
#include "machine.h"
#include "orbits.h"
#include "palette.h"
#include "sprites.h"
#include "tables.h"

static const char vespera2_data_list[] = VESPERA_ORBIT_DATA VESPERA_BALL_DATA;

const ProgramInfo vespera2_program = {"vespera2", vespera2_data_list, run_vespera2};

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
            if (std::floor(random_unit(m) * 5.0L) + 1 == 1) seed[q] = 255;
            if (std::floor(random_unit(m) * 5.0L) + 1 == 2) seed[q] = 0;
            s.seed_counter = 1;
        }
    }
}

void run_vespera2(Machine& m, RunFrame& rf) {
    std::unique_ptr<FrameImage> image = create_frame_image();
    std::unique_ptr<Tables> tables(new Tables{});
    build_trig_tables(*tables);
    build_divide_table(*tables);
    build_cool_table(*tables, -drift_cooling);
    FireStep fire;
    prepare_fire_step(fire, *tables, drift_cooling);

    Orbits orbits{};
    Bitmaps bitmaps{};
    load_orbits(m, orbits);
    load_ball_bitmap(m, bitmaps);

    enter_graphics_mode(m);
    set_ramp_palette(m);
    black_entry_zero_in_place(m);
    seed_initial(m, *image);
    set_frame_header(*image, 198);
    take_start_time(m, rf);

    DriftSeeding seeding{};
    for (;;) {
        begin_frame(m, rf);
        draw_orbits(*image, orbits, *tables, bitmaps);
        propagate_fire(*image, fire);
        seed_and_drift(m, *image, seeding);
        show_frame_image(m, *image, 0, 1);
        const bool last = count_frame(m, rf, *image);
        if (!key_is_empty(poll_key(m)) || last) break;
    }
    speed_report(m, rf);
}
