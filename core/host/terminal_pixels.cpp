// The pixel picture's layout and scaling. See terminal_pixels.h.
#include "terminal_pixels.h"

#include <algorithm>
#include <cstring>

// Fits the picture to the pane and records which screen column and row each picture column and row
// shows; scale_screen_to_picture then only copies through those tables. The layout must have
// succeeded before it is used for scaling, and the picture buffer needs width x height bytes.
bool layout_pixel_picture(PixelLayout& l, int columns, int rows, int cell_width, int cell_height, int max_width,
                          int max_height, int spare_rows) {
    l = PixelLayout{};
    l.columns = columns;
    l.rows = rows;
    l.cell_width = cell_width;
    l.cell_height = cell_height;
    if (columns < 1 || rows - spare_rows < 1 || cell_width < 1 || cell_height < 1) return false;
    const int pane_width = columns * cell_width, pane_height = (rows - spare_rows) * cell_height;
    int room_width = std::min(pane_width, pixel_picture_max_width);
    int room_height = std::min(pane_height, pixel_picture_max_height);
    if (max_width > 0) room_width = std::min(room_width, max_width);
    if (max_height > 0) room_height = std::min(room_height, max_height);
    // The largest 4:3 picture in the room.
    if (int64_t(room_width) * 3 <= int64_t(room_height) * 4) {
        l.width = room_width;
        l.height = room_width * 3 / 4;
    } else {
        // A room of 1000 x 600 is too wide (3000 > 2400), so the height decides: 800 x 600.
        l.height = room_height;
        l.width = room_height * 4 / 3;
    }
    if (l.width < 1 || l.height < 1) return false;
    const int left = (pane_width - l.width) / 2, top = (pane_height - l.height) / 2;
    l.origin_column = left / cell_width;
    l.origin_row = top / cell_height;
    // The remainder is less than a cell: a left margin of 100 with 9-pixel cells gives column 11,
    // offset 1.
    l.offset_x = left - l.origin_column * cell_width;
    l.offset_y = top - l.origin_row * cell_height;
    // Nearest screen pixel: the one whose span holds the picture pixel's centre.
    for (int i = 0; i < l.width; ++i) l.column_source[i] = uint16_t((2 * i + 1) * 320 / (2 * l.width));
    for (int j = 0; j < l.height; ++j) l.row_source[j] = uint8_t((2 * j + 1) * 200 / (2 * l.height));
    return true;
}

void scale_screen_to_picture(const uint8_t* screen, const PixelLayout& l, uint8_t* picture) {
    for (int j = 0; j < l.height; ++j) {
        uint8_t* out = picture + size_t(j) * size_t(l.width);
        // Row sources never decrease, so repeats are always adjacent.
        if (j > 0 && l.row_source[j] == l.row_source[j - 1]) {
            std::memcpy(out, out - l.width, size_t(l.width));  // the same screen row again
            continue;
        }
        const uint8_t* row = screen + 320 * l.row_source[j];
        for (int i = 0; i < l.width; ++i) out[i] = row[l.column_source[i]];
    }
}
