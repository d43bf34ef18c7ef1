// The emulated screen as terminal cells. See terminal_screen.h.
#include "terminal_screen.h"

#include <algorithm>
#include <cstring>

// Works in whole cells and integer division throughout, so a terminal of 80 x 24 gives a picture
// of 76 x 24 cells with two columns to spare on each side.
void layout_terminal_picture(TerminalLayout& l, int columns, int rows, bool half_blocks) {
    // A size of zero or less counts as 1, which keeps the divisions by the picture's size below
    // from dividing by zero.
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    l.columns = columns;
    l.rows = rows;
    l.half_blocks = half_blocks;
    // The full picture is 320 x 100 cells: take the largest size of those
    // proportions that fits, never more than one cell per screen column.
    if (int64_t(columns) * terminal_max_cell_rows <= int64_t(rows) * terminal_max_cell_columns) {
        // Here the width is the limit: the rows that follow from it cannot exceed `rows`, because
        // of the comparison above.
        l.cell_columns = std::min(columns, terminal_max_cell_columns);
        // Three columns would give 3 * 100 / 320 = 0 rows, so at least one is kept.
        l.cell_rows = std::max(1, l.cell_columns * terminal_max_cell_rows / terminal_max_cell_columns);
    } else {
        // Here the height is the limit: 24 rows give 24 * 320 / 100 = 76 columns.
        l.cell_rows = std::min(rows, terminal_max_cell_rows);
        l.cell_columns = std::max(1, l.cell_rows * terminal_max_cell_columns / terminal_max_cell_rows);
    }
    // An odd spare column or row goes to the right or the bottom, as the halves are rounded down.
    l.origin_column = (columns - l.cell_columns) / 2;
    l.origin_row = (rows - l.cell_rows) / 2;
    // With at most 320 columns and 200 pixel rows every picture pixel covers
    // at least one screen pixel.
    for (int i = 0; i <= l.cell_columns; ++i) l.column_start[i] = uint16_t(i * 320 / l.cell_columns);
    const int pixel_rows = half_blocks ? 2 * l.cell_rows : l.cell_rows;
    // The loop includes j == pixel_rows, whose entry is 200: the sampler reads entry j + 1 as the
    // end of row j. With 48 pixel rows the starts run 0, 4, 8, 12, 16, 20, 25, so the rows cover
    // four or five screen lines.
    for (int j = 0; j <= pixel_rows; ++j) l.row_start[j] = uint16_t(j * 200 / pixel_rows);
}

// --- Colours -----------------------------------------------------------------

static constexpr uint8_t cube_levels[6] = {0, 95, 135, 175, 215, 255};

static int square(int v) { return v * v; }

// The cube is a separable grid, so the nearest cube colour is the nearest
// level on each axis; the cut points are the midpoints between the levels.
static int nearest_cube_level(int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; }

// Finds the best cube colour and the best grey separately and keeps the closer. For (200, 100, 50)
// the cube levels are 4, 1, 1, that is (215, 95, 95) at distance 2275; the nearest grey, 118, is
// at 11672, so the answer is 16 + 144 + 6 + 1 = 167.
uint8_t nearest_256_colour(uint8_t red, uint8_t green, uint8_t blue) {
    const int r = nearest_cube_level(red), g = nearest_cube_level(green), b = nearest_cube_level(blue);
    const int cube_distance =
        square(red - cube_levels[r]) + square(green - cube_levels[g]) + square(blue - cube_levels[b]);
    // The distance to a grey v is 3 (v - mean)^2 plus a constant, so the
    // nearest grey is the level nearest the mean; the ramp is 8, 18, .., 238.
    const int sum = red + green + blue;
    int k = (sum - 24 + 15) / 30;  // round((mean - 8) / 10)
    // White has the sum 765 and gives k = 25, past the end of the ramp. A sum below 9 makes the
    // numerator negative, but the division truncates it to 0.
    k = std::clamp(k, 0, 23);
    const int grey = 8 + 10 * k;
    const int grey_distance = square(red - grey) + square(green - grey) + square(blue - grey);
    // A tie goes to the cube. A mid grey of 128 is 147 away from the cube's 135 but exactly k =
    // 12, hence 244.
    if (grey_distance < cube_distance) return uint8_t(232 + k);
    return uint8_t(16 + 36 * r + 6 * g + b);
}

