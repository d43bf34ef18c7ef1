// The emulated screen as a text terminal shows it: each character cell holds
// two pixels stacked, the upper half block in the top pixel's colour over the
// bottom pixel's colour as background. The 320 x 200 picture is scaled down
// by averaging to the largest size with the proportions of the full one
// (320 x 100 cells) that fits the terminal, and centred on it; the cells
// around it are painted black. Where the locale cannot show the half block
// (not UTF-8) each cell is one pixel, a space in the pixel's colour.
//
// Everything here is free functions on plain data, so that the layout, the
// colour mapping and the cell difference can be tested without a terminal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../palette.h"
#include "terminal_colours.h"

constexpr int terminal_max_cell_columns = 320;  // full resolution: one cell a pixel wide,
constexpr int terminal_max_cell_rows = 100;     // and two pixels tall
constexpr int terminal_max_cells = terminal_max_cell_columns * terminal_max_cell_rows;

// Where the picture goes on a terminal of `columns` x `rows`, and which
// screen pixels each picture pixel averages.
struct TerminalLayout {
    int columns, rows;              // the terminal
    bool half_blocks;               // two pixels a cell; else one (a space)
    int cell_columns, cell_rows;    // the picture, in cells
    int origin_column, origin_row;  // its top-left cell, from 0
    // Picture column i averages screen columns column_start[i] to
    // column_start[i + 1] - 1; picture pixel row j (two to a cell) likewise rows.
    uint16_t column_start[terminal_max_cell_columns + 1];
    uint16_t row_start[2 * terminal_max_cell_rows + 1];
};

void layout_terminal_picture(TerminalLayout& layout, int columns, int rows, bool half_blocks = true);

// A cell's two colours as the terminal is told them: 0xRRGGBB in 24-bit
// colour, else an index of the terminal's palette (256 or 16 colours).
struct TerminalCell {
    uint32_t top, bottom;
};

inline bool operator==(const TerminalCell& a, const TerminalCell& b) {
    return a.top == b.top && a.bottom == b.bottom;
}

// A cell the terminal has not been sent: differs from every colour.
constexpr TerminalCell terminal_cell_unknown = {0xFFFFFFFFu, 0xFFFFFFFFu};

// The nearest entry of the xterm 256-colour palette outside the 16 system
// colours (which each user sets differently): the 6 x 6 x 6 cube at 16..231
// or the grey ramp at 232..255, by squared distance in RGB.
uint8_t nearest_256_colour(uint8_t red, uint8_t green, uint8_t blue);

// The colours the terminal can show: how many, and for 16 and 8 colours
// which RGB the ANSI indices are thought to show.
struct TerminalColours {
    ColourDepth depth;
    const uint8_t (*ansi)[3];  // xterm_16_colours or linux_16_colours
};

constexpr TerminalColours terminal_truecolor = {ColourDepth::truecolor, xterm_16_colours};
constexpr TerminalColours terminal_256_colours = {ColourDepth::c256, xterm_16_colours};

// The colour the terminal is told for an 8-bit RGB.
uint32_t terminal_colour(uint8_t red, uint8_t green, uint8_t blue, const TerminalColours& colours);
inline uint32_t terminal_colour(uint8_t red, uint8_t green, uint8_t blue, bool truecolor) {
    return terminal_colour(red, green, blue, truecolor ? terminal_truecolor : terminal_256_colours);
}

// The picture's cells from the 320 x 200 screen and the DAC, each picture
// pixel the rounded mean of the screen pixels it covers. With one pixel a
// cell, top and bottom are the same.
void sample_terminal_cells(const uint8_t* screen, const uint8_t (*dac_rgb)[3], const TerminalLayout& layout,
                           const TerminalColours& colours, TerminalCell* cells);
inline void sample_terminal_cells(const uint8_t* screen, const uint8_t (*dac_rgb)[3], const TerminalLayout& layout,
                                  bool truecolor, TerminalCell* cells) {
    sample_terminal_cells(screen, dac_rgb, layout, truecolor ? terminal_truecolor : terminal_256_colours, cells);
}

// The most bytes one cell can take in the output of encode_changed_cells: a
// cursor move (at most "\x1b[RRRRR;CCCCCH"), both colours in 24 bits and the
// three bytes of the half block.
constexpr size_t terminal_max_cell_bytes = 56;

// Writes the escape sequences that bring the terminal from `shown` to `next`
// (both cell_columns x cell_rows, row by row), touching only the cells that
// differ, and records them in `shown`. `out` must hold
// cell_columns * cell_rows * terminal_max_cell_bytes bytes. Returns the length.
size_t encode_changed_cells(TerminalCell* shown, const TerminalCell* next, const TerminalLayout& layout,
                            ColourDepth depth, char* out);
inline size_t encode_changed_cells(TerminalCell* shown, const TerminalCell* next, const TerminalLayout& layout,
                                   bool truecolor, char* out) {
    return encode_changed_cells(shown, next, layout, truecolor ? ColourDepth::truecolor : ColourDepth::c256, out);
}

// The black of each depth as a background: "48;2;0;0;0", "48;5;16" (the
// cube's black, which users do not redefine) or "40".
const char* black_background(ColourDepth depth);

// Writes v in decimal (the numbers of escape sequences); returns the end.
char* append_number(char* out, uint32_t v);

// Paints every cell of a `columns` x `rows` terminal outside the rectangle
// of `width` x `height` cells at (`left`, `top`) (from 0) black with spaces,
// so that the terminal's own background never shows. Returns the length
// written to `out`, which must hold terminal_black_bytes(columns, rows).
size_t encode_black_outside(int columns, int rows, int left, int top, int width, int height, ColourDepth depth,
                            char* out);
constexpr size_t terminal_black_bytes(int columns, int rows) {
    return size_t(columns + 32) * size_t(rows) + 32;
}
