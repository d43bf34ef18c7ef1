// The emulated machine's services: random generator, clock, number printer,
// keyboard filter, palette ports, image copy, data list and rounding.
#include <cmath>
#include <cstring>

#include "frame_image.h"
#include "palette.h"
#include "test_support.h"

// Each expected value is the state beside it divided by 2^24: 11837123 / 16777216 = 0.70554751. A
// state below 2^24 fits a float exactly, so the values are compared without a tolerance.
TEST(RandomUnit, FirstValuesAndStatesFromTheStartingState) {
    TestMachine t;
    const struct {
        float value;
        uint32_t state;
    } expected[] = {{0.7055475115776062f, 11837123}, {0.5334240198135376f, 8949370},
                    {0.5795186161994934f, 9722709},  {0.289562463760376f, 4858052},
                    {0.30194801092147827f, 5065847}};
    // Checked before the first draw, because every row of the table depends on this state and on
    // the rows before it.
    EXPECT_EQ(t->random_state, 327680u);
    for (const auto& e : expected) {
        EXPECT_EQ(random_unit(*t), e.value);
        EXPECT_EQ(t->random_state, e.state);
    }
}

// The spacing of floats sets the result. Near 45296 it is 1/256, so .78 becomes 200/256 = .78125;
// near 86400 it is 1/128, so .99 becomes 127/128 = .9921875.
TEST(TimerSeconds, HundredthsBecomeTheNearestSingle) {
    EXPECT_EQ(seconds_from_time_of_day(12, 34, 56, 78), 45296.78125f);
    EXPECT_EQ(seconds_from_time_of_day(23, 59, 59, 99), 86399.9921875f);
    EXPECT_EQ(seconds_from_time_of_day(0, 0, 0, 0), 0.0f);
    TestMachine t;
    // The clock counts hundredths of a second since midnight. This is 4529678, the same
    // 12:34:56.78 as in the first case above.
    t.console.clock = [] { return ((12 * 60 + 34) * 60 + 56) * 100 + 78; };
    EXPECT_EQ(timer_seconds(*t), 45296.78125f);
}

// A new machine for each number, so the text holds that number's output and nothing from an
// earlier case.
static std::string printed(double value) {
    TestMachine t;
    print_number(*t, value);
    return t.text;
}

// At most 16 significant digits are printed. 1e15 still fits in plain form, while 1e16 would need
// 17 digits and takes the D exponent. A number that is not negative has a blank in the place of
// the sign.
TEST(PrintNumber, FreeFormTable) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {25, " 25 \n"},
        {0.5, " .5 \n"},
        {0.05, " .05 \n"},
        {-2.25, "-2.25 \n"},
        {1.0 / 3, " .3333333333333333 \n"},
        {70.38461538461539, " 70.38461538461539 \n"},
        {1e15, " 1000000000000000 \n"},
        {1e16, " 1D+16 \n"},
        {1.5e-17, " 1.5D-17 \n"},
        {0.01234567890123456, " 1.234567890123456D-02 \n"},
        {0, " 0 \n"},
        {250.0 / 10, " 25 \n"},
        // The 17th significant digit is exactly a half: rounded away from zero.
        {1000000000000000.5, " 1000000000000001 \n"},
        {-1000000000000000.5, "-1000000000000001 \n"},
        {1e100, " 1D+100 \n"},
        {1.25e-100, " 1.25D-100 \n"},
        {123456789012345678.0, " 1.234567890123457D+17 \n"},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(c.value), c.text) << c.value;
}

TEST(PrintNumber, NonFiniteIsOverflow) {
    TestMachine t;
    EXPECT_EQ(fault_message([&] { print_number(*t, INFINITY); }), "Overflow");
    EXPECT_EQ(fault_message([&] { print_number(*t, NAN); }), "Overflow");
}

