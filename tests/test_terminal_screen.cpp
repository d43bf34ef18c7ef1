// The terminal picture: layout, colour mapping, sampling and the cell difference.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/terminal_screen.h"

namespace {

// --- Layout -----------------------------------------------------------------

struct LayoutCase {
    int columns, rows;
    int cell_columns, cell_rows, origin_column, origin_row;
};

TEST(TerminalLayout, LargestFitOfTheFullProportions) {
    const LayoutCase cases[] = {
        {320, 100, 320, 100, 0, 0},   // exactly full resolution
        {160, 50, 160, 50, 0, 0},     // half size fills the pane
        {80, 24, 76, 24, 2, 0},       // the usual terminal: rows decide
        {200, 24, 76, 24, 62, 0},     // wide: centred across
        {80, 60, 80, 25, 0, 17},      // tall: centred down
        {400, 150, 320, 100, 40, 25}, // never beyond one cell a pixel
        {1, 1, 1, 1, 0, 0},
        {0, 0, 1, 1, 0, 0},           // a terminal that says nothing gets one cell
    };
    for (const LayoutCase& c : cases) {
        TerminalLayout l;
        layout_terminal_picture(l, c.columns, c.rows);
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        EXPECT_EQ(l.cell_columns, c.cell_columns);
        EXPECT_EQ(l.cell_rows, c.cell_rows);
        EXPECT_EQ(l.origin_column, c.origin_column);
        EXPECT_EQ(l.origin_row, c.origin_row);
    }
}

// Every picture pixel covers at least one screen pixel and together they
// cover the screen once, whatever the size.
TEST(TerminalLayout, SamplesCoverTheScreen) {
    for (int columns = 1; columns <= 330; ++columns) {
        TerminalLayout l;
        layout_terminal_picture(l, columns, 1000);
        ASSERT_EQ(l.column_start[0], 0);
        ASSERT_EQ(l.column_start[l.cell_columns], 320);
        for (int i = 0; i < l.cell_columns; ++i) ASSERT_LT(l.column_start[i], l.column_start[i + 1]);
        ASSERT_EQ(l.row_start[0], 0);
        ASSERT_EQ(l.row_start[2 * l.cell_rows], 200);
        for (int j = 0; j < 2 * l.cell_rows; ++j) ASSERT_LT(l.row_start[j], l.row_start[j + 1]);
    }
}

// --- Colours ----------------------------------------------------------------

uint8_t palette_component(int index, int channel) {
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) return uint8_t(8 + 10 * (index - 232));
    const int i = index - 16;
    return uint8_t(levels[channel == 0 ? i / 36 : channel == 1 ? i / 6 % 6 : i % 6]);
}

int distance(int r, int g, int b, int index) {
    const int dr = r - palette_component(index, 0), dg = g - palette_component(index, 1),
              db = b - palette_component(index, 2);
    return dr * dr + dg * dg + db * db;
}

// The choice is as near as the nearest of all 240 entries: every value on
// each axis, with the other two on a coarse grid.
TEST(TerminalColour, NearestOfThe256Palette) {
    for (int axis = 0; axis < 3; ++axis)
        for (int v = 0; v < 256; ++v)
            for (int a = 0; a < 256; a += 17)
                for (int b = 0; b < 256; b += 17) {
                    int c[3];
                    c[axis] = v, c[(axis + 1) % 3] = a, c[(axis + 2) % 3] = b;
                    int best = 1 << 30;
                    for (int i = 16; i < 256; ++i) best = std::min(best, distance(c[0], c[1], c[2], i));
                    const uint8_t chosen = nearest_256_colour(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]));
                    ASSERT_GE(chosen, 16);
                    ASSERT_EQ(distance(c[0], c[1], c[2], chosen), best) << c[0] << "," << c[1] << "," << c[2];
                }
}

TEST(TerminalColour, KnownEntries) {
    EXPECT_EQ(nearest_256_colour(0, 0, 0), 16);
    EXPECT_EQ(nearest_256_colour(255, 255, 255), 231);
    EXPECT_EQ(nearest_256_colour(255, 0, 0), 196);
    EXPECT_EQ(nearest_256_colour(255, 255, 0), 226);
    EXPECT_EQ(nearest_256_colour(128, 128, 128), 244);  // the grey ramp beats the cube
    EXPECT_EQ(terminal_colour(0x12, 0x34, 0x56, true), 0x123456u);
}

TEST(TerminalColour, DacComponentsWiden) {
    EXPECT_EQ(widen_dac_component(0), 0);
    EXPECT_EQ(widen_dac_component(63), 255);
    EXPECT_EQ(widen_dac_component(32), 130);
    EXPECT_EQ(widen_dac_component(64 + 1), 4);  // only the low 6 bits are a component
}

// --- Sampling -----------------------------------------------------------------

struct Picture {
    uint8_t screen[320 * 200] = {};
    uint8_t dac[256][3] = {};
};

