// vespera4 piece by piece: the flame source line, the particle table, the
// launch step and the frame loop, each on fresh state.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fireworks.h"
#include "frame_image.h"
#include "host/hosts.h"
#include "machine.h"
#include "options.h"
#include "run_frame.h"
#include "sprites.h"

namespace {

// The random generator run backwards, so that a test can choose the next draw.
constexpr uint32_t lcg_multiplier = 16598013u, lcg_increment = 12820163u, lcg_mask = 0xFFFFFFu;

// The multiplier is odd, so it has an inverse. It also serves as its own first guess, because an
// odd number squared is 1 mod 8, which makes 3 bits right. Each round doubles that to 6, 12, 24,
// 48, so five rounds more than cover 32 bits.
uint32_t lcg_previous(uint32_t state) {
    uint32_t inverse = lcg_multiplier;  // Newton's iteration for the inverse mod 2^32
    for (int i = 0; i < 5; ++i) inverse *= 2 - lcg_multiplier * inverse;
    // The subtraction may wrap below zero. That is harmless: 2^24 divides 2^32, so the low 24 bits
    // kept by the mask are still right.
    return ((state - lcg_increment) * inverse) & lcg_mask;
}

// The state to set so that the n-th draw from it (1 = the next) leaves
// `state` behind, i.e. returns state / 2^24.
uint32_t state_drawing(uint32_t state, int n = 1) {
    for (int i = 0; i < n; ++i) state = lcg_previous(state);
    return state;
}

// Counts generator steps from one state to the other, 0 if they are equal. The search stops after
// 100000 steps and returns UINT32_MAX, so a state that was never reached fails a comparison such
// as 4u instead of looping on.
uint32_t draws_between(uint32_t from, uint32_t to) {
    for (uint32_t n = 0; n < 100000; ++n, from = (from * lcg_multiplier + lcg_increment) & lcg_mask)
        if (from == to) return n;
    return UINT32_MAX;
}

// A ball gets its one burst here and other kinds get none. A life of 0 would make the slot count
// as free.
Particle make_particle(int16_t kind, float x, float y, float dx, float dy, int16_t life) {
    Particle p{};
    p.kind = kind;
    p.x = x, p.y = y, p.dx = dx, p.dy = dy;
    p.bursts = kind == kind_ball ? 1 : 0;
    p.life = life;
    return p;
}

// Slots are numbered from 1 and a slot is in use while its life is not 0, whatever its other
// fields still hold. Tests therefore free a slot by clearing life alone.
int live_slots(const ParticleTable& t) {
    int n = 0;
    for (int i = 1; i <= particle_slots; ++i) n += t.particles[i].life != 0;
    return n;
}

// A machine after the demo's start-up, with its image and state.
struct FireworksTest : ::testing::Test {
    // machine_init is given the addresses of host and console. Members are destroyed in reverse
    // order, so declaring these two before the machine keeps them alive until it is gone.
    HeadlessHost host;
    Console console;
    std::string text;
    std::unique_ptr<Machine> m{new Machine};
    std::unique_ptr<FrameImage> image{new FrameImage{}};
    std::unique_ptr<Fireworks> fw{new Fireworks{}};

    void SetUp() override {
        // The clock stands still at 12:30 in hundredths of a second, so the start-up sees the same
        // time in each test.
        console.clock = [] { return 4500000; };
        console.text_sink = &text;
        machine_init(*m, "vespera4", vespera4_demo.data_list, &host, &console);
        start_fireworks(*m, *image, *fw);
    }