TEST(Rounding, HalvesToEvenAndOverflow) {
    const struct {
        double x;
        int16_t rounded;
    } cases[] = {{2.5, 2},          {3.5, 4},     {-0.5, 0},      {-2.5, -2},        {32767.49, 32767},
                 {-32768.5, -32768}, {0.5, 0},     {1.5, 2},       {-1.5, -2},        {0.49999999999999994, 0},
                 {-0.0, 0},          {1e-300, 0},  {4096.5, 4096}, {-4097.5, -4098}, {32766.5, 32766}};
    for (const auto& c : cases) EXPECT_EQ(round_checked(Real(c.x)), c.rounded) << c.x;
    // Just beyond a half the rounding goes up: a value the double cannot hold.
    EXPECT_EQ(round_checked(Real(2.5) + Real(0x1p-40)), 3);
    EXPECT_EQ(round_checked(Real(-2.5) - Real(0x1p-40)), -3);
    for (double x : {32767.5, -32768.50000000001, -32769.0, 1e30, double(INFINITY), double(NAN)})
        EXPECT_EQ(fault_message([&] { round_checked(Real(x)); }), "Overflow") << x;
    // A NaN compares false with everything, so a range test that asks whether the value is too
    // large or too small would let it through.
    EXPECT_EQ(fault_message([&] { round_checked(Real(0.0) / Real(0.0)); }), "Overflow");
    // Floor goes towards minus infinity; cutting off the fraction would give 0 here.
    EXPECT_TRUE(real_floor(Real(-0.25)) == Real(-1));
}

TEST(PollKey, ReturnsEachKeyOnceAndDropsNonStandardExtendedCodes) {
    TestMachine t;
    EXPECT_TRUE(key_is_empty(poll_key(*t)));
    EXPECT_TRUE(key_is_empty(poll_key(*t)));

    // All four keys are queued before the first poll, so the polls below also check that they come
    // out in the order pushed.
    key_buffer_push(*t, KeyPress{'a', 30});
    key_buffer_push(*t, KeyPress{0, 59});   // F1
    key_buffer_push(*t, KeyPress{0, 141});  // Ctrl+Up: not a standard code
    key_buffer_push(*t, KeyPress{27, 1});   // Esc
    KeyText k = poll_key(*t);
    EXPECT_EQ(k.length, 1);
    EXPECT_EQ(k.bytes[0], 'a');
    k = poll_key(*t);
    // An extended key has character code 0 and comes back as two bytes, that 0 and then the scan
    // code. The plain key above gave its character alone, without scan code 30.
    EXPECT_EQ(k.length, 2);
    EXPECT_EQ(k.bytes[0], 0);
    EXPECT_EQ(k.bytes[1], 59);
    EXPECT_TRUE(key_is_empty(poll_key(*t)));  // Ctrl+Up taken and dropped
    EXPECT_TRUE(key_is_esc(poll_key(*t)));
    EXPECT_TRUE(key_is_empty(poll_key(*t)));
}

TEST(PollKey, StandardExtendedCodes) {
    bool standard[256] = {};
    // Both ends of a range are included.
    auto mark = [&](int lo, int hi) {
        for (int s = lo; s <= hi; ++s) standard[s] = true;
    };
    // The gaps matter as much as the ranges: 74, 76 and 78 are left out, and so is everything from
    // 141 up.
    mark(3, 3), mark(15, 25), mark(30, 38), mark(44, 50), mark(59, 68), mark(71, 73), mark(75, 75),
        mark(77, 77), mark(79, 140);
    for (int s = 0; s < 256; ++s) EXPECT_EQ(scan_code_is_standard(uint8_t(s)), standard[s]) << s;
}

TEST(KeyBuffer, FullBufferLosesTheNewKeyAndQuitJumpsTheQueue) {
    TestMachine t;
    // Five keys more than fit. The character codes run from 'a' to 'z' and are not 0, so the
    // filter for extended keys drops none of them and the count below measures the buffer alone.
    for (int i = 0; i < key_buffer_size + 5; ++i) key_buffer_push(*t, KeyPress{uint8_t('a' + i % 26), 0});
    int read = 0;
    while (!key_is_empty(poll_key(*t))) ++read;
    EXPECT_EQ(read, key_buffer_size);

    key_buffer_push(*t, KeyPress{'x', 0});
    // Esc comes out first and the next poll is empty, so the waiting 'x' is discarded, not just
    // overtaken.
    key_buffer_push_quit(*t);
    EXPECT_TRUE(key_is_esc(poll_key(*t)));
    EXPECT_TRUE(key_is_empty(poll_key(*t)));
}

