// Placeholder: every glyph blank until the font is drawn.
#include <cstdint>

uint8_t rom_font_byte(int code, int row) {
    (void)code;
    (void)row;
    return 0;
}