uint32_t terminal_colour(uint8_t red, uint8_t green, uint8_t blue, const TerminalColours& colours) {
    switch (colours.depth) {
    case ColourDepth::truecolor: return uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    case ColourDepth::c256: return nearest_256_colour(red, green, blue);
    case ColourDepth::c16: return nearest_palette_colour(colours.ansi, 16, red, green, blue);
    case ColourDepth::c8: break;
    }
    // Eight colours search only the first half of the same table, so the bright ones are never
    // chosen.
    return nearest_palette_colour(colours.ansi, 8, red, green, blue);
}

// --- Sampling ----------------------------------------------------------------

void sample_terminal_cells(const uint8_t* screen, const uint8_t (*dac_rgb)[3], const TerminalLayout& l,
                           const TerminalColours& colours, TerminalCell* cells) {
    // The DAC is widened once per picture, so the inner loop only looks colours up.
    uint8_t palette[256][3];
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) palette[i][c] = widen_dac_component(dac_rgb[i][c]);

    const int per_cell = l.half_blocks ? 2 : 1;
    for (int j = 0; j < per_cell * l.cell_rows; ++j) {
        const int y0 = l.row_start[j], y1 = l.row_start[j + 1];
        // With half blocks, pixel rows 2 and 3 both land in cell row 1, the first as its top and
        // the second as its bottom.
        TerminalCell* row = cells + (j / per_cell) * l.cell_columns;
        for (int i = 0; i < l.cell_columns; ++i) {
            const int x0 = l.column_start[i], x1 = l.column_start[i + 1];
            // The sums cannot overflow: even the whole screen in white adds up to 64000 * 255,
            // about 16 million.
            uint32_t sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = screen + 320 * y;
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* rgb = palette[p[x]];
                    sum[0] += rgb[0];
                    sum[1] += rgb[1];
                    sum[2] += rgb[2];
                }
            }
            // Never zero with a layout from layout_terminal_picture, whose starts strictly
            // increase; a layout filled in otherwise must keep to that, or the divisions below
            // fail.
            const uint32_t count = uint32_t((y1 - y0) * (x1 - x0));
            // The mean is taken in RGB and only then mapped to the terminal's colours, since
            // palette indices cannot be averaged. Adding half the count rounds: a sum of 10 over 4
            // pixels gives 3.
            const uint32_t colour = terminal_colour(uint8_t((sum[0] + count / 2) / count),
                                                    uint8_t((sum[1] + count / 2) / count),
                                                    uint8_t((sum[2] + count / 2) / count), colours);
            if (!l.half_blocks)
                row[i].top = row[i].bottom = colour;
            else if (j % 2 == 0)
                row[i].top = colour;
            else
                row[i].bottom = colour;
        }
    }
}

// --- Cell difference -----------------------------------------------------------