TEST(PalettePorts, WriteAutoAdvancesAndKeepsLowSixBits) {
    TestMachine t;
    enter_graphics_mode(*t);
    // Port 0x3C8 selects the entry to write; 0x3C9 then takes red, green and blue in turn and
    // moves on to the next entry after blue.
    port_out(*t, 0x3C8, 7);
    port_out(*t, 0x3C9, 10);
    port_out(*t, 0x3C9, 20);
    port_out(*t, 0x3C9, 30);
    port_out(*t, 0x3C9, 0x1FF);  // low 8 bits 0xFF, low 6 bits 63: red of entry 8
    EXPECT_EQ(t->dac.rgb[7][0], 10);
    EXPECT_EQ(t->dac.rgb[7][1], 20);
    EXPECT_EQ(t->dac.rgb[7][2], 30);
    EXPECT_EQ(t->dac.rgb[8][0], 63);

    port_out(*t, 0x3C8, 0x100 + 255);  // only the low byte selects: entry 255
    // 69 keeps its low six bits: 69 & 63 = 5.
    port_out(*t, 0x3C9, 64 + 5);
    port_out(*t, 0x3C9, 1);
    port_out(*t, 0x3C9, 2);
    port_out(*t, 0x3C9, 3);  // wraps to entry 0
    EXPECT_EQ(t->dac.rgb[255][0], 5);
    EXPECT_EQ(t->dac.rgb[0][0], 3);

    // Port 0x3C7 selects the entry to read. The last write stopped after entry 0's red, so this
    // also checks that selecting an entry starts again at red.
    port_out(*t, 0x3C7, 7);
    // A braced list is evaluated from left to right, which the four reads need because each one
    // advances the port.
    const int16_t read[] = {port_in(*t, 0x3C9), port_in(*t, 0x3C9), port_in(*t, 0x3C9), port_in(*t, 0x3C9)};
    EXPECT_EQ(read[0], 10);
    EXPECT_EQ(read[1], 20);
    EXPECT_EQ(read[2], 30);
    EXPECT_EQ(read[3], 63);  // entry 8's red
}

TEST(GraphicsMode, ClearsTheScreenAndLoadsTheDefaultPalette) {
    TestMachine t;
    // Filled with a value other than 0, so that a screen left uncleared would show.
    std::memset(t->screen, 9, sizeof t->screen);
    enter_graphics_mode(*t);
    for (uint8_t b : t->screen) ASSERT_EQ(b, 0);
    EXPECT_EQ(std::memcmp(t->dac.rgb, default_vga_palette, sizeof t->dac.rgb), 0);
    // A few well-known entries: black, light grey, white, the grey ramp's end.
    const struct {
        int index;
        uint8_t rgb[3];
    } known[] = {{0, {0, 0, 0}},      {1, {0, 0, 42}},    {6, {42, 21, 0}},  {7, {42, 42, 42}},
                 {15, {63, 63, 63}},  {16, {0, 0, 0}},    {31, {63, 63, 63}}, {32, {0, 0, 63}},
                 {40, {63, 0, 0}},    {248, {0, 0, 0}},   {255, {0, 0, 0}}};
    for (const auto& k : known)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(t->dac.rgb[k.index][c], k.rgb[c]) << k.index << "/" << c;
}

