/*
 * Fills the caller's OrbitFire before switching the screen, so a refused orbit table fails ahead
 * of graphics mode.
 */
#include "orbit_fire.h"

#include "frame_image.h"
#include "machine.h"
#include "palette.h"

void start_orbit_fire(Machine& m, FrameImage& image, OrbitFire& s, int cooling,
                      void (*set_palette)(Machine&), uint16_t row_count) {
    build_trig_tables(s.tables);
    build_divide_table(s.tables);
    build_cool_table(s.tables, -cooling);
    prepare_fire_step(s.fire, s.tables, cooling, m.fire_path);

    // Both consume the one data list in sequence, so their order must match it.
    load_orbits(m, s.orbits);
    load_ball_bitmap(m, s.bitmaps);

    enter_graphics_mode(m);
    set_palette(m);
    black_entry_zero_in_place(m);
    seed_initial(m, image);
    set_frame_header(image, row_count);
}
