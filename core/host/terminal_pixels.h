// The emulated screen as real pixels on a terminal that can show them (sixel
// or the kitty graphics protocol): the 320 x 200 picture scaled to the
// pane's pixel size in the 4:3 shape a VGA monitor gave it, centred, each
// picture pixel the nearest screen pixel, so that it stays a palette index.
#pragma once

#include <cstddef>
#include <cstdint>

// The biggest picture drawn; a bigger pane gets this size, centred.
constexpr int pixel_picture_max_width = 1920;
constexpr int pixel_picture_max_height = 1440;
constexpr size_t pixel_picture_max_size = size_t(pixel_picture_max_width) * pixel_picture_max_height;

struct PixelLayout {
    int columns, rows;                // the terminal, in cells
    int cell_width, cell_height;      // a cell, in pixels
    int width, height;                // the picture, in pixels, 4:3
    int origin_column, origin_row;    // the cell holding its top-left pixel, from 0
    int offset_x, offset_y;           // where in that cell the picture starts
    // Picture column i shows screen column column_source[i]; rows likewise.
    uint16_t column_source[pixel_picture_max_width];
    uint8_t row_source[pixel_picture_max_height];
};

// Lays the picture out on a pane of `columns` x `rows` cells of
// `cell_width` x `cell_height` pixels, at most `max_width` x `max_height`
// pixels (0: no limit of the terminal's own), leaving the last `spare_rows`
// text rows free. False when there is no room for even one pixel.
bool layout_pixel_picture(PixelLayout& layout, int columns, int rows, int cell_width, int cell_height,
                          int max_width, int max_height, int spare_rows);

// The picture's palette indices, width x height row by row, from the
// 320 x 200 screen.
void scale_screen_to_picture(const uint8_t* screen, const PixelLayout& layout, uint8_t* picture);