TEST(ShowFrameImage, CopiesRowsInsideTheScreenOnly) {
    TestMachine t;
    std::unique_ptr<FrameImage> image = create_frame_image();
    // Pixels start after the 4 header bytes. The pattern repeats every 251 bytes, not every 320,
    // so a copy shifted by one row would not match.
    for (uint32_t i = 4; i < frame_image_size; ++i) image->bytes[i] = uint8_t(i % 251 + 1);
    set_frame_header(*image, 198);

    EXPECT_EQ(fault_message([&] { show_frame_image(*t, *image, 0, 1); }), "Illegal function call");  // no graphics

    enter_graphics_mode(*t);
    std::memset(t->screen, 7, sizeof t->screen);
    // With 198 rows, y = 3 would reach row 200, one past the last. The image is as wide as the
    // screen, so any x but 0 sticks out at a side.
    for (const std::pair<int, int>& at : {std::pair{0, 3}, {1, 1}, {-1, 0}, {0, -1}}) {
        const int x = at.first, y = at.second;
        EXPECT_EQ(fault_message([&] { show_frame_image(*t, *image, int16_t(x), int16_t(y)); }),
                  "Illegal function call")
            << x << "," << y;
        for (uint8_t b : t->screen) ASSERT_EQ(b, 7);  // nothing drawn
    }

    show_frame_image(*t, *image, 0, 1);
    for (int x = 0; x < 320; ++x) {
        EXPECT_EQ(t->screen[x], 7);
        EXPECT_EQ(t->screen[320 * 199 + x], 7);
    }
    for (int y = 1; y <= 198; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(t->screen[320 * y + x], image->bytes[pixel_offset(x, y - 1)]);
    // The refused copies above presented nothing, or the count would be higher.
    EXPECT_EQ(t.host.presents, 2);  // entering the mode, then the copy

    // One row fewer lets the image start at y = 2: it covers rows 2 to 198 and its last row is
    // 196.
    set_frame_header(*image, 197);
    std::memset(t->screen, 7, sizeof t->screen);
    show_frame_image(*t, *image, 0, 2);
    EXPECT_EQ(t->screen[320 * 1], 7);
    EXPECT_EQ(t->screen[320 * 2], image->bytes[4]);
    EXPECT_EQ(t->screen[320 * 198 + 319], image->bytes[pixel_offset(319, 196)]);
    EXPECT_EQ(t->screen[320 * 199], 7);
}

TEST(FrameImage, ZeroFilledAndOffsets) {
    std::unique_ptr<FrameImage> image = create_frame_image();
    for (uint32_t i = 0; i < frame_image_size; ++i) ASSERT_EQ(image->bytes[i], 0);
    // The offset is 4 + 320 * y + x, so (1, 199) gives 4 + 63680 + 1 = 63685.
    EXPECT_EQ(pixel_offset(0, 0), 4u);
    EXPECT_EQ(pixel_offset(319, 0), 323u);
    EXPECT_EQ(pixel_offset(1, 199), 63685u);
    EXPECT_EQ(pixel_offset(0, 200), 64004u);
    set_frame_header(*image, 197);
    // The header word is stored low byte first: 2560 is 0 in byte 0 and 10 in byte 1.
    EXPECT_EQ(image->bytes[0] | image->bytes[1] << 8, 2560);
    EXPECT_EQ(frame_row_count(*image), 197);
}

TEST(DataList, ReadsValuesInOrderAndRoundsThem) {
    // The comma at a line's end and the blank line after it add no value, so 7 follows the 0 that
    // -0.5 rounds to.
    TestMachine t("3,-4,+5\n2.5,3.5,-0.5,\n\n7\n");
    const int16_t expected[] = {3, -4, 5, 2, 4, 0, 7};
    for (int16_t e : expected) EXPECT_EQ(next_data_value(*t), e);
    EXPECT_EQ(fault_message([&] { next_data_value(*t); }), "Out of DATA");
}

// One value is read from each list. An empty message means that the read succeeded, as for -32768,
// the lowest value in range.
TEST(DataList, Errors) {
    const struct {
        const char* list;
        const char* message;
    } cases[] = {
        {"", "Out of DATA"},
        {"1 2\n", "Syntax error"},
        {"12x\n", "Syntax error"},
        {"40000\n", "Overflow"},
        {"32767.5\n", "Overflow"},
        {"-32768\n", ""},
    };
    for (const auto& c : cases) {
        TestMachine t(c.list);
        EXPECT_EQ(fault_message([&] { next_data_value(*t); }), c.message) << c.list;
    }
}

TEST(FatalReport, TextOnTheTextScreen) {
    TestMachine t;
    const Fault fault{"Out of DATA", 0x1A2B, 0x00FF};
    char out[128];
    // The text is built from the returned length, so the comparison does not rely on a terminator.
    const size_t n = format_fatal_report(*t, fault, out, sizeof out);
    EXPECT_EQ(std::string(out, n), "\nOut of DATA in module vespera2 at address 1A2B:00FF\n");
}

TEST(FatalReport, DrawnThroughTheCharacterGridOnTheGraphicsScreen) {
    TestMachine t;
    enter_graphics_mode(*t);
    set_ramp_palette(*t);  // brightest entry: 255
    std::memset(t->screen, 0, sizeof t->screen);
    const Fault fault{"Illegal function call", 0x1234, 0x0042};
    EXPECT_EQ(report_fatal(*t, fault), 1);
    EXPECT_EQ(t.text, "");  // nothing on the text screen: the graphics screen is on
    // A line end, then 61 characters: grid rows 1 and 2, pixel rows 8 to 23.
    int lit_in_row[3] = {};
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const uint8_t v = t->screen[screen_width * y + x];
            if (v == 0) continue;
            ASSERT_EQ(v, 255) << x << "," << y;
            // This also keeps the index y / 8 below within lit_in_row.
            ASSERT_TRUE(y >= 8 && y < 24) << x << "," << y;
            ++lit_in_row[y / 8];
        }
    // The first 40 characters fill row 1 and the other 21 go to row 2. Without blanks that is 35
    // and 18 glyphs; at 4 lit pixels or more each they give at least 140 and 72, above both
    // limits.
    EXPECT_GT(lit_in_row[1], 100);
    EXPECT_GT(lit_in_row[2], 50);
}
