// Sprites, the orbiting balls and the drift demo's seed row.
#include <cmath>
#include <cstring>

#include "drift.h"
#include "fire.h"
#include "frame_image.h"
#include "orbits.h"
#include "sprites.h"
#include "tables.h"
#include "test_support.h"

// Checks which bytes sprites, orbiting balls and the seed row change in a frame image. The
// fixtures load bitmaps and orbits from the data list of a test machine, the code under test draws
// into a fresh image, and the tests look for bytes of 255 through pixel_offset. The seed row tests
// pair the real step with a second machine that makes the expected draws, so the bytes and the
// final random_state must both agree.
static const char sprite_list[] = VESPERA_BALL_DATA VESPERA_SPARK_DATA;

struct SpriteFixture {
    TestMachine t{sprite_list};
    Bitmaps b{};
    std::unique_ptr<FrameImage> image = create_frame_image();
    // The loads follow the order in which sprite_list joins its data, ball before spark.
    SpriteFixture() {
        load_ball_bitmap(*t, b);
        load_spark_bitmap(*t, b);
    }
    // Counts over the whole image, header included, so a stray 255 outside the sprite's place also
    // spoils the total.
    int hot_pixels() const {
        int n = 0;
        for (uint8_t v : image->bytes) n += v == 255;
        return n;
    }
};

TEST(Sprites, StampSpriteDrawsOnlyInsideItsWindow) {
    // Pairs of cases sit on either side of each limit: a ball is drawn for x 1 to 303 and y 1 to
    // 183, a spark for x 1 to 311 and y 1 to 194. At x = 303 the ball's column 16 falls on 319,
    // the last pixel of a row.
    const struct {
        int16_t kind, x, y;
        bool drawn;
    } cases[] = {
        {0, 1, 1, true},     {0, 0, 50, false},   {0, 50, 0, false},  {0, 303, 50, true},
        {0, 304, 50, false}, {0, 50, 183, true},  {0, 50, 184, false}, {2, 303, 183, true},
        {-7, 304, 10, false}, {1, 311, 194, true}, {1, 312, 50, false}, {1, 50, 195, false},
        {1, 1, 1, true},     {1, 0, 1, false},
    };
    for (const auto& c : cases) {
        SpriteFixture f;
        stamp_sprite(*f.image, f.b, c.kind, c.x, c.y);
        // Kind 1 is the spark with 31 set cells; the other kinds used here, 0, 2 and -7, all give
        // the ball's 151. A refused sprite must leave no pixel at all, not a clipped part.
        const int expected = !c.drawn ? 0 : c.kind == 1 ? 31 : 151;
        EXPECT_EQ(f.hot_pixels(), expected) << c.kind << " at " << c.x << "," << c.y;
    }
}

TEST(Sprites, PlacementAndClearCells) {
    SpriteFixture f;
    // A background of 9 instead of 0 shows that clear cells leave the old byte alone; the four
    // header bytes are spared.
    std::memset(f.image->bytes + 4, 9, frame_image_size - 4);
    stamp_sprite(*f.image, f.b, 1, 20, 30);
    stamp_sprite(*f.image, f.b, 1, 20, 30);  // twice is the same as once
    int hot = 0;
    for (int y = 0; y < 204; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t v = f.image->bytes[pixel_offset(x, y)];
            if (v == 255) {
                ++hot;
                // Cell (row, column) lands on (x + column, y + row - 2), so a spark at (20, 30)
                // covers x 21 to 27 and y 29 to 33, and 31 of those 35 pixels are set.
                EXPECT_TRUE(x >= 21 && x <= 27 && y >= 29 && y <= 33) << x << "," << y;
            } else {
                EXPECT_EQ(v, 9);
            }
        }
    EXPECT_EQ(hot, 31);
    EXPECT_EQ(f.image->bytes[pixel_offset(21, 29)], 9);    // spark cell (1, 1) is clear
    EXPECT_EQ(f.image->bytes[pixel_offset(22, 29)], 255);  // cell (1, 2)

    SpriteFixture g;
    stamp_ball(*g.image, g.b, 1, 1);  // cell (1, 1) on pixel (2, 0); row 1 is empty
    for (int x = 0; x < 320; ++x) EXPECT_NE(g.image->bytes[pixel_offset(x, 0)], 255);
    EXPECT_EQ(g.image->bytes[pixel_offset(7, 1)], 255);  // row 2, column 6
    EXPECT_EQ(g.image->bytes[pixel_offset(2, 5)], 255);  // row 6, column 1
    EXPECT_EQ(g.image->bytes[pixel_offset(17, 5)], 0);   // column 16 is empty
    EXPECT_EQ(g.hot_pixels(), 151);
}

