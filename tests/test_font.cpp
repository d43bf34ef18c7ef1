// The 8 x 8 font: which codes are drawn, that every drawn glyph can be told
// from every other, the spacing column, and the error report on the graphics
// screen read back cell by cell through the 40 x 25 character grid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/hosts.h"
#include "machine.h"
#include "palette.h"
#include "run_frame.h"
#include "test_support.h"

namespace {

TEST(Font, ControlCodesAndDeleteAreBlankEveryPrintableIsDrawn) {
    for (int code = 0; code < 128; ++code) {
        int lit = 0;
        for (int row = 0; row < 8; ++row) lit += __builtin_popcount(rom_font_byte(code, row));
        if (code <= 32 || code == 127) {
            EXPECT_EQ(lit, 0) << "code " << code;
        } else {
            EXPECT_GE(lit, 4) << "code " << code << " '" << char(code) << "'";
        }
    }
}

TEST(Font, OutsideTheTableReadsAsBlank) {
    const int cases[][2] = {{128, 0}, {255, 3}, {-1, 0}, {'A', 8}, {'A', -1}};
    for (const auto& c : cases) EXPECT_EQ(rom_font_byte(c[0], c[1]), 0) << c[0] << "," << c[1];
}

TEST(Font, NoTwoPrintableGlyphsAlike) {
    for (int a = 33; a < 127; ++a)
        for (int b = a + 1; b < 127; ++b) {
            bool same = true;
            for (int row = 0; row < 8; ++row) same = same && rom_font_byte(a, row) == rom_font_byte(b, row);
            EXPECT_FALSE(same) << "'" << char(a) << "' and '" << char(b) << "'";
        }
}

TEST(Font, RightmostColumnKeepsCharactersApart) {
    // Text cells abut with no gap, so the spacing is the font's own: only the
    // underscore, which should join up, lights the cell's last column.
    for (int code = 32; code < 127; ++code)
        for (int row = 0; row < 8; ++row)
            if (code != '_') {
                EXPECT_EQ(rom_font_byte(code, row) & 1, 0) << "'" << char(code) << "' row " << row;
            }
}

// --- The error report on the graphics screen ---------------------------------

// Somebody is there to press a key, so the whole report is drawn; the key
// comes at once. The screen is kept as last presented.
class ReportHost : public ScreenGrabHost {
public:
    bool can_wait_for_key() override { return true; }
    void wait_for_key(Machine&) override {}
};

// The fire palette of the banner demo, a screen full of heat, then a failure.
void fail_in_graphics_mode(Machine& m, FrameImage&, void*) {
    enter_graphics_mode(m);
    set_band_palette(m);
    black_entry_zero_in_place(m);
    for (int i = 0; i < screen_width * screen_height; ++i) m.screen[i] = uint8_t(64 + i % 191);
    fatal_error("Illegal function call");
}

// The character in one grid cell, or '?' when the cell matches no glyph.
char read_cell(const std::vector<uint8_t>& screen, int column, int row, uint8_t colour) {
    for (int code = 32; code < 127; ++code) {
        bool match = true;
        for (int r = 0; r < 8 && match; ++r)
            for (int c = 0; c < 8 && match; ++c) {
                const uint8_t pixel = screen[screen_width * (8 * row + r) + 8 * column + c];
                const bool lit = rom_font_byte(code, r) & (0x80 >> c);
                match = pixel == (lit ? colour : 0);
            }
        if (match) return char(code);
    }
    return '?';
}

TEST(ErrorReport, ReadsBackFromTheCharacterGrid) {
    const Demo program = {"vespera3", "", 0, fail_in_graphics_mode, nullptr, 0, 2, true};
    ReportHost host;
    Console console;
    std::string text;
    console.text_sink = &text;
    Options options;
    EXPECT_EQ(run_program(program, options, host, console), 1);
    ASSERT_EQ(host.screen.size(), size_t(screen_width * screen_height));

    // Drawn in the brightest entry, the band palette's white 254.
    const uint8_t colour = 254;
    ASSERT_EQ(host.dac[colour][0] + host.dac[colour][1] + host.dac[colour][2], 3 * 63);

    std::vector<std::string> rows;
    for (int row = 0; row < text_grid_rows; ++row) {
        std::string line;
        for (int column = 0; column < text_grid_columns; ++column) line += read_cell(host.screen, column, row, colour);
        rows.push_back(line);
    }
    // The report starts on a new line and wraps at 40 columns; after its line
    // end come a blank line and the prompt. The teletype clears nothing, so
    // cells it never wrote still hold the fire.
    const std::string fire(40, '?');
    EXPECT_EQ(rows[0], fire);
    EXPECT_EQ(rows[1], "Illegal function call in module vespera3");
    EXPECT_EQ(rows[2].substr(0, 12), " at address ");
    EXPECT_EQ(rows[2][16], ':') << rows[2];
    for (int i : {12, 13, 14, 15, 17, 18, 19, 20})
        EXPECT_TRUE(std::strchr("0123456789ABCDEF", rows[2][i])) << rows[2];
    EXPECT_EQ(rows[2].substr(21), fire.substr(21));
    EXPECT_EQ(rows[3], fire);
    EXPECT_EQ(rows[4], "Hit any key to return to system" + fire.substr(31));
    for (int row = 5; row < text_grid_rows; ++row) EXPECT_EQ(rows[row], fire) << row;
}

}  // namespace