    ParticleTable& table() { return fw->particles; }
    Particle& slot(int i) { return fw->particles.particles[i]; }
    // One particle pass by itself, with no launch and no feed step, so a test sees just what
    // moving, landing and bursting do.
    void update() { update_particles(fw->particles, fw->source, *image, fw->bitmaps, fw->tables); }
};

// --- Start-up --------------------------------------------------------------

TEST_F(FireworksTest, StartUpLeavesEverythingColdAndDrawsNothing) {
    // Later tests rely on this start value: they compare against 327680 to show that no draw was
    // taken, or count the draws from it.
    EXPECT_EQ(m->random_state, 327680u);
    // 2560 bits are 320 pixels of 8 bits each.
    EXPECT_EQ(frame_width_bits(*image), 2560);
    EXPECT_EQ(frame_row_count(*image), 198);
    // Bytes 0 to 3 are left out of the black check, here and in the later image comparisons.
    for (uint32_t i = 4; i < frame_image_size; ++i) ASSERT_EQ(image->bytes[i], 0) << i;
    EXPECT_EQ(live_slots(table()), 0);
    const Particle& r = table().launch_record;
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.y, 190.0f);
    EXPECT_EQ(r.bursts, 1);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.dx, 0.0f);
    EXPECT_EQ(r.dy, 0.0f);
    EXPECT_EQ(r.life, 0);
    // Palette entry 0 black, the ramps above it.
    const uint8_t expect[][4] = {{0, 0, 0, 0}, {3, 1, 0, 0}, {85, 62, 0, 0}, {86, 63, 0, 0}, {255, 63, 63, 62}};
    // The first number of a row is the palette entry, the other three its colour parts. The cast
    // to int makes a failure print the entry as a number, not as a character.
    for (const auto& e : expect)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m->dac.rgb[e[0]][c], e[1 + c]) << int(e[0]);
    // The table must accept negative indices: -2, which is a heat of 0 less the cooling of 2
    // checked below, has to give 0.
    EXPECT_EQ(cool_table(fw->tables, -2), 0);
    EXPECT_EQ(fw->fire.cooling, 2);
}

// --- Flame source line -----------------------------------------------------

struct GuardedLine {
    int16_t guard_before[8];  // a span reaching left of entry 0 must not touch these
    SourceLine line;
};

// An empty span is written with first above last (1, 0), so the comparison in the loop is false
// for each entry and all of them must stay 0.
struct SpanCase {
    float x;
    int first, last;  // entries set to 255; first > last: none
};

TEST(LandSpark, SetsTheRoundedSpanCutToTheLine) {
    // Both ends are rounded by themselves, halves to even, and then cut to 0..319, so the span is
    // not always 8 long. 100.5 gives 100 and 107.5 -> 108, nine entries; 101.5 gives 102 and 108.5
    // -> 108, seven. At -7.5 the right end -0.5 rounds to 0 and still sets entry 0, while at -8.5
    // it rounds to -2 and nothing is set.
    const SpanCase cases[] = {
        {100.0f, 100, 107}, {315.2f, 315, 319}, {330.0f, 1, 0},  {100.5f, 100, 108},
        {101.5f, 102, 108}, {312.5f, 312, 319}, {-3.0f, 0, 4},   {-10.0f, 1, 0},
        {0.4f, 0, 7},       {-7.5f, 0, 0},      {-8.5f, 1, 0},   {319.4f, 319, 319},
    };
    for (const SpanCase& c : cases) {
        GuardedLine g{};
        land_spark(g.line, c.x);
        for (int k = 0; k <= source_line_last; ++k)
            ASSERT_EQ(g.line.source_line[k], k >= c.first && k <= c.last ? 255 : 0) << "x " << c.x << " k " << k;
        for (int16_t v : g.guard_before) ASSERT_EQ(v, 0) << "x " << c.x;
        // A landing must leave the feed step's cycle position alone.
        EXPECT_EQ(g.line.column_counter, 0);
    }
}