// At full resolution each cell is exactly its two pixels.
TEST(TerminalSampling, FullResolutionIsExact) {
    std::unique_ptr<Picture> p(new Picture);
    for (int i = 0; i < 256; ++i) p->dac[i][0] = uint8_t(i & 63), p->dac[i][1] = uint8_t(i >> 2), p->dac[i][2] = 7;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) p->screen[320 * y + x] = uint8_t(x * 7 + y * 13);
    TerminalLayout l;
    layout_terminal_picture(l, 320, 100);
    std::vector<TerminalCell> cells(terminal_max_cells);
    sample_terminal_cells(p->screen, p->dac, l, true, cells.data());
    auto rgb = [&](int x, int y) {
        const uint8_t* c = p->dac[p->screen[320 * y + x]];
        return terminal_colour(widen_dac_component(c[0]), widen_dac_component(c[1]), widen_dac_component(c[2]), true);
    };
    for (int r = 0; r < 100; ++r)
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(cells[r * 320 + x].top, rgb(x, 2 * r));
            ASSERT_EQ(cells[r * 320 + x].bottom, rgb(x, 2 * r + 1));
        }
}

// Smaller pictures average the pixels they cover: a fine checkerboard of black
// and full red becomes an even mid red, not a pattern of one or the other.
TEST(TerminalSampling, SmallerPicturesAverage) {
    std::unique_ptr<Picture> p(new Picture);
    p->dac[1][0] = 63;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) p->screen[320 * y + x] = uint8_t((x + y) & 1);
    p->screen[0] = 1;  // one more red pixel in the top-left cell's top half
    TerminalLayout l;
    layout_terminal_picture(l, 160, 50);  // 2 x 2 screen pixels a picture pixel
    std::vector<TerminalCell> cells(terminal_max_cells);
    sample_terminal_cells(p->screen, p->dac, l, true, cells.data());
    EXPECT_EQ(cells[0].top, uint32_t(191) << 16);        // (3 x 255 + 2) / 4
    EXPECT_EQ(cells[0].bottom, uint32_t(128) << 16);     // (2 x 255 + 2) / 4, rounded
    EXPECT_EQ(cells[49 * 160 + 159].top, uint32_t(128) << 16);
    sample_terminal_cells(p->screen, p->dac, l, false, cells.data());
    EXPECT_EQ(cells[1].top, nearest_256_colour(128, 0, 0));
}

// --- Cell difference ----------------------------------------------------------

struct Screen {
    TerminalLayout layout;
    std::vector<TerminalCell> shown, next;
    std::vector<char> out;

    Screen(int columns, int rows) {
        layout_terminal_picture(layout, columns, rows);
        const int cells = layout.cell_columns * layout.cell_rows;
        shown.assign(size_t(cells), terminal_cell_unknown);
        next.assign(size_t(cells), TerminalCell{0, 0});
        out.resize(size_t(cells) * terminal_max_cell_bytes);
    }
    std::string encode(bool truecolor = true) {
        const size_t n = encode_changed_cells(shown.data(), next.data(), layout, truecolor, out.data());
        EXPECT_LE(n, out.size());
        return std::string(out.data(), n);
    }
};

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

const std::string half_block = "\xe2\x96\x80";

TEST(TerminalCells, FirstPictureSendsEveryCellThenNothing) {
    Screen s(16, 5);  // a 16 x 5 picture
    const std::string first = s.encode();
    EXPECT_EQ(count_of(first, half_block), 80u);
    EXPECT_EQ(count_of(first, "\x1b[38;2;0;0;0;48;2;0;0;0m"), 1u);  // one pen for all the black cells
    EXPECT_EQ(count_of(first, "H"), 5u);                             // one cursor move a row
    EXPECT_EQ(s.encode(), "");                                       // nothing changed since
}

TEST(TerminalCells, OnlyChangedCellsAreSent) {
    Screen s(200, 24);  // 76 x 24 picture at column 62
    s.encode();
    s.next[3 * 76 + 10] = TerminalCell{0xFF8000, 0x000010};
    EXPECT_EQ(s.encode(), "\x1b[4;73H\x1b[38;2;255;128;0;48;2;0;0;16m" + half_block);

    // Two changes on one row: one cursor move, then a step right over the
    // unchanged cells, and the pen is not set again for the same colours.
    s.next[5 * 76 + 0] = TerminalCell{1, 2};
    s.next[5 * 76 + 4] = TerminalCell{1, 2};
    EXPECT_EQ(s.encode(), "\x1b[6;63H\x1b[38;2;0;0;1;48;2;0;0;2m" + half_block + "\x1b[3C" + half_block);

    // Neighbours: no cursor move between them; only the colour that changed.
    s.next[7 * 76 + 1] = TerminalCell{1, 2};
    s.next[7 * 76 + 2] = TerminalCell{1, 3};
    EXPECT_EQ(s.encode(), "\x1b[8;64H\x1b[38;2;0;0;1;48;2;0;0;2m" + half_block + "\x1b[48;2;0;0;3m" + half_block);
}

TEST(TerminalCells, PaletteColoursIn256Mode) {
    Screen s(16, 5);
    s.encode(false);
    s.next[0] = TerminalCell{196, 16};
    EXPECT_EQ(s.encode(false), "\x1b[1;1H\x1b[38;5;196;48;5;16m" + half_block);
}

// The output buffer is sized for the worst case: every cell its own colours,
// every second cell changed, on a terminal whose numbers are long.
TEST(TerminalCells, WorstCaseFitsTheBuffer) {
    Screen s(65535, 65535);
    ASSERT_EQ(s.layout.cell_columns, 320);
    s.encode();
    for (size_t i = 0; i < s.next.size(); i += 2) s.next[i] = TerminalCell{0xFFFFFF - uint32_t(i), 0xFEFEFE - uint32_t(i)};
    const std::string changed = s.encode();
    EXPECT_EQ(count_of(changed, half_block), s.next.size() / 2);
}

}  // namespace
