// Start-up tables and the two fire palettes, read back through the DAC ports.
#include "palette.h"
#include "tables.h"
#include "test_support.h"

// Pins the exact numbers that the table builders and palette setters produce, rounding included.
// Table tests fill a zeroed Tables directly; palette tests enter graphics mode on a fresh
// TestMachine, load colours, then compare entries through expect_entries, so no state passes
// between tests.
TEST(Tables, DegreeTablesUseTheStoredSingleFactor) {
    Tables t{};
    build_trig_tables(t);
    // The expected values fit a factor near 3.14/180, not pi/180: 180 degrees falls about
    // 0.0015926 short of pi, which is the sine listed. The comparison is exact, so a more precise
    // factor fails.
    const struct {
        int degree;
        double cosine, sine;
    } cases[] = {
        {0, 1.0, 0.0},
        {90, 0.00079629288510814, 0.9999996829587703},
        {180, -0.9999987318352822, 0.001592585265300929},
        {360, 0.9999949273443455, -0.0031851664912809713},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.cosine_table[c.degree], c.cosine) << c.degree;
        EXPECT_EQ(t.sine_table[c.degree], c.sine) << c.degree;
    }
}

TEST(Tables, DivideRoundsHalvesToEvenAndCoolStopsAtZero) {
    Tables t{};
    build_divide_table(t);
    build_cool_table(t, -2);
    // Entries are n / 4: 2 gives 0.5 and goes to 0, 6 gives 1.5 and goes to 2, 10 gives 2.5 and
    // goes to 2. From 1022 the result is 256, too big for a byte.
    const int divide[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {6, 2}, {10, 2}, {14, 4}, {1020, 255}, {1022, 256}, {1024, 256}};
    for (const auto& d : divide) EXPECT_EQ(t.divide_table[d[0]], d[1]) << d[0];
    const int cool[][2] = {{-2, 0}, {-1, 0}, {0, 0}, {1, 1}, {253, 253}, {255, 255}};
    for (const auto& c : cool) EXPECT_EQ(cool_table(t, c[0]), c[1]) << c[0];
}

struct Rgb {
    int index, red, green, blue;
};

static void expect_entries(Machine& m, std::initializer_list<Rgb> entries) {
    for (const Rgb& e : entries) {
        const DacEntry d = read_dac(m, int16_t(e.index));
        EXPECT_EQ(d.red, e.red) << e.index;
        EXPECT_EQ(d.green, e.green) << e.index;
        EXPECT_EQ(d.blue, e.blue) << e.index;
    }
}

TEST(Palette, RampsFromTheSingleFactor) {
    TestMachine t;
    enter_graphics_mode(*t);
    set_ramp_palette(*t);
    black_entry_zero_in_place(*t);
    // The values fit 0.74 * j - 1, rounded. At j = 75 an exact 0.74 would give the tie 54.5 and
    // round to even, 54; the single's slight excess makes it 55.
    expect_entries(*t, {{0, 0, 0, 0},
                        {1, 0, 0, 0},
                        {3, 1, 0, 0},
                        {75, 55, 0, 0},  // 54.50000071525574 with the stored 0.74
                        {85, 62, 0, 0},
                        {86, 63, 0, 0},
                        {170, 63, 62, 0},
                        {171, 63, 63, 0},
                        {255, 63, 63, 62}});
    // The whole ramp table: v for j = 1..85.
    const int v[85] = {0,  0,  1,  2,  3,  3,  4,  5,  6,  6,  7,  8,  9,  9,  10, 11, 12, 12, 13, 14, 15, 15,
                       16, 17, 18, 18, 19, 20, 20, 21, 22, 23, 23, 24, 25, 26, 26, 27, 28, 29, 29, 30, 31, 32,
                       32, 33, 34, 35, 35, 36, 37, 37, 38, 39, 40, 40, 41, 42, 43, 43, 44, 45, 46, 46, 47, 48,
                       49, 49, 50, 51, 52, 52, 53, 54, 55, 55, 56, 57, 57, 58, 59, 60, 60, 61, 62};
    for (int j = 1; j <= 85; ++j)
        expect_entries(*t, {{j, v[j - 1], 0, 0}, {85 + j, 63, v[j - 1], 0}, {170 + j, 63, 63, v[j - 1]}});
}

TEST(Palette, FourBandsLeaveEntry255AsTheDefaultBlack) {
    TestMachine t;
    enter_graphics_mode(*t);
    set_band_palette(*t);
    black_entry_zero_in_place(*t);
    // From entry 63 the end points fit three 64-entry ramps, red to 126, green to 190 and blue to
    // 254, which leaves 255 outside them.
    expect_entries(*t, {{0, 0, 0, 0},
                        {63, 0, 0, 0},
                        {64, 1, 0, 0},
                        {126, 63, 0, 0},
                        {127, 63, 0, 0},
                        {190, 63, 63, 0},
                        {191, 63, 63, 0},
                        {254, 63, 63, 63},
                        {255, 0, 0, 0}});
}

TEST(Palette, WriteDacSendsOnlyTheLowBytes) {
    TestMachine t;
    enter_graphics_mode(*t);
    // Index 265 loses its high byte and becomes 9, but 66 already fits in a byte, so its drop to 2
    // shows the six-bit component limit.
    write_dac(*t, 256 + 9, 256 + 1, 64 + 2, 3);  // entry 9; 1, 2 (low 6 bits of 66), 3
    expect_entries(*t, {{9, 1, 2, 3}});
}