// The feed step modelled from its cycle table: the visited columns of each
// frame, the decrement on frames 3 and 5, one draw per visit.
TEST_F(FireworksTest, FiveFrameCycleVisitsEachColumnOnceAndCoolsOnOddCounter) {
    // The counter starts at 0, wraps to 4 and then counts down. The first column visited is 5
    // minus the counter: counter 0 visits 5, 10, ... 315 (63 columns), and the other four visit 64
    // each, together the 319 columns.
    const int expect_counter[5] = {0, 4, 3, 2, 1};
    const int first_visit[5] = {5, 1, 2, 3, 4};
    const bool cools[5] = {false, false, true, false, true};

    SourceLine& line = fw->source;
    // Values run from 60 to 249. None is 0, so a halving shows, and none is 255, so an ignition
    // shows too.
    for (int c = 0; c <= source_line_last; ++c) line.source_line[c] = int16_t(60 + c % 190);
    // The model looks at model[c + 1] up to column 319, so the line needs an entry beyond the last
    // visited column.
    line.source_line[source_line_last] = 0;
    int visits_that_changed = 0;

    for (int frame = 1; frame <= 10; ++frame) {
        const int k = (frame - 1) % 5;
        ASSERT_EQ(line.column_counter, expect_counter[k]) << frame;
        // A different mark for each frame, 201 to 210, so that a copy made in an earlier frame
        // can't pass for this one's.
        image->bytes[seed_row_offset] = uint8_t(200 + frame);  // as if the previous frame wrote it
        const uint8_t last_byte_before = image->bytes[pixel_offset(0, 200)];

        int16_t model[source_line_last + 1];
        std::memcpy(model, line.source_line, sizeof model);
        uint32_t state = m->random_state;
        // The order inside this loop matters. Each column is cooled before its own draw is
        // applied, and when column c looks at its neighbours, c - 1 is already finished for this
        // frame while c + 1 has not been cooled yet.
        for (int c = 1; c <= 319; ++c) {
            if (cools[k] && model[c] > 0) --model[c];
            if (c % 5 != first_visit[k] % 5) continue;
            // The draw is taken even where it changes nothing. Skipping it for cold columns would
            // shift the random sequence for everything after.
            state = (state * lcg_multiplier + lcg_increment) & lcg_mask;
            const double r = state / 16777216.0;
            const int16_t before = model[c];
            // The two ranges overlap. With 100 in the column, r = 0.07 halves it to 50; r = 0.03
            // also halves it, but then sets it to 255 if a neighbour burns. The halving tests the
            // column itself, the ignition just its neighbours, so a cold column can catch fire.
            if (r < 0.1 && model[c] != 0) model[c] = int16_t(model[c] / 2);
            if (r >= 0.025 && r < 0.05 && (model[c - 1] != 0 || model[c + 1] != 0)) model[c] = 255;
            visits_that_changed += model[c] != before;
        }

        int16_t shown[source_line_last + 1];
        // Saved before the call, because the step changes the line after showing it.
        std::memcpy(shown, line.source_line, sizeof shown);
        feed_source_line(*m, line, *image, fw->tables);

        EXPECT_EQ(m->random_state, state) << "one draw per visited column, frame " << frame;
        for (int c = 0; c <= source_line_last; ++c) ASSERT_EQ(line.source_line[c], model[c]) << frame << " " << c;
        // The image shows the line as it was before the step.
        for (int c = 1; c <= 319; ++c) ASSERT_EQ(image->bytes[pixel_offset(c, 199)], shown[c]) << frame << " " << c;
        // The wrap copy takes the byte from before the step.
        EXPECT_EQ(image->bytes[pixel_offset(0, 200)], cools[k] ? 200 + frame : last_byte_before) << frame;
    }
    EXPECT_GT(visits_that_changed, 0);  // the draws did reach the line
    EXPECT_EQ(fw->source.source_line[0], 60);  // never lowered
}

// Halving skips a 0 and ignition needs a burning neighbour, so fire can't start from nothing. The
// 500 frames are 100 full cycles, 31900 draws.
TEST_F(FireworksTest, ColdLineStaysColdWhateverTheDraws) {
    for (int frame = 1; frame <= 500; ++frame) feed_source_line(*m, fw->source, *image, fw->tables);
    for (int c = 0; c <= source_line_last; ++c) ASSERT_EQ(fw->source.source_line[c], 0);
    for (int q = 0; q < seed_row_length; ++q) ASSERT_EQ(image->bytes[seed_row_offset + q], 0);
}

// Counter 3 visits columns 2, 7, ... 102, so 99, 100 and 101 meet the decrement but no draw, and
// their results are certain. Column 102 may change by its draw and is not checked.
TEST_F(FireworksTest, DecrementOnCoolingFrameTakesOneToZeroAndLeavesZero) {
    fw->source.column_counter = 3;  // parity 1
    fw->source.source_line[100] = 1;
    fw->source.source_line[101] = 255;
    feed_source_line(*m, fw->source, *image, fw->tables);
    EXPECT_EQ(fw->source.source_line[99], 0);
    EXPECT_EQ(fw->source.source_line[100], 0);
    // Column 102 is visited on this frame; 101 is not.
    EXPECT_EQ(fw->source.source_line[101], 254);
}

// --- Particle table --------------------------------------------------------

TEST_F(FireworksTest, SpawnTakesFirstFreeSlotAndSetsLifeByKind) {
    // Slots 1 and 3 are taken, so the first spawn must fill the gap at 2 and the second must step
    // over 3 to slot 4.
    slot(1) = make_particle(kind_spark, 0, 0, 0, 0, 50);
    slot(3) = make_particle(kind_spark, 0, 0, 0, 0, 50);
    // The life of 9 given here must be replaced by the 150 of a ball, as the 3 below is by 50.
    Particle ball = make_particle(kind_ball, 5, 6, 7, 8, 9);
    spawn_particle(table(), ball);
    EXPECT_EQ(slot(2).kind, kind_ball);
    EXPECT_EQ(slot(2).x, 5.0f);
    EXPECT_EQ(slot(2).dy, 8.0f);
    EXPECT_EQ(slot(2).life, 150);
    Particle other = make_particle(0, 1, 1, 0, 0, 3);  // any kind but 2 lives 50
    spawn_particle(table(), other);
    EXPECT_EQ(slot(4).life, 50);
}

