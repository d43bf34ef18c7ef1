// Browser key presses as a PC keyboard delivers them. See page_keys.h.
#include "page_keys.h"

#include "../pc_keys.h"

namespace {

// The keys of the PC keyboard by the browser's name for their place, besides
// the letters and the keypad's digits.
struct PagePcKey {
    std::string_view code;
    PcKeyId key;
};

constexpr PagePcKey page_pc_keys[] = {
    {"Escape", pc_esc},           {"Digit1", pc_1},
    {"Digit2", pc_2},             {"Digit3", pc_3},
    {"Digit4", pc_4},             {"Digit5", pc_5},
    {"Digit6", pc_6},             {"Digit7", pc_7},
    {"Digit8", pc_8},             {"Digit9", pc_9},
    {"Digit0", pc_0},             {"Minus", pc_minus},
    {"Equal", pc_equals},         {"Backspace", pc_backspace},
    {"Tab", pc_tab},              {"BracketLeft", pc_left_bracket},
    {"BracketRight", pc_right_bracket}, {"Enter", pc_enter},
    {"Semicolon", pc_semicolon},  {"Quote", pc_quote},
    {"Backquote", pc_backquote},  {"Backslash", pc_backslash},
    {"Comma", pc_comma},          {"Period", pc_period},
    {"Slash", pc_slash},          {"Space", pc_space},
    {"F1", pc_f1},                {"F2", pc_f2},
    {"F3", pc_f3},                {"F4", pc_f4},
    {"F5", pc_f5},                {"F6", pc_f6},
    {"F7", pc_f7},                {"F8", pc_f8},
    {"F9", pc_f9},                {"F10", pc_f10},
    {"F11", pc_f11},              {"F12", pc_f12},
    {"Home", pc_home},            {"ArrowUp", pc_up},
    {"PageUp", pc_pgup},          {"ArrowLeft", pc_left},
    {"ArrowRight", pc_right},     {"End", pc_end},
    {"ArrowDown", pc_down},       {"PageDown", pc_pgdn},
    {"Insert", pc_ins},           {"Delete", pc_del},
    {"NumpadDivide", pc_kp_divide}, {"NumpadMultiply", pc_kp_multiply},
    {"NumpadSubtract", pc_kp_minus}, {"NumpadAdd", pc_kp_plus},
    {"NumpadEnter", pc_kp_enter},
};

// The keypad's digit keys: with Num Lock the digit (or point), without it the
// cursor key printed under it. The 5 has no cursor key: without Num Lock it
// gives nothing, with Ctrl the code 143.
struct KeypadKey {
    std::string_view code;
    char digit;
    uint8_t scan;
    bool has_cursor;
    PcKeyId cursor;
};

constexpr KeypadKey keypad_keys[] = {
    {"Numpad0", '0', 0x52, true, pc_ins},  {"Numpad1", '1', 0x4F, true, pc_end},
    {"Numpad2", '2', 0x50, true, pc_down}, {"Numpad3", '3', 0x51, true, pc_pgdn},
    {"Numpad4", '4', 0x4B, true, pc_left}, {"Numpad5", '5', 0x4C, false, pc_esc},
    {"Numpad6", '6', 0x4D, true, pc_right}, {"Numpad7", '7', 0x47, true, pc_home},
    {"Numpad8", '8', 0x48, true, pc_up},   {"Numpad9", '9', 0x49, true, pc_pgup},
    {"NumpadDecimal", '.', 0x53, true, pc_del},
};

PcModifier modifier_state(unsigned modifiers) {
    if (modifiers & page_alt) return pc_alt;
    if (modifiers & page_ctrl) return pc_ctrl;
    if (modifiers & page_shift) return pc_shift;
    return pc_plain;
}

}  // namespace

bool pc_key_for_page_key(std::string_view code, std::string_view key, unsigned modifiers, KeyPress& out) {
    const PcModifier state = modifier_state(modifiers);

    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
        const PcKeyId letter = pc_letter(char(code[3] - 'A' + 'a'));
        if (state == pc_alt || state == pc_ctrl) return pc_key_press(letter, state, out);
        // Caps Lock turns Shift round for the letters.
        const bool upper = (state == pc_shift) != ((modifiers & page_caps_lock) != 0);
        return pc_key_press(letter, upper ? pc_shift : pc_plain, out);
    }

    for (const KeypadKey& k : keypad_keys) {
        if (k.code != code) continue;
        if (state == pc_alt) return false;  // Alt and keypad digits type a code; not emulated
        if (state == pc_ctrl) {
            if (!k.has_cursor) {
                out = KeyPress{0, 0x8F};
                return true;
            }
            return pc_key_press(k.cursor, pc_ctrl, out);
        }
        const bool digits = (state == pc_shift) != ((modifiers & page_num_lock) != 0);
        if (digits) {
            out = KeyPress{uint8_t(k.digit), k.scan};
            return true;
        }
        if (!k.has_cursor) return false;
        return pc_key_press(k.cursor, pc_plain, out);
    }

    for (const PagePcKey& k : page_pc_keys)
        if (k.code == code) return pc_key_press(k.key, state, out);

    // A printable key of another layout (IntlBackslash, IntlRo, ...): the
    // character it types, as it is.
    if (state != pc_alt && state != pc_ctrl && key.size() == 1 && key[0] >= 32 && key[0] < 127) {
        out = KeyPress{uint8_t(key[0]), 0};
        return true;
    }
    return false;
}
