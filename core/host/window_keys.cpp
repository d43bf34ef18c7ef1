// SDL key presses as a PC keyboard delivers them, and the picture's place in
// the window. See window_keys.h.
#include "window_keys.h"

#include <algorithm>

namespace {

// One key of the PC keyboard: the word the BIOS stores for it (scan code in
// the high byte, character code in the low byte) plain, with Shift, with
// Ctrl and with Alt; 0 where that combination gives no key at all.
struct PcKey {
    SDL_Keycode sym;
    uint16_t plain, shift, ctrl, alt;
};

// Everything but the letters and the keypad. The cursor keys are those of the
// separate cursor block: Shift leaves them as they are.
constexpr PcKey pc_keys[] = {
    {SDLK_ESCAPE, 0x011B, 0x011B, 0x011B, 0x0100},
    {SDLK_1, 0x0231, 0x0221, 0, 0x7800},
    {SDLK_2, 0x0332, 0x0340, 0x0300, 0x7900},
    {SDLK_3, 0x0433, 0x0423, 0, 0x7A00},
    {SDLK_4, 0x0534, 0x0524, 0, 0x7B00},
    {SDLK_5, 0x0635, 0x0625, 0, 0x7C00},
    {SDLK_6, 0x0736, 0x075E, 0x071E, 0x7D00},
    {SDLK_7, 0x0837, 0x0826, 0, 0x7E00},
    {SDLK_8, 0x0938, 0x092A, 0, 0x7F00},
    {SDLK_9, 0x0A39, 0x0A28, 0, 0x8000},
    {SDLK_0, 0x0B30, 0x0B29, 0, 0x8100},
    {SDLK_MINUS, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    {SDLK_EQUALS, 0x0D3D, 0x0D2B, 0, 0x8300},
    {SDLK_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {SDLK_TAB, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {SDLK_LEFTBRACKET, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    {SDLK_RIGHTBRACKET, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    {SDLK_RETURN, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {SDLK_SEMICOLON, 0x273B, 0x273A, 0, 0x2700},
    {SDLK_QUOTE, 0x2827, 0x2822, 0, 0x2800},
    {SDLK_BACKQUOTE, 0x2960, 0x297E, 0, 0x2900},
    {SDLK_BACKSLASH, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    {SDLK_COMMA, 0x332C, 0x333C, 0, 0x3300},
    {SDLK_PERIOD, 0x342E, 0x343E, 0, 0x3400},
    {SDLK_SLASH, 0x352F, 0x353F, 0, 0x3500},
    {SDLK_SPACE, 0x3920, 0x3920, 0x3920, 0x3920},
    {SDLK_F1, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {SDLK_F2, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {SDLK_F3, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {SDLK_F4, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {SDLK_F5, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {SDLK_F6, 0x4000, 0x5900, 0x6300, 0x6D00},
    {SDLK_F7, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {SDLK_F8, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {SDLK_F9, 0x4300, 0x5C00, 0x6600, 0x7000},
    {SDLK_F10, 0x4400, 0x5D00, 0x6700, 0x7100},
    {SDLK_F11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {SDLK_F12, 0x8600, 0x8800, 0x8A00, 0x8C00},
    {SDLK_HOME, 0x4700, 0x4700, 0x7700, 0x9700},
    {SDLK_UP, 0x4800, 0x4800, 0x8D00, 0x9800},
    {SDLK_PAGEUP, 0x4900, 0x4900, 0x8400, 0x9900},
    {SDLK_LEFT, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {SDLK_RIGHT, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {SDLK_END, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {SDLK_DOWN, 0x5000, 0x5000, 0x9100, 0xA000},
    {SDLK_PAGEDOWN, 0x5100, 0x5100, 0x7600, 0xA100},
    {SDLK_INSERT, 0x5200, 0x5200, 0x9200, 0xA200},
    {SDLK_DELETE, 0x5300, 0x5300, 0x9300, 0xA300},
    // The keypad keys that are the same with Num Lock on or off.
    {SDLK_KP_DIVIDE, 0x352F, 0x352F, 0x9500, 0xA400},
    {SDLK_KP_MULTIPLY, 0x372A, 0x372A, 0x9600, 0x3700},
    {SDLK_KP_MINUS, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {SDLK_KP_PLUS, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {SDLK_KP_ENTER, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600},
};

// Letter scan codes, a to z, in the order of the US keyboard's rows.
constexpr uint8_t letter_scan_codes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The keypad's digit keys: with Num Lock the digit (or point), without it the
// cursor key printed under it. The 5 has no cursor key: without Num Lock it
// gives nothing, with Ctrl the code 143.
struct KeypadKey {
    SDL_Keycode sym;
    char digit;
    uint8_t scan;
    SDL_Keycode cursor;  // SDLK_UNKNOWN for the 5
};

constexpr KeypadKey keypad_keys[] = {
    {SDLK_KP_0, '0', 0x52, SDLK_INSERT},   {SDLK_KP_1, '1', 0x4F, SDLK_END},
    {SDLK_KP_2, '2', 0x50, SDLK_DOWN},     {SDLK_KP_3, '3', 0x51, SDLK_PAGEDOWN},
    {SDLK_KP_4, '4', 0x4B, SDLK_LEFT},     {SDLK_KP_5, '5', 0x4C, SDLK_UNKNOWN},
    {SDLK_KP_6, '6', 0x4D, SDLK_RIGHT},    {SDLK_KP_7, '7', 0x47, SDLK_HOME},
    {SDLK_KP_8, '8', 0x48, SDLK_UP},       {SDLK_KP_9, '9', 0x49, SDLK_PAGEUP},
    {SDLK_KP_PERIOD, '.', 0x53, SDLK_DELETE},
};

enum ModifierState { plain, shifted, control, alternate };

ModifierState modifier_state(uint16_t modifiers) {
    if (modifiers & KMOD_ALT) return alternate;
    if (modifiers & KMOD_CTRL) return control;
    if (modifiers & KMOD_SHIFT) return shifted;
    return plain;
}

bool from_word(uint16_t word, KeyPress& out) {
    if (word == 0) return false;
    out = KeyPress{uint8_t(word & 0xFF), uint8_t(word >> 8)};
    return true;
}

bool from_table(SDL_Keycode key, ModifierState state, KeyPress& out) {
    for (const PcKey& k : pc_keys) {
        if (k.sym != key) continue;
        const uint16_t words[4] = {k.plain, k.shift, k.ctrl, k.alt};
        return from_word(words[state], out);
    }
    return false;
}

}  // namespace

bool pc_key_for_sdl_key(SDL_Keycode key, uint16_t modifiers, KeyPress& out) {
    const ModifierState state = modifier_state(modifiers);

    if (key >= SDLK_a && key <= SDLK_z) {
        const uint8_t scan = letter_scan_codes[key - SDLK_a];
        const uint8_t lower = uint8_t(key);
        switch (state) {
        case alternate: return from_word(uint16_t(scan << 8), out);
        case control: return from_word(uint16_t(scan << 8 | (lower - 'a' + 1)), out);
        default: {
            // Caps Lock turns Shift round for the letters.
            const bool upper = (state == shifted) != ((modifiers & KMOD_CAPS) != 0);
            return from_word(uint16_t(scan << 8 | (upper ? lower - 32 : lower)), out);
        }
        }
    }

    for (const KeypadKey& k : keypad_keys) {
        if (k.sym != key) continue;
        if (state == alternate) return false;  // Alt and keypad digits type a code; not emulated
        if (state == control) {
            if (k.cursor == SDLK_UNKNOWN) return from_word(0x8F00, out);
            return from_table(k.cursor, control, out);
        }
        const bool digits = (state == shifted) != ((modifiers & KMOD_NUM) != 0);
        if (digits) return from_word(uint16_t(k.scan << 8 | uint8_t(k.digit)), out);
        if (k.cursor == SDLK_UNKNOWN) return false;
        return from_table(k.cursor, plain, out);
    }

    if (from_table(key, state, out)) return true;

    // A printable key of another layout that the US table does not know (its
    // keycode is the character it types): the character as it is.
    if (state != alternate && state != control && key >= 32 && key < 127) {
        out = KeyPress{uint8_t(key), 0};
        return true;
    }
    return false;
}

PictureRect fit_picture(int out_w, int out_h, bool square_pixels) {
    const int pw = picture_width, ph = picture_height(square_pixels);
    if (out_w <= 0 || out_h <= 0) return PictureRect{0, 0, 0, 0};
    const int scale = std::min(out_w / pw, out_h / ph);
    int w, h;
    if (scale >= 1) {
        w = pw * scale;
        h = ph * scale;
    } else if (int64_t(out_w) * ph <= int64_t(out_h) * pw) {  // narrower than the picture's shape
        w = out_w;
        h = std::max(1, int(int64_t(out_w) * ph / pw));
    } else {
        h = out_h;
        w = std::max(1, int(int64_t(out_h) * pw / ph));
    }
    return PictureRect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

int default_window_scale(int desktop_w, int desktop_h, bool square_pixels) {
    if (desktop_w <= 0 || desktop_h <= 0) return 2;
    const int scale = std::min(desktop_w / picture_width, desktop_h / picture_height(square_pixels));
    return std::max(scale, 2);
}
