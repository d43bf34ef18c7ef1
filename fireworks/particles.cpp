// Balls and sparks in one fixed table of 100 slots. Every real expression is
// evaluated in the extended Real (real.h) and rounded to float only where it
// is stored into a field, so the paths match to the last bit.
#include "fireworks.h"
#include "frame_image.h"

// Constants as the program stores them: singles, the gravities widened to
// double from their single values.
constexpr float drag_divisor = 200.0f;
constexpr double spark_gravity = double(0.02f);  // 0.019999999552965164
constexpr double ball_gravity = double(0.01f);   // 0.009999999776482582
constexpr float ground_line = 200.0f;
constexpr float ball_floor = 190.0f;
constexpr float burst_offset = 8.0f;

void set_launch_record(ParticleTable& table) {
    table.launch_record = Particle{};
    table.launch_record.kind = kind_ball;
    table.launch_record.y = 190.0f;
    table.launch_record.bursts = 1;
}

void spawn_particle(ParticleTable& table, const Particle& record) {
    for (int i = 1; i <= particle_slots; ++i) {
        Particle& slot = table.particles[i];
        if (slot.life != 0) continue;
        slot = record;
        slot.life = record.kind == kind_ball ? ball_life : spark_life;
        return;
    }
    // All slots live: the particle is dropped.
}

static Real sign_of(float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

void update_particles(ParticleTable& table, SourceLine& line, FrameImage& image, const Bitmaps& b,
                      const Tables& t) {
    // Every burst of this pass starts from the same spark record.
    Particle spark{};
    spark.kind = kind_spark;

    for (int i = 1; i <= particle_slots; ++i) {
        // A slot filled by a burst earlier in this pass counts as live here.
        Particle& p = table.particles[i];
        if (p.life == 0) continue;

        // Move with the old steps.
        p.x = float(Real(p.x) + p.dx);
        p.y = float(Real(p.y) + p.dy);

        // Drag: sign(dx) / 200 off dx. Near 0 it overshoots and dx flips round
        // 0 in steps of at most 0.005; a dx of exactly 0 stays 0.
        p.dx = float(Real(p.dx) - sign_of(p.dx) / Real(drag_divisor));

        const double gravity = p.kind == kind_spark ? spark_gravity : ball_gravity;
        p.dy = float(Real(p.dy) + gravity);

        if (gravity == ball_gravity) {
            --p.life;
        } else if (p.y > ground_line) {
            p.life = 0;
            land_spark(line, p.x);
        }

        if (p.y > ball_floor && p.bursts != 0) p.life = 0;

        if (p.bursts == 1 && p.life == 0) {
            // Ten sparks at 36, 72, ... 360 degrees from the ball's new place.
            // Slot i is free now, so with every slot below it busy the first
            // spark takes this very slot and is drawn below in the ball's stead.
            spark.x = float(Real(p.x) + burst_offset);
            spark.y = p.y;
            for (int angle = 36; angle <= 360; angle += 36) {
                spark.dx = float(t.cosine_table[angle]);
                spark.dy = float(t.sine_table[angle]);
                spawn_particle(table, spark);
            }
        }

        // Drawn even in the frame it lands or bursts in; whatever slot i holds now.
        stamp_sprite(image, b, p.kind, round_checked(p.x), round_checked(p.y));
    }
}