TEST_F(FireworksTest, FullTableDropsALaunch) {
    for (int i = 1; i <= particle_slots; ++i) slot(i) = make_particle(kind_spark, float(i), 3, 0, 0, 50);
    // The comparison covers the whole table with its launch record, so a dropped launch may not
    // leave its values there either.
    const ParticleTable before = table();
    launch_ball(*m, KeyText{1, {'a', 0}}, 0, table());
    EXPECT_EQ(std::memcmp(&before, &table(), sizeof before), 0);
    EXPECT_EQ(draws_between(327680, m->random_state), 4u);  // the draws are still taken
}

TEST_F(FireworksTest, BurstIntoThreeFreeSlotsGivesFirstThreeAngles) {
    // Busy sparks off the drawing window, far above the ground.
    for (int i = 1; i <= particle_slots; ++i) slot(i) = make_particle(kind_spark, -500, -500, 0, 0, 50);
    // The burst frees this slot before the sparks are placed, so the first spark lands in slot 50,
    // the next in 70 and 90, and the other seven are dropped.
    slot(50) = make_particle(kind_ball, 100, 80, 0, 0, 1);  // its life runs out now
    slot(70).life = 0;
    slot(90).life = 0;
    update();

    const int expect_slot[3] = {50, 70, 90};
    // Sparks leave at multiples of 36 degrees, ten to the full circle.
    const int expect_angle[3] = {36, 72, 108};
    for (int j = 0; j < 3; ++j) {
        const Particle& s = slot(expect_slot[j]);
        const float dx = float(fw->tables.cosine_table[expect_angle[j]]);
        const float dy = float(fw->tables.sine_table[expect_angle[j]]);
        EXPECT_EQ(s.kind, kind_spark) << j;
        EXPECT_EQ(s.bursts, 0) << j;
        EXPECT_EQ(s.life, 50) << j;
        // None of the three cosines is 0, so two signs are enough here. The sum is formed in long
        // double and rounded to float once, as the exact comparisons below require.
        const long double drag = (dx > 0 ? 1.0L : -1.0L) / 200;
        EXPECT_EQ(s.dx, j == 0 ? dx : float((long double)dx - drag)) << j;
        EXPECT_EQ(s.dy, j == 0 ? dy : float((long double)dy + double(0.02f))) << j;
        // Sparks above the bursting slot already moved in this pass.
        EXPECT_EQ(s.x, j == 0 ? 108.0f : float(108.0L + dx)) << j;
        EXPECT_EQ(s.y, j == 0 ? 80.0f : float(80.0L + dy)) << j;
    }
    EXPECT_EQ(live_slots(table()), particle_slots);
}

// The ten sparks fill slots 1 to 10. The first takes over the slot being processed and keeps its
// start place, the ball's x plus 8, and its full speed; the pass still has to reach the others, so
// they have moved by the time it ends.
TEST_F(FireworksTest, BallInSlotOneIsDrawnAsItsFirstSpark) {
    slot(1) = make_particle(kind_ball, 100.25f, 50.5f, 0, 0, 1);
    update();
    EXPECT_EQ(slot(1).kind, kind_spark);
    EXPECT_EQ(slot(1).x, 108.25f);
    EXPECT_EQ(slot(1).y, 50.5f);
    EXPECT_EQ(slot(1).dx, float(fw->tables.cosine_table[36]));
    EXPECT_EQ(live_slots(table()), 10);

    // The image holds the ten sparks where they now are and no ball.
    std::unique_ptr<FrameImage> expect(new FrameImage{});
    for (int i = 1; i <= 10; ++i)
        stamp_sprite(*expect, fw->bitmaps, kind_spark, round_checked(slot(i).x), round_checked(slot(i).y));
    for (uint32_t i = 4; i < frame_image_size; ++i) ASSERT_EQ(image->bytes[i], expect->bytes[i]) << i;
    // The ball at (100, 50) would have set its left edge, pixel (101, 54).
    EXPECT_EQ(image->bytes[pixel_offset(101, 54)], 0);
}

