// The banner demo: the renderer's column rule, jitter and row table, the comb
// seeding, the bounce, the order of the random draws, and a whole run of
// vespera3 against its golden trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "banner.h"
#include "fire.h"
#include "frame_image.h"
#include "host/hosts.h"
#include "machine.h"
#include "orbits.h"
#include "sprites.h"
#include "tables.h"
#include "run_frame.h"
#include "test_support.h"

namespace {

constexpr uint32_t lcg_multiplier = 16598013, lcg_increment = 12820163, lcg_mask = 0xFFFFFF;

uint32_t lcg_next(uint32_t s) { return (s * lcg_multiplier + lcg_increment) & lcg_mask; }

// The state that makes the next random_unit return `next`, so a test can
// choose the jitter: j = next >> 22.
uint32_t state_before(uint32_t next) {
    uint32_t inverse = 1;  // Newton's iteration for the inverse of an odd number mod 2^24
    for (int i = 0; i < 5; ++i) inverse *= 2 - lcg_multiplier * inverse;
    return ((next - lcg_increment) * inverse) & lcg_mask;
}

struct Fixture {
    HeadlessHost host;
    Console console;
    std::unique_ptr<Machine> m{new Machine};
    std::unique_ptr<FrameImage> image = create_frame_image();
    RowStart rs{};
    Fixture() {
        machine_init(*m, "vespera3", vespera3_demo.data_list, &host, &console);
        build_row_start(rs);
    }
    void next_jitter(int j) { m->random_state = state_before(uint32_t(j) << 22); }
};

// The text drawn the long way: straight from the font into picture
// coordinates, character m's cell at columns x - 4 + j + 8(m - 1).. and rows
// y - 1.., bit 7 of a row byte on the cell's left column.
std::unique_ptr<FrameImage> expected_banner(const char* text, int x, int y, int j) {
    std::unique_ptr<FrameImage> image = create_frame_image();
    for (int m = 0; text[m]; ++m)
        for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 8; ++col)
                if (rom_font_byte(uint8_t(text[m]), r) & (0x80 >> col))
                    image->bytes[pixel_offset(x - 4 + j + 8 * m + col, y - 1 + r)] = banner_colour;
    return image;
}

int lit_count(const FrameImage& image) {
    int n = 0;
    for (uint32_t i = 0; i < frame_image_size; ++i) n += image.bytes[i] != 0;
    return n;
}

// --- Renderer ----------------------------------------------------------------

TEST(RowStart, EntriesAreRowOffsetsLessFour) {
    Fixture f;
    EXPECT_EQ(f.rs.row_start[0], 0);
    EXPECT_EQ(f.rs.row_start[1], 0);
    EXPECT_EQ(f.rs.row_start[2], 320);
    EXPECT_EQ(f.rs.row_start[200], 63680);  // beyond int16: held as an unsigned word
    for (int i = 1; i <= 200; ++i) EXPECT_EQ(f.rs.row_start[i] + 4, int(pixel_offset(0, i - 1)));
}

TEST(DrawGlyphRow, BitKLandsKColumnsLeftOfTheRightEdge) {
    struct Case {
        uint8_t bits;
        std::vector<int> columns;  // picture columns lit, with the cell's right edge at 103
    };
    const Case cases[] = {
        {0x81, {96, 103}},  // leftmost and rightmost pixel of the cell
        {0x10, {99}},       // the fourth from the left: c - 4
        {0x01, {103}},
        {0x80, {96}},
        {0x00, {}},
        {0xFF, {96, 97, 98, 99, 100, 101, 102, 103}},
    };
    for (const Case& k : cases) {
        Fixture f;
        const int c = 103 + 4;  // row_start + c is picture column c - 4
        draw_glyph_row(*f.image, f.rs.row_start[51], c, k.bits);
        std::unique_ptr<FrameImage> want = create_frame_image();
        for (int x : k.columns) want->bytes[pixel_offset(x, 50)] = banner_colour;
        EXPECT_EQ(0, std::memcmp(f.image->bytes, want->bytes, frame_image_size)) << "bits " << int(k.bits);
    }
}