struct OrbitFixture {
    TestMachine t{VESPERA_ORBIT_DATA VESPERA_BALL_DATA};
    Tables tables{};
    Orbits orbits{};
    Bitmaps b{};
    std::unique_ptr<FrameImage> image = create_frame_image();
    OrbitFixture() {
        build_trig_tables(tables);
        load_orbits(*t, orbits);
        load_ball_bitmap(*t, b);
    }
};

TEST(Orbits, AnglesAdvanceBeforeTheAnchorIsTaken) {
    OrbitFixture f;
    // Each angle is the start angle plus the step, once per frame: 350 + 3 = 353, then 356. The
    // anchors fit a centre of (160, 100): radius 60 at 176 degrees gives 160 - 59.85, rounded to
    // 100.
    const struct {
        int16_t angle, x, y;
    } expected[2][3] = {{{353, 200, 95}, {176, 100, 104}, {50, 211, 161}},
                        {{356, 200, 97}, {172, 101, 108}, {55, 206, 166}}};
    for (int frame = 0; frame < 2; ++frame) {
        draw_orbits(*f.image, f.orbits, f.tables, f.b);
        for (int i = 0; i < 3; ++i) {
            // Slot 0 of the array is unused; orbits count from 1.
            const Orbit& o = f.orbits.orbit[i + 1];
            const Anchor a = orbit_anchor(o, f.tables);
            EXPECT_EQ(o.angle, expected[frame][i].angle);
            EXPECT_EQ(a.x, expected[frame][i].x) << "frame " << frame + 1 << " orbit " << i + 1;
            EXPECT_EQ(a.y, expected[frame][i].y) << "frame " << frame + 1 << " orbit " << i + 1;
        }
    }
    // The ball of orbit 1 at (200, 95): its top-left set cell, row 2 column 6.
    EXPECT_EQ(f.image->bytes[pixel_offset(206, 95)], 255);

    // Fields are radius, step and angle. A step below zero wraps: 0 - 4 becomes 356.
    Orbit down{60, -4, 0};
    Orbits one{1, {{}, down}};
    draw_orbits(*f.image, one, f.tables, f.b);
    EXPECT_EQ(one.orbit[1].angle, 356);
    EXPECT_EQ(orbit_anchor(Orbit{40, 0, 0}, f.tables).x, 200);
}

TEST(Orbits, TablesThatWouldOverrunAreRefused) {
    // A list holds the count, then radius, step and start angle for each orbit. Refused here are a
    // count of 4 or -1, a start angle of 360 or -1, and a step of -360.
    const char* bad[] = {"4,40,3,350,60,-4,180,80,5,45,1,1,1\n", "-1\n", "1,40,3,360\n", "1,40,3,-1\n",
                         "1,40,-360,0\n"};
    for (const char* list : bad) {
        TestMachine t(list);
        Orbits o{};
        EXPECT_EQ(fault_message([&] { load_orbits(*t, o); }), "Subscript out of range") << list;
    }
    // A step of -359 is just inside the limit, and the empty message means no fault was raised.
    TestMachine t("1,40,-359,0\n");
    Orbits o{};
    EXPECT_EQ(fault_message([&] { load_orbits(*t, o); }), "");
}

// --- The drift demo's seed row ----------------------------------------------

TEST(Drift, InitialSeedingDrawsOncePerPosition) {
    TestMachine t;
    TestMachine copy;
    std::unique_ptr<FrameImage> image = create_frame_image();
    seed_initial(*t, *image);
    int hot = 0;
    for (int q = 0; q < 320; ++q) {
        // Doubling a draw from 0 up to 1 and taking the floor gives 0 or 1, so about half of the
        // 320 positions, near 160, become hot.
        const bool expected = std::floor(random_unit(*copy) * 2.0L) == 1;
        EXPECT_EQ(image->bytes[seed_row_offset + q], expected ? 255 : 0) << q;
        hot += expected;
    }
    EXPECT_EQ(t->random_state, copy->random_state);  // exactly 320 draws
    EXPECT_GT(hot, 130);
    EXPECT_LT(hot, 190);
}