TEST_F(FireworksTest, StampPlaceRoundsHalvesToEven) {
    const struct {
        int16_t kind;
        float x, y;
        int16_t at_x, at_y;
    } cases[] = {{kind_spark, 100.5f, 60.5f, 100, 60}, {kind_spark, 101.5f, 61.5f, 102, 62},
                 {kind_ball, 41.5f, 71.5f, 42, 72},   {kind_ball, 40.5f, 70.4999f, 40, 70}};
    for (const auto& c : cases) {
        // Clears the pixels of the previous case but keeps the first four bytes.
        std::memset(image->bytes + 4, 0, frame_image_size - 4);
        for (int i = 1; i <= particle_slots; ++i) slot(i).life = 0;
        // With both speeds 0 the particle is stamped where it was put, so the image shows the
        // rounding alone: 100.5 goes to 100 and 101.5 to 102.
        slot(1) = make_particle(c.kind, c.x, c.y, 0, 0, 50);
        update();
        std::unique_ptr<FrameImage> expect(new FrameImage{});
        stamp_sprite(*expect, fw->bitmaps, c.kind, c.at_x, c.at_y);
        for (uint32_t i = 4; i < frame_image_size; ++i) ASSERT_EQ(image->bytes[i], expect->bytes[i]) << c.x;
    }
}

struct DragCase {
    float dx;
    float after_one, after_two;
};

TEST_F(FireworksTest, DragTakesSignOverTwoHundred) {
    const DragCase cases[] = {
        {1.0f, 0.995f, 0.99f},
        {-1.0f, -0.995f, -0.99f},
        {0.0f, 0.0f, 0.0f},
        // Near 0 the step overshoots and dx flips round 0.
        {0.003f, float((long double)0.003f - 0.005L), float((long double)float((long double)0.003f - 0.005L) + 0.005L)},
    };
    for (const DragCase& c : cases) {
        // Each case overwrites slot 1 and so restarts its life at 150; two updates leave 148.
        slot(1) = make_particle(kind_ball, 100, 100, c.dx, 0, 150);
        update();
        EXPECT_EQ(slot(1).dx, c.after_one) << c.dx;
        update();
        EXPECT_EQ(slot(1).dx, c.after_two) << c.dx;
        EXPECT_EQ(slot(1).life, 148);
    }
}

// Near 0 the step 1/200 must come in extended precision: from 1.0 a single
// 0.005f gives another dx after 194 updates.
TEST_F(FireworksTest, DragStaysExactNearZero) {
    // The start is high enough for the whole test: gravity of 0.02 per update adds about 398 to y
    // in 200 updates, which ends near -602, far above the ground at 200.
    slot(1) = make_particle(kind_spark, 100, -1000, 1.0f, 0, 50);  // a spark never ages
    // Two models run side by side. Both round to float at each update, but one subtracts 1/200 in
    // long double and the other the already rounded 0.005f.
    float extended = 1.0f, single = 1.0f;
    for (int n = 1; n <= 200; ++n) {
        update();
        const long double sign = extended > 0 ? 1.0L : extended < 0 ? -1.0L : 0.0L;
        extended = float(extended - sign / 200);
        single = single - (single > 0 ? 0.005f : single < 0 ? -0.005f : 0.0f);
        ASSERT_EQ(slot(1).dx, extended) << n;
    }
    // Shows that the two ways of computing do part within 200 updates, so the exact match above
    // really tells them apart.
    EXPECT_NE(extended, single);
}

// A particle moves by its old speed first and gravity is added after, so y is still 100 after the
// first update and changes in the second. Sparks are pulled twice as hard as balls.
TEST_F(FireworksTest, GravityIsTheWidenedSingle) {
    slot(1) = make_particle(kind_ball, 100, 100, 0, 0, 150);
    slot(2) = make_particle(kind_spark, 100, 100, 0, 0, 50);
    update();
    const float ball_dy = float(double(0.01f)), spark_dy = float(double(0.02f));
    EXPECT_EQ(slot(1).dy, ball_dy);
    EXPECT_EQ(slot(2).dy, spark_dy);
    EXPECT_EQ(slot(1).y, 100.0f);  // moved with the old step
    update();
    EXPECT_EQ(slot(1).y, float(100.0L + ball_dy));
    EXPECT_EQ(slot(1).dy, float((long double)ball_dy + double(0.01f)));
    EXPECT_EQ(slot(2).dy, float((long double)spark_dy + double(0.02f)));
    EXPECT_EQ(slot(2).life, 50);  // sparks never age
    EXPECT_EQ(slot(1).life, 148);
}

