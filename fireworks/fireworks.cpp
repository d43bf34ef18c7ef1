// vespera4: start-up, the launch step and the frame loop.
#include "fireworks.h"

#include <cmath>

#include "fire.h"
#include "frame_image.h"
#include "palette.h"

static const char vespera4_data_list[] = VESPERA_BALL_DATA VESPERA_SPARK_DATA;

// Launch constants, singles as stored.
constexpr int16_t auto_launch_gate = 4;  // column_counter on frame 2 of every five
constexpr float launch_width = 220.0f;   // x from 60 up to 280
constexpr float launch_left = 60.0f;
constexpr float middle = 160.0f;
constexpr float bomb_start_y = -20.0f;

void launch_ball(Machine& m, const KeyText& key, int16_t column_counter, ParticleTable& table) {
    const bool pressed = !key_is_empty(key);
    if (!pressed && column_counter != auto_launch_gate) return;  // no draw at all

    // Drawn on a key press too, where it cannot change the outcome.
    const int r1 = random_below(m, 25);  // floor(25 r)
    if (!pressed && r1 + 1 != 2) return;

    const bool rocket = random_below(m, 2) + 1 == 1;  // floor(2 r)

    Particle ball = table.launch_record;  // a rocket keeps its y of 190
    if (!rocket) ball.y = bomb_start_y;
    const Real r3 = random_unit(m);
    ball.x = float(r3 * launch_width + launch_left);
    // Every ball heads for the middle; the test sees the stored single.
    ball.dx = ball.x > middle ? -1.0f : 1.0f;
    const Real r4 = random_unit(m);
    // Rounded to single a draw just below 1 reaches -2.0 or 4.0 itself.
    ball.dy = rocket ? float(r4 * -1 + -1) : float(r4 * 2 + 2);
    spawn_particle(table, ball);
}

void start_fireworks(Machine& m, FrameImage& image, Fireworks& fw) {
    set_launch_record(fw.particles);
    build_trig_tables(fw.tables);
    build_divide_table(fw.tables);
    build_cool_table(fw.tables, -fireworks_cooling);
    prepare_fire_step(fw.fire, fw.tables, fireworks_cooling, m.fire_path);

    load_ball_bitmap(m, fw.bitmaps);
    load_spark_bitmap(m, fw.bitmaps);

    enter_graphics_mode(m);
    set_ramp_palette(m);
    write_dac(m, 0, 0, 0, 0);
    set_frame_header(image, 198);
}

bool fireworks_frame(Machine& m, FrameImage& image, Fireworks& fw) {
    update_particles(fw.particles, fw.source, image, fw.bitmaps, fw.tables);
    // The key is read once, here, and tested for Esc only after the frame is shown.
    const KeyText key = poll_key(m);
    launch_ball(m, key, fw.source.column_counter, fw.particles);
    propagate_fire(image, fw.fire);
    feed_source_line(m, fw.source, image, fw.tables);
    return key_is_esc(key);
}

using FireworksSteps = DemoSteps<Fireworks, start_fireworks, fireworks_frame>;
const Demo vespera4_demo = {"vespera4", vespera4_data_list, sizeof(Fireworks),
                            FireworksSteps::start, FireworksSteps::frame, 0, 1, false};