TEST(Drift, CounterDriftPatternAcrossFrames) {
    TestMachine t;
    std::unique_ptr<FrameImage> image = create_frame_image();
    DriftSeeding s{};
    // The counter gains 4 a frame and loses 9 once it passes 9: 8 + 4 = 12 becomes 3, but 5 + 4 =
    // 9 stays. The starting 0 does not come back. An odd counter at the start of a frame makes
    // that frame drift.
    const int counter_at_start[] = {0, 4, 8, 3, 7, 2, 6, 1, 5, 9, 4, 8};
    const int drift[] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0};
    for (int frame = 0; frame < 12; ++frame) {
        EXPECT_EQ(s.seed_counter, counter_at_start[frame]) << "frame " << frame + 1;
        EXPECT_EQ(s.seed_counter & 1, drift[frame]) << "frame " << frame + 1;
        seed_and_drift(*t, *image, s);
    }
}

// The seed row as the frame's step must leave it: shifted as the steps say
// (position 319 from position 0 first, then each position from the next),
// then the seeded positions set from two draws each.
static void expected_seeding(Machine& m, uint8_t* row, int first_position, bool drift) {
    if (drift) {
        // The loop's last pass reads the new row[319], so the old row[0] ends up at both 318 and
        // 319 and the old row[319] is lost.
        row[319] = row[0];
        for (int q = 0; q < 319; ++q) row[q] = row[q + 1];
    }
    for (int q = first_position; q <= 318; q += 9) {
        // Each draw gives 1 to 5, so each test succeeds one time in five. Both draws are made
        // whatever the first one gives, or random_state would part from the real step's; when both
        // succeed the later 0 wins.
        if (std::floor(random_unit(m) * 5.0L) + 1 == 1) row[q] = 255;
        if (std::floor(random_unit(m) * 5.0L) + 1 == 2) row[q] = 0;
    }
}

TEST(Drift, SeededColumnsOfTheFirstFrames) {
    TestMachine t, model;
    std::unique_ptr<FrameImage> image = create_frame_image();
    uint8_t row[320];
    // Values run from 1 to 200 and start again, so neighbours differ and a shift shows, and no
    // byte begins as the 0 or 255 that seeding writes.
    for (int q = 0; q < 320; ++q) image->bytes[seed_row_offset + q] = row[q] = uint8_t(q % 200 + 1);
    DriftSeeding s{};
    // The first position is 9 minus the counter at the start of the frame: 0, 4, 8, 3 give 9, 5,
    // 1, 6.
    const int first_position[] = {9, 5, 1, 6};  // columns 10, 6, 2, 7
    const int end_counter[] = {4, 8, 3, 7};
    for (int frame = 0; frame < 4; ++frame) {
        // Read before the step, which moves the counter on.
        const bool drift = s.seed_counter & 1;
        seed_and_drift(*t, *image, s);
        expected_seeding(*model, row, first_position[frame], drift);
        EXPECT_EQ(std::memcmp(image->bytes + seed_row_offset, row, 320), 0) << "frame " << frame + 1;
        EXPECT_EQ(t->random_state, model->random_state) << "frame " << frame + 1;
        EXPECT_EQ(s.seed_counter, end_counter[frame]) << "frame " << frame + 1;
    }
}

TEST(Drift, ShiftLosesTheLastByteAndDoublesTheFirst) {
    // Counter 3: a drifting frame that seeds positions 6, 15, ..., 312 only.
    for (int start : {0, 5}) {
        TestMachine t;
        std::unique_ptr<FrameImage> image = create_frame_image();
        uint8_t* row = image->bytes + seed_row_offset;
        row[start] = 255;
        DriftSeeding s{3};
        seed_and_drift(*t, *image, s);
        // None of the positions checked below is a seeded one, so the random draws cannot disturb
        // them.
        if (start == 0) {
            EXPECT_EQ(row[318], 255);
            EXPECT_EQ(row[319], 255);
            EXPECT_EQ(row[0], 0);
        } else {
            // The hot byte moves one place left, from 5 to 4, and position 5 takes the 0 from
            // position 6 before that one is seeded.
            EXPECT_EQ(row[4], 255);
            EXPECT_EQ(row[5], 0);
            EXPECT_EQ(row[319], 0);
        }
    }
}

// --- The whole demo ---------------------------------------------------------