// The limit itself is not past the ground: at 200.0 the spark lives on, at 200.01 it lands, frees
// its slot and lights columns 40 to 47.
TEST_F(FireworksTest, SparkLandsOnlyPastTheGround) {
    slot(1) = make_particle(kind_spark, 40, 200.0f, 0, 0, 50);
    update();
    EXPECT_EQ(slot(1).life, 50);
    EXPECT_EQ(fw->source.source_line[40], 0);

    slot(1) = make_particle(kind_spark, 40, 200.01f, 0, 0, 50);
    update();
    EXPECT_EQ(slot(1).life, 0);
    for (int k = 0; k <= source_line_last; ++k)
        ASSERT_EQ(fw->source.source_line[k], k >= 40 && k <= 47 ? 255 : 0) << k;
}

// Rockets start at exactly 190.0 (see the launch tests), so the comparison must be strict or they
// would burst at once. Past the floor a ball bursts whatever life it has left.
TEST_F(FireworksTest, BallBurstsOnlyPastTheFloor) {
    slot(1) = make_particle(kind_ball, 100, 190.0f, 0, 0, 150);
    update();
    EXPECT_EQ(slot(1).kind, kind_ball);
    EXPECT_EQ(slot(1).life, 149);
    EXPECT_EQ(live_slots(table()), 1);

    slot(1) = make_particle(kind_ball, 100, 190.5f, 0, 0, 150);
    update();
    EXPECT_EQ(slot(1).kind, kind_spark);  // burst: ten sparks, the first in its slot
    EXPECT_EQ(live_slots(table()), 10);
}

TEST_F(FireworksTest, RocketLivesOneHundredFiftyUpdatesThenBursts) {
    // The ball rises all the way: dy grows from -1.5 by 0.01 per update and reaches about 0 only
    // at the 150th, with y near 77. The floor plays no part, so the burst can come from its life
    // alone.
    slot(1) = make_particle(kind_ball, 100, 190, 1, -1.5f, 150);
    for (int n = 1; n < 150; ++n) {
        update();
        ASSERT_EQ(slot(1).life, 150 - n);
        ASSERT_EQ(slot(1).kind, kind_ball);
    }
    update();
    EXPECT_EQ(slot(1).kind, kind_spark);
    EXPECT_EQ(live_slots(table()), 10);
}

// --- Launch step -----------------------------------------------------------

const KeyText no_key{};
const KeyText key_a{1, {'a', 0}};

// Counter 4 is the gate. At the other values a frame without a key must leave the generator alone,
// or all later fire and launches would shift.
TEST_F(FireworksTest, NoDrawWithoutKeyOffTheGate) {
    for (int16_t counter : {0, 1, 2, 3}) {
        launch_ball(*m, no_key, counter, table());
        EXPECT_EQ(m->random_state, 327680u) << counter;
    }
    EXPECT_EQ(live_slots(table()), 0);
}

TEST_F(FireworksTest, GatedFrameWithoutKeyDrawsOnceUnlessItLaunches) {
    // r1 = k / 2^24 launches exactly for 0.04 <= r1 < 0.08.
    const struct {
        uint32_t k;
        bool launches;
    } cases[] = {{671088, false}, {671089, true}, {1342177, true}, {1342178, false}, {8388608, false}, {0, false}};
    // The limits fall between whole states: 0.04 * 2^24 = 671088.64 makes 671089 the first to
    // launch, and 0.08 * 2^24 = 1342177.28 makes 1342177 the last. A launch takes three more draws
    // after the deciding one.
    for (const auto& c : cases) {
        for (int i = 1; i <= particle_slots; ++i) slot(i).life = 0;
        m->random_state = state_drawing(c.k);
        const uint32_t start = m->random_state;
        launch_ball(*m, no_key, 4, table());
        EXPECT_EQ(draws_between(start, m->random_state), c.launches ? 4u : 1u) << c.k;
        EXPECT_EQ(live_slots(table()), c.launches ? 1 : 0) << c.k;
    }
}

TEST_F(FireworksTest, KeyOnGatedFrameLaunchesOneBall) {
    // Even an r1 that would launch by itself adds nothing to a key.
    m->random_state = state_drawing(uint32_t(0.06 * 16777216));
    const uint32_t start = m->random_state;
    launch_ball(*m, key_a, 4, table());
    EXPECT_EQ(live_slots(table()), 1);
    // The gate's draw is the first of the four, not an extra one.
    EXPECT_EQ(draws_between(start, m->random_state), 4u);
}