TEST(DrawGlyphRow, ColumnsBelowFourFallOnTheEndOfTheRowAbove) {
    Fixture f;
    draw_glyph_row(*f.image, f.rs.row_start[6], 7, 0xFC);  // picture columns -4 .. 1 of row 5
    for (int x = 316; x <= 319; ++x) EXPECT_EQ(f.image->bytes[pixel_offset(x, 4)], banner_colour) << x;
    EXPECT_EQ(f.image->bytes[pixel_offset(0, 5)], banner_colour);
    EXPECT_EQ(f.image->bytes[pixel_offset(1, 5)], banner_colour);
    EXPECT_EQ(lit_count(*f.image), 6);
}

TEST(DrawGlyphRow, NeverWritesTheHeaderOrPastTheImage) {
    Fixture f;
    set_frame_header(*f.image, banner_row_count);
    draw_glyph_row(*f.image, 0, 5, 0xFF);  // offsets -2 .. 5
    EXPECT_EQ(frame_width_bits(*f.image), 2560);
    EXPECT_EQ(frame_row_count(*f.image), 197);
    EXPECT_EQ(f.image->bytes[4], banner_colour);
    EXPECT_EQ(f.image->bytes[5], banner_colour);
    draw_glyph_row(*f.image, 65530, 8, 0xFF);  // offsets 65531 .. 65538
    for (uint32_t p = 65531; p < frame_image_size; ++p) EXPECT_EQ(f.image->bytes[p], banner_colour);
}

TEST(DrawBanner, CellsOfTheTextAtJitterZero) {
    Fixture f;
    f.next_jitter(0);
    draw_banner(*f.m, *f.image, f.rs, banner_text, 100, 50);
    std::unique_ptr<FrameImage> want = expected_banner(banner_text, 100, 50, 0);
    EXPECT_EQ(0, std::memcmp(f.image->bytes, want->bytes, frame_image_size));
    EXPECT_GT(lit_count(*f.image), 100);
    // The underscore's full bottom row shows the first cell's bounds directly:
    // columns 96..103 on picture row 56 (rows 49..56); the second cell follows.
    Fixture g;
    g.next_jitter(0);
    draw_banner(*g.m, *g.image, g.rs, "__", 100, 50);
    for (int x = 95; x <= 112; ++x)
        EXPECT_EQ(g.image->bytes[pixel_offset(x, 56)], x >= 96 && x <= 111 ? banner_colour : 0) << x;
    EXPECT_EQ(lit_count(*g.image), 16);
}

TEST(DrawBanner, BlankCharactersWriteNothingButStillAdvance) {
    Fixture f;
    f.next_jitter(0);
    draw_banner(*f.m, *f.image, f.rs, "  \x01\x1f\x7f", 100, 50);
    EXPECT_EQ(lit_count(*f.image), 0);
    f.next_jitter(0);
    draw_banner(*f.m, *f.image, f.rs, " \x7f" "E", 100, 50);
    std::unique_ptr<FrameImage> want = expected_banner("E", 116, 50, 0);
    EXPECT_EQ(0, std::memcmp(f.image->bytes, want->bytes, frame_image_size));
}

TEST(DrawBanner, OneJitterDrawSharedByAllCharacters) {
    for (int j = 0; j < 4; ++j) {
        Fixture f;
        f.next_jitter(j);
        const uint32_t before = f.m->random_state;
        draw_banner(*f.m, *f.image, f.rs, banner_text, 120, 80);
        EXPECT_EQ(f.m->random_state, lcg_next(before)) << "exactly one draw per call";
        std::unique_ptr<FrameImage> want = expected_banner(banner_text, 120, 80, j);
        EXPECT_EQ(0, std::memcmp(f.image->bytes, want->bytes, frame_image_size)) << "j " << j;
    }
}