static char* append_text(char* out, const char* text) {
    // The terminating NUL is not copied: the output is measured by its end pointer, not as a C
    // string.
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

char* append_number(char* out, uint32_t v) {
    // Ten digits hold the largest 32-bit value, 4294967295.
    char digits[10];
    int n = 0;
    // The body runs at least once, so that 0 is written as "0".
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *out++ = digits[--n];
    return out;
}

// "38;2;R;G;B" / "38;5;N" / "3N" / "9N" for the foreground (base 38) or
// background (48: "48;..", "4N", "10N").
static char* append_colour(char* out, int base, uint32_t colour, ColourDepth depth) {
    if (depth == ColourDepth::c16 || depth == ColourDepth::c8) {
        const uint32_t index = colour & 15;
        // Index 3 as foreground gives 30 + 3 = 33; index 12 as background gives 100 + 4 = 104.
        const int first = index < 8 ? base - 8 : base + 52;  // 30/40, or the bright 90/100
        return append_number(out, uint32_t(first) + (index & 7));
    }
    out = append_number(out, uint32_t(base));
    if (depth == ColourDepth::truecolor) {
        out = append_text(out, ";2;");
        out = append_number(out, colour >> 16 & 255);
        *out++ = ';';
        out = append_number(out, colour >> 8 & 255);
        *out++ = ';';
        out = append_number(out, colour & 255);
    } else {
        out = append_text(out, ";5;");
        out = append_number(out, colour & 255);
    }
    return out;
}

size_t encode_changed_cells(TerminalCell* shown, const TerminalCell* next, const TerminalLayout& l,
                            ColourDepth depth, char* out) {
    char* p = out;
    // No real colour equals the unknown one, so the first cell written sends its colours whatever
    // the terminal was using before.
    uint32_t pen_top = terminal_cell_unknown.top, pen_bottom = terminal_cell_unknown.bottom;
    int cursor_row = -1, cursor_column = -1;  // 1-based, as the terminal counts; -1 unknown
    for (int r = 0; r < l.cell_rows; ++r) {
        for (int c = 0; c < l.cell_columns; ++c) {
            const int index = r * l.cell_columns + c;
            const TerminalCell cell = next[index];
            // Skipping leaves the tracked cursor where it was, and the next changed cell moves on
            // from there.
            if (shown[index] == cell) continue;
            // Recorded before anything reaches the terminal, so the caller has to send the whole
            // output or `shown` no longer matches the display.
            shown[index] = cell;

            const int row = l.origin_row + r + 1, column = l.origin_column + c + 1;
            // A new row gets an absolute position, so nothing depends on where the cursor rests
            // after a character in the terminal's last column.
            if (row != cursor_row) {
                p = append_text(p, "\x1b[");
                p = append_number(p, uint32_t(row));
                *p++ = ';';
                p = append_number(p, uint32_t(column));
                *p++ = 'H';
            } else if (column != cursor_column) {  // further along the same row
                // Columns only grow within a row, so the move is always forward. After a cell in
                // column 5 the cursor is at 6, and a change in column 9 needs "\x1b[3C"; a direct
                // neighbour needs no move at all.
                p = append_text(p, "\x1b[");
                p = append_number(p, uint32_t(column - cursor_column));
                *p++ = 'C';
            }
            // A space shows only the background: the foreground is left as it is.
            const bool new_top = l.half_blocks && cell.top != pen_top, new_bottom = cell.bottom != pen_bottom;
            if (new_top || new_bottom) {
                p = append_text(p, "\x1b[");
                if (new_top) p = append_colour(p, 38, cell.top, depth);
                if (new_top && new_bottom) *p++ = ';';
                if (new_bottom) p = append_colour(p, 48, cell.bottom, depth);
                *p++ = 'm';
                // Updated only when sent: without half blocks the terminal never hears the
                // foreground, and the pen must not claim it did.
                if (new_top) pen_top = cell.top;
                pen_bottom = cell.bottom;
            }
            if (l.half_blocks)
                p = append_text(p, "\xe2\x96\x80");  // U+2580 upper half block
            else
                *p++ = ' ';
            cursor_row = row;
            // Either character is one column wide, so the cursor ends up just right of the cell.
            cursor_column = column + 1;
        }
    }
    return size_t(p - out);
}

// --- Black margins ---------------------------------------------------------------

const char* black_background(ColourDepth depth) {
    switch (depth) {
    case ColourDepth::truecolor: return "48;2;0;0;0";
    case ColourDepth::c256: return "48;5;16";
    case ColourDepth::c16:
    case ColourDepth::c8: break;
    }
    return "40";
}

size_t encode_black_outside(int columns, int rows, int left, int top, int width, int height, ColourDepth depth,
                            char* out) {
    char* p = out;
    // The leading 0 clears attributes left from earlier output, which could otherwise show on the
    // spaces.
    p = append_text(p, "\x1b[0;");
    p = append_text(p, black_background(depth));
    *p++ = 'm';
    // One run of spaces: `count` cells from (row, column), 0-based.
    const auto spaces = [&p](int row, int column, int count) {
        // Covers a rectangle that touches or passes the terminal's edge, where nothing is left to
        // paint on that side.
        if (count <= 0) return;
        p = append_text(p, "\x1b[");
        p = append_number(p, uint32_t(row + 1));
        *p++ = ';';
        p = append_number(p, uint32_t(column + 1));
        *p++ = 'H';
        std::memset(p, ' ', size_t(count));
        p += count;
    };
    for (int r = 0; r < rows; ++r) {
        // Rows above or below the rectangle are painted whole, and so is every row when the
        // rectangle is empty.
        if (r < top || r >= top + height || width <= 0) {
            spaces(r, 0, columns);
        } else {
            // For a picture 76 wide at column 2 of 80, this paints columns 0 and 1 and the next
            // call columns 78 and 79.
            spaces(r, 0, std::min(left, columns));
            spaces(r, left + width, columns - left - width);
        }
    }
    // Ends with the default colours, so that later text does not inherit the black background.
    p = append_text(p, "\x1b[0m");
    return size_t(p - out);
}
