// SDL key presses as a PC keyboard delivers them, and the picture's place in
// the window. See window_keys.h.
#include "window_keys.h"

#include <algorithm>

#include "../pc_keys.h"

namespace {

// The SDL keys that are keys of the PC keyboard, besides the letters and
// the keypad's digits.
struct SdlPcKey {
    SDL_Keycode sym;
    PcKeyId key;
};

constexpr SdlPcKey sdl_pc_keys[] = {
    {SDLK_ESCAPE, pc_esc},           {SDLK_1, pc_1},
    {SDLK_2, pc_2},                  {SDLK_3, pc_3},
    {SDLK_4, pc_4},                  {SDLK_5, pc_5},
    {SDLK_6, pc_6},                  {SDLK_7, pc_7},
    {SDLK_8, pc_8},                  {SDLK_9, pc_9},
    {SDLK_0, pc_0},                  {SDLK_MINUS, pc_minus},
    {SDLK_EQUALS, pc_equals},        {SDLK_BACKSPACE, pc_backspace},
    {SDLK_TAB, pc_tab},              {SDLK_LEFTBRACKET, pc_left_bracket},
    {SDLK_RIGHTBRACKET, pc_right_bracket}, {SDLK_RETURN, pc_enter},
    {SDLK_SEMICOLON, pc_semicolon},  {SDLK_QUOTE, pc_quote},
    {SDLK_BACKQUOTE, pc_backquote},  {SDLK_BACKSLASH, pc_backslash},
    {SDLK_COMMA, pc_comma},          {SDLK_PERIOD, pc_period},
    {SDLK_SLASH, pc_slash},          {SDLK_SPACE, pc_space},
    {SDLK_F1, pc_f1},                {SDLK_F2, pc_f2},
    {SDLK_F3, pc_f3},                {SDLK_F4, pc_f4},
    {SDLK_F5, pc_f5},                {SDLK_F6, pc_f6},
    {SDLK_F7, pc_f7},                {SDLK_F8, pc_f8},
    {SDLK_F9, pc_f9},                {SDLK_F10, pc_f10},
    {SDLK_F11, pc_f11},              {SDLK_F12, pc_f12},
    {SDLK_HOME, pc_home},            {SDLK_UP, pc_up},
    {SDLK_PAGEUP, pc_pgup},          {SDLK_LEFT, pc_left},
    {SDLK_RIGHT, pc_right},          {SDLK_END, pc_end},
    {SDLK_DOWN, pc_down},            {SDLK_PAGEDOWN, pc_pgdn},
    {SDLK_INSERT, pc_ins},           {SDLK_DELETE, pc_del},
    {SDLK_KP_DIVIDE, pc_kp_divide},  {SDLK_KP_MULTIPLY, pc_kp_multiply},
    {SDLK_KP_MINUS, pc_kp_minus},    {SDLK_KP_PLUS, pc_kp_plus},
    {SDLK_KP_ENTER, pc_kp_enter},
};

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

PcModifier modifier_state(uint16_t modifiers) {
    if (modifiers & KMOD_ALT) return pc_alt;
    if (modifiers & KMOD_CTRL) return pc_ctrl;
    if (modifiers & KMOD_SHIFT) return pc_shift;
    return pc_plain;
}

bool from_word(uint16_t word, KeyPress& out) {
    if (word == 0) return false;
    out = KeyPress{uint8_t(word & 0xFF), uint8_t(word >> 8)};
    return true;
}

bool from_table(SDL_Keycode key, PcModifier state, KeyPress& out) {
    for (const SdlPcKey& k : sdl_pc_keys)
        if (k.sym == key) return pc_key_press(k.key, state, out);
    return false;
}

}  // namespace

bool pc_key_for_sdl_key(SDL_Keycode key, uint16_t modifiers, KeyPress& out) {
    const PcModifier state = modifier_state(modifiers);

    if (key >= SDLK_a && key <= SDLK_z) {
        const PcKeyId letter = pc_letter(char(key));
        if (state == pc_alt || state == pc_ctrl) return pc_key_press(letter, state, out);
        // Caps Lock turns Shift round for the letters.
        const bool upper = (state == pc_shift) != ((modifiers & KMOD_CAPS) != 0);
        return pc_key_press(letter, upper ? pc_shift : pc_plain, out);
    }

    for (const KeypadKey& k : keypad_keys) {
        if (k.sym != key) continue;
        if (state == pc_alt) return false;  // Alt and keypad digits type a code; not emulated
        if (state == pc_ctrl) {
            if (k.cursor == SDLK_UNKNOWN) return from_word(0x8F00, out);
            return from_table(k.cursor, pc_ctrl, out);
        }
        const bool digits = (state == pc_shift) != ((modifiers & KMOD_NUM) != 0);
        if (digits) return from_word(uint16_t(k.scan << 8 | uint8_t(k.digit)), out);
        if (k.cursor == SDLK_UNKNOWN) return false;
        return from_table(k.cursor, pc_plain, out);
    }

    if (from_table(key, state, out)) return true;

    // A printable key of another layout that the US table does not know (its
    // keycode is the character it types): the character as it is.
    if (state != pc_alt && state != pc_ctrl && key >= 32 && key < 127) {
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

int largest_window_scale(int desktop_w, int desktop_h, bool square_pixels) {
    return std::max(1, std::min(desktop_w / picture_width, desktop_h / picture_height(square_pixels)));
}

int default_window_scale(int desktop_w, int desktop_h, bool square_pixels) {
    if (desktop_w <= 0 || desktop_h <= 0) return 2;
    const int scale = std::min(desktop_w / picture_width, desktop_h / picture_height(square_pixels));
    return std::max(scale, 2);
}