TEST(DrawBanner, AtTheTopGlyphRowsZeroAndOneShareRowZero) {
    Fixture f;
    set_frame_header(*f.image, banner_row_count);
    f.next_jitter(0);
    draw_banner(*f.m, *f.image, f.rs, "E", 0, 0);  // c = 7: 'E' rows 0 and 1 at offsets 0..7
    EXPECT_EQ(frame_width_bits(*f.image), 2560);
    EXPECT_EQ(frame_row_count(*f.image), 197);
    for (int k = 0; k < 8; ++k) {
        const uint8_t both = rom_font_byte('E', 0) | rom_font_byte('E', 1);
        const int offset = 7 - k;
        if (offset >= 4) {
            EXPECT_EQ(f.image->bytes[offset], (both >> k & 1) ? banner_colour : 0) << offset;
        }
    }
    // Glyph row r >= 2 uses row_start[r]: picture row r - 1.
    for (int r = 2; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(f.image->bytes[f.rs.row_start[r] + 7 - k], (rom_font_byte('E', r) >> k & 1) ? banner_colour : 0);
    // The banner's own first character leaves rows 0 and 1 alone.
    EXPECT_EQ(rom_font_byte('-', 0), 0);
    EXPECT_EQ(rom_font_byte('-', 1), 0);
}

// --- Bounce ------------------------------------------------------------------

TEST(BounceBanner, FirstFramesAndTurnPoints) {
    BannerMotion b{};
    std::vector<std::pair<int, int>> drawn;  // position handed to draw_banner in frames 1..
    for (int frame = 1; frame <= 3000; ++frame) {
        drawn.emplace_back(b.banner_x, b.banner_y);
        bounce_banner(b);
    }
    const std::pair<int, int> first[] = {{0, 0}, {0, 0}, {1, 1}, {2, 2}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(drawn[i], first[i]) << "frame " << i + 1;

    // After the first sweep the text runs 9..231 across and 9..191 down, drawn
    // at each turn point once before it turns.
    int min_x = 999, max_x = -999, min_y = 999, max_y = -999;
    for (size_t i = 300; i + 1 < drawn.size(); ++i) {
        min_x = std::min(min_x, drawn[i].first), max_x = std::max(max_x, drawn[i].first);
        min_y = std::min(min_y, drawn[i].second), max_y = std::max(max_y, drawn[i].second);
        if (drawn[i].first == 231) {
            EXPECT_EQ(drawn[i + 1].first, 230);
        }
        if (drawn[i].first == 9) {
            EXPECT_EQ(drawn[i + 1].first, 10);
        }
        if (drawn[i].second == 191) {
            EXPECT_EQ(drawn[i + 1].second, 190);
        }
        if (drawn[i].second == 9) {
            EXPECT_EQ(drawn[i + 1].second, 10);
        }
        if (i + 444 < drawn.size()) {
            EXPECT_EQ(drawn[i].first, drawn[i + 444].first);
        }
        if (i + 364 < drawn.size()) {
            EXPECT_EQ(drawn[i].second, drawn[i + 364].second);
        }
    }
    EXPECT_EQ(min_x, 9);
    EXPECT_EQ(max_x, 231);
    EXPECT_EQ(min_y, 9);
    EXPECT_EQ(max_y, 191);
    EXPECT_EQ(drawn[191], std::make_pair(190, 190));  // frame 192: (191, 191) is next
    EXPECT_EQ(drawn[192], std::make_pair(191, 191));
    EXPECT_EQ(drawn[193], std::make_pair(192, 190));
}

// --- Comb seeding ------------------------------------------------------------

TEST(CombSeeding, ColumnTest) {
    // Columns whose number modulo 32 is 0..3 or 8..11 are never heated.
    for (int c = 1; c <= 319; ++c) {
        const int r = c % 32;
        EXPECT_EQ(comb_column_heats(c), !(r <= 3 || (r >= 8 && r <= 11))) << c;
    }
    EXPECT_FALSE(comb_column_heats(10));
    EXPECT_TRUE(comb_column_heats(19));
    EXPECT_TRUE(comb_column_heats(28));
}

TEST(CombSeeding, FrameOneSeedsEveryNinthColumnFromTen) {
    Fixture f;
    uint8_t* seed = f.image->bytes + seed_row_offset;
    for (int q = 0; q < seed_row_length; ++q) seed[q] = q % 3 == 0 ? 255 : 40;  // so both tests show
    std::vector<uint8_t> want(seed, seed + seed_row_length);

    uint32_t s = f.m->random_state;
    for (int c = 10; c <= 316; c += 9) {
        // The whole parts of value x 2 and value x 15, value = state / 2^24.
        s = lcg_next(s);
        const bool hot = (2 * uint64_t(s)) >> 24 == 0;
        s = lcg_next(s);
        const bool cold = (15 * uint64_t(s)) >> 24 == 1;
        if (hot && comb_column_heats(c)) want[c - 1] = 255;
        if (cold) want[c - 1] = 0;
    }
    BannerSeeding seeding{};
    seed_banner_row(*f.m, *f.image, seeding);
    EXPECT_EQ(std::vector<uint8_t>(seed, seed + seed_row_length), want);
    EXPECT_EQ(f.m->random_state, s) << "two draws for each of the 35 seeded columns";
    EXPECT_EQ(seeding.seed_counter, 4);
    EXPECT_EQ(f.image->bytes[seed_row_offset - 1], 0);
    EXPECT_EQ(f.image->bytes[seed_row_offset + seed_row_length], 0);
}

TEST(CombSeeding, OnlyCombColumnsEverTurnHot) {
    Fixture f;
    const uint8_t* seed = f.image->bytes + seed_row_offset;
    BannerSeeding seeding{};
    std::vector<bool> ever_hot(seed_row_length);
    for (int frame = 0; frame < 400; ++frame) {
        seed_banner_row(*f.m, *f.image, seeding);
        ASSERT_GE(seeding.seed_counter, 1);
        ASSERT_LE(seeding.seed_counter, 9);
        for (int q = 0; q < seed_row_length; ++q) ever_hot[q] = ever_hot[q] || seed[q] == 255;
    }
    // Columns 1, 2, 3, 8, 9, 10, 11, 32, ... only ever get heat from their
    // neighbours; every other column is heated now and then.
    for (int q = 0; q < 319; ++q) {
        const int r = (q + 1) % 32;
        EXPECT_EQ(ever_hot[q], !(r <= 3 || (r >= 8 && r <= 11))) << "column " << q + 1;
    }
    EXPECT_FALSE(ever_hot[319]);
}

TEST(BannerFrame, SeedingDrawsComeBeforeTheJitter) {
    Fixture f;
    BannerSeeding seeding{};
    seed_banner_row(*f.m, *f.image, seeding);
    std::memset(f.image->bytes, 0, frame_image_size);
    const uint32_t after_seeding = f.m->random_state;
    draw_banner(*f.m, *f.image, f.rs, banner_text, 100, 50);

    // Replay: 70 seeding draws from the start, then the 71st is the jitter.
    uint32_t s = 327680;
    for (int i = 0; i < 70; ++i) s = lcg_next(s);
    EXPECT_EQ(after_seeding, s);
    const int j = int(lcg_next(s) >> 22);
    std::unique_ptr<FrameImage> want = expected_banner(banner_text, 100, 50, j);
    EXPECT_EQ(0, std::memcmp(f.image->bytes, want->bytes, frame_image_size)) << "j " << j;
}

// --- Whole runs --------------------------------------------------------------

using GrabHost = ScreenGrabHost;

struct RunResult {
    int status;
    std::string text;
    std::string trace;
};

RunResult run_banner_demo(Options options, GrabHost& host) {
    Console console;
    int32_t hundredths = 3600 * 100;
    console.clock = [&hundredths] { return hundredths += 1000; };  // 10 s per reading
    RunResult run;
    console.text_sink = &run.text;
    options.host = "headless";
    options.trace_path = temp_path("vespera3_trace");
    run.status = run_program(vespera3_demo, options, host, console);
    std::ifstream in(options.trace_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    run.trace = ss.str();
    std::remove(options.trace_path.c_str());
    return run;
}

// The first frames composed step by step from the pieces, with the plain
// reference fire step: start-up draws, then per frame the orbits, the fire,
// the seeding, the banner at the position before its bounce.
TEST(Vespera3, FramesComposeInTheirOrder) {
    Options options;
    options.frames = 4;
    GrabHost host;
    const RunResult run = run_banner_demo(options, host);
    ASSERT_EQ(run.status, 0);

    Fixture f;
    std::unique_ptr<Tables> t(new Tables{});
    build_trig_tables(*t);
    build_divide_table(*t);
    build_cool_table(*t, -1);
    Orbits orbits{};
    Bitmaps bitmaps{};
    load_orbits(*f.m, orbits);
    load_ball_bitmap(*f.m, bitmaps);
    uint32_t s = 327680;
    for (int q = 0; q < seed_row_length; ++q) {
        s = lcg_next(s);
        if (s >> 23) f.image->bytes[seed_row_offset + q] = 255;  // whole part of value x 2 is 1
    }
    f.m->random_state = s;
    set_frame_header(*f.image, banner_row_count);
    BannerSeeding seeding{};
    const int16_t drawn_at[][2] = {{0, 0}, {0, 0}, {1, 1}, {2, 2}};
    std::string want;
    for (int frame = 1; frame <= 4; ++frame) {
        draw_orbits(*f.image, orbits, *t, bitmaps);
        propagate_fire_reference(*f.image, *t, 1);
        seed_banner_row(*f.m, *f.image, seeding);
        draw_banner(*f.m, *f.image, f.rs, "-Emberglow-", drawn_at[frame - 1][0], drawn_at[frame - 1][1]);
        char line[32];
        std::snprintf(line, sizeof line, "%d %08x\n", frame, frame_crc(*f.image));
        want += line;
    }
    EXPECT_EQ(run.trace, want + "END frames=4\n");
}

TEST(Vespera3, ScreenAfterTheFirstFrame) {
    Options options;
    options.frames = 1;
    GrabHost host;
    const RunResult run = run_banner_demo(options, host);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(host.screen.size(), size_t(screen_width * screen_height));
    // Shown at (0, 2) with 197 rows: screen rows 0, 1 and 199 stay 0.
    for (int x = 0; x < screen_width; ++x) {
        EXPECT_EQ(host.screen[x], 0);
        EXPECT_EQ(host.screen[screen_width + x], 0);
        EXPECT_EQ(host.screen[screen_width * 199 + x], 0);
    }
    // The four bands, entry 255 left black, entry 254 full white.
    const uint8_t want[][4] = {{0, 0, 0, 0},     {63, 0, 0, 0},    {64, 1, 0, 0},  {126, 63, 0, 0},
                               {128, 63, 1, 0},  {191, 63, 63, 0}, {254, 63, 63, 63}, {255, 0, 0, 0}};
    for (const auto& e : want)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(host.dac[e[0]][c], e[1 + c]) << "entry " << int(e[0]);
    // Frame 1 draws the banner at (0, 0): its "-" and "E" lie on the first
    // picture rows, screen rows 2.., in colour 128.
    int banner_pixels = 0;
    for (int y = 2; y < 12; ++y)
        for (int x = 0; x < 100; ++x) banner_pixels += host.screen[screen_width * y + x] == banner_colour;
    EXPECT_GT(banner_pixels, 60);
}

TEST(Vespera3, AnyKeyEndsItAfterTheFrameItArrivesIn) {
    struct Case {
        KeyPress key;
        int32_t frames_shown;
    };
    const Case cases[] = {
        {{'a', 30}, 1},  // an ordinary key
        {{27, 1}, 1},    // Esc
        {{0, 59}, 1},    // F1: extended, returned as 0, 59
        {{0, 141}, 5},   // not a standard extended code: taken and dropped
    };
    for (const Case& k : cases) {
        Options options;
        options.frames = 5;
        options.keys.push_back(ScriptedKey{1, k.key});
        GrabHost host;
        const RunResult run = run_banner_demo(options, host);
        EXPECT_EQ(run.status, 0);
        const std::string end = "END frames=" + std::to_string(k.frames_shown) + "\n";
        EXPECT_TRUE(run.trace.size() >= end.size() &&
                    run.trace.compare(run.trace.size() - end.size(), end.size(), end) == 0)
            << "scan " << int(k.key.scan_code) << ": " << run.trace;
    }
}

}  // namespace