// The launch values recomputed from the four draws it takes.
TEST_F(FireworksTest, LaunchValuesFollowTheDraws) {
    for (int n = 0; n < 200; ++n) {
        ParticleTable& t = table();
        // Freeing slot 1 sends each launch there. The random state is carried on from round to
        // round, so the 200 launches use different draws.
        t.particles[1].life = 0;
        const uint32_t s = m->random_state;
        // Two steps at once: the first draw has no part in a launch by key and is passed over. The
        // second picks rocket or falling ball, the third x and the fourth dy.
        const uint32_t s2 = (((s * lcg_multiplier + lcg_increment) & lcg_mask) * lcg_multiplier + lcg_increment) & lcg_mask;
        const uint32_t s3 = (s2 * lcg_multiplier + lcg_increment) & lcg_mask;
        const uint32_t s4 = (s3 * lcg_multiplier + lcg_increment) & lcg_mask;
        launch_ball(*m, key_a, 0, t);
        const Particle& b = t.particles[1];
        const bool rocket = s2 < (1u << 23);
        const float x = float(s3 * (220.0L / 16777216) + 60);
        EXPECT_EQ(b.kind, 2);
        EXPECT_EQ(b.bursts, 1);
        EXPECT_EQ(b.life, 150);
        EXPECT_EQ(b.x, x);
        // The ball heads for the middle of the 320 columns from whichever side it starts.
        EXPECT_EQ(b.dx, x > 160 ? -1.0f : 1.0f);
        EXPECT_EQ(b.y, rocket ? 190.0f : -20.0f);
        // A rocket leaves at -1 to -2, a falling ball at 2 to 4. A fourth draw of 0.5 gives -1.5
        // or 3.
        EXPECT_EQ(b.dy, rocket ? float(-1.0L - s4 / 16777216.0L) : float(2.0L + 2 * (s4 / 16777216.0L)));
        EXPECT_GE(b.x, 60.0f);
        EXPECT_LE(b.x, 280.0f);
    }
}

TEST_F(FireworksTest, LaunchAtTheEdgesOfTheDraws) {
    // r3 just below 1: x rounds to 280.0 itself and heads left.
    m->random_state = state_drawing(lcg_mask, 3);
    launch_ball(*m, key_a, 0, table());
    EXPECT_EQ(slot(1).x, 280.0f);
    EXPECT_EQ(slot(1).dx, -1.0f);

    // r3 = 7626007 / 2^24: x rounds to exactly 160.0, which is not right of the middle.
    slot(1).life = 0;
    m->random_state = state_drawing(7626007, 3);
    launch_ball(*m, key_a, 0, table());
    EXPECT_EQ(slot(1).x, 160.0f);
    EXPECT_EQ(slot(1).dx, 1.0f);

    // r4 just below 1: dy rounds to the end of its range, -2.0 or 4.0.
    slot(1).life = 0;
    m->random_state = state_drawing(lcg_mask, 4);
    // Two steps back from the fourth draw is the second, the one that chooses between rocket and
    // falling ball.
    const bool rocket = state_drawing(lcg_mask, 2) < (1u << 23);
    launch_ball(*m, key_a, 0, table());
    EXPECT_EQ(slot(1).dy, rocket ? -2.0f : 4.0f);
}

// --- Frame loop ------------------------------------------------------------

TEST_F(FireworksTest, GateFallsOnFrameTwoOfEveryFive) {
    for (int frame = 1; frame <= 12; ++frame) {
        // Read before the frame runs, because the frame's feed step moves the counter on. It goes
        // 0, 4, 3, 2, 1, so the gate falls on frames 2, 7 and 12.
        const int16_t counter = fw->source.column_counter;
        EXPECT_EQ(counter == 4, frame % 5 == 2) << frame;
        fireworks_frame(*m, *image, *fw);
    }
}

TEST_F(FireworksTest, KeysTypedFasterWaitAndLaunchOnePerFrame) {
    key_buffer_push(*m, KeyPress{'a', 30});
    key_buffer_push(*m, KeyPress{0, 72});   // Up: an extended key launches too
    key_buffer_push(*m, KeyPress{0, 141});  // Ctrl+Up: taken and dropped
    key_buffer_push(*m, KeyPress{27, 1});   // Esc launches as well
    // Frames 3 and 4 are not gated, so only keys launch there.
    const int live_after[4] = {1, 2, 2, 3};
    // Each frame takes one key from the buffer, launch or not, so Esc is reached in frame 4. A
    // frame moves the particles before it launches: the ball of frame 1 is updated in frames 2, 3
    // and 4 and has 147 left, the one of frame 4 still has 150.
    for (int frame = 1; frame <= 4; ++frame) {
        const bool esc_read = fireworks_frame(*m, *image, *fw);
        EXPECT_EQ(esc_read, frame == 4) << frame;
        EXPECT_EQ(live_slots(table()), live_after[frame - 1]) << frame;
        EXPECT_EQ(m->keyboard.count, 4 - frame) << frame;
    }
    // A ball is first moved in the frame after its launch.
    EXPECT_EQ(slot(3).life, 150);
    EXPECT_EQ(slot(2).life, 148);
    EXPECT_EQ(slot(1).life, 147);
}

TEST_F(FireworksTest, FreshDemoLeftAloneStaysBlackUntilItsFirstLaunch) {
    int frame = 1;
    // With no key, a ball can come just from a gated frame's draw, 4 in 100. The limit of 5000
    // frames, 1000 of them gated, keeps a broken gate from looping for ever.
    for (; live_slots(table()) == 0; ++frame) {
        for (uint32_t i = 4; i < frame_image_size; ++i) ASSERT_EQ(image->bytes[i], 0) << frame;
        ASSERT_LT(frame, 5000);
        fireworks_frame(*m, *image, *fw);
    }
    EXPECT_EQ(frame % 5, 3) << "launched on a gated frame";  // frame - 1 launched
}

// --- Whole program -----------------------------------------------------------

struct RunResult {
    int status;
    std::string text;
    std::vector<std::string> trace;
};

// Runs the whole program and collects its trace. EXPECT is used because googletest's ASSERT macros
// need a function that returns void. A frames value of 0 sets no limit, so the script must then
// contain Esc.
RunResult run_with_keys(const char* keys, int32_t frames) {
    Options options;
    std::string error;
    EXPECT_TRUE(parse_key_script(keys, options.keys, error)) << error;
    options.frames = frames;
    // The process number in the name keeps test processes running at the same time from writing to
    // one another's trace.
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + ".vespera4_run.trace";
    options.trace_path = path;
    HeadlessHost host;
    Console console;
    int32_t now = 4500000;
    // Unlike the fixture's clock, this one moves on by a hundredth at each reading. It holds a
    // reference to now, which lives until the run is over.
    console.clock = [&now] { return now++; };
    RunResult r;
    console.text_sink = &r.text;
    r.status = run_program(vespera4_demo, options, host, console);
    FILE* f = std::fopen(path.c_str(), "r");
    // A trace line must fit in 63 characters with its newline. A longer one would be split into
    // two entries and spoil the line counts. The newline stays in the entry, which is why the END
    // comparisons include it.
    char line[64];
    while (f && std::fgets(line, sizeof line, f)) r.trace.emplace_back(line);
    // If the file could not be opened the trace stays empty, and the caller's check of its size
    // fails.
    if (f) std::fclose(f);
    std::remove(path.c_str());
    return r;
}

TEST(Vespera4Run, EscEndsAfterTheFrameItIsReadIn) {
    struct Case {
        const char* keys;
        size_t frames;
    };
    // Keys typed at one frame are read one per frame: in "3:a,3:esc" the a is read in frame 3 and
    // Esc in frame 4. In the last case Esc is third in line from frame 2, so the run ends at 4 and
    // the script's frame 9 never comes.
    const Case cases[] = {{"1:esc", 1}, {"7:esc", 7}, {"3:a,3:esc", 4}, {"2:a,2:up,2:esc,9:esc", 4}};
    for (const Case& c : cases) {
        const RunResult r = run_with_keys(c.keys, 0);
        EXPECT_EQ(r.status, 0) << c.keys;
        // One line per frame and the END line.
        ASSERT_EQ(r.trace.size(), c.frames + 1) << c.keys;
        EXPECT_EQ(r.trace.back(), "END frames=" + std::to_string(c.frames) + "\n") << c.keys;
        EXPECT_FALSE(r.text.empty()) << c.keys;  // the speed report
    }
}

TEST(Vespera4Run, OtherKeysNeverEndIt) {
    // Without Esc the frame limit alone ends the run, so all 30 frames must appear, with the END
    // line as the 31st.
    const RunResult r = run_with_keys("1:a,2:up,3:scan:141,4:f1,5:enter,5:space", 30);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.trace.size(), 31u);
    EXPECT_EQ(r.trace.back(), "END frames=30\n");
}

}  // namespace
