// The PC keyboard as the BIOS reports it: for each key of the US layout the
// word it stores in the keyboard buffer (scan code in the high byte,
// character code in the low byte) plain, with Shift, with Ctrl and with Alt.
// This one table serves the key script's key names, the terminal's key
// decoder and the window's key mapping, so a key means the same on every
// way in.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine.h"

enum PcKeyId : uint8_t {
    pc_esc, pc_1, pc_2, pc_3, pc_4, pc_5, pc_6, pc_7, pc_8, pc_9, pc_0, pc_minus, pc_equals,
    pc_backspace, pc_tab, pc_left_bracket, pc_right_bracket, pc_enter, pc_semicolon, pc_quote,
    pc_backquote, pc_backslash, pc_comma, pc_period, pc_slash, pc_space,
    pc_f1, pc_f2, pc_f3, pc_f4, pc_f5, pc_f6, pc_f7, pc_f8, pc_f9, pc_f10, pc_f11, pc_f12,
    pc_home, pc_up, pc_pgup, pc_left, pc_right, pc_end, pc_down, pc_pgdn, pc_ins, pc_del,
    pc_kp_divide, pc_kp_multiply, pc_kp_minus, pc_kp_plus, pc_kp_enter,
    pc_a, pc_z = pc_a + 25,
    pc_key_count
};

enum PcModifier : uint8_t { pc_plain, pc_shift, pc_ctrl, pc_alt };

struct PcKey {
    const char* name;  // the key script's name for it, or null
    uint16_t word[4];  // by PcModifier; 0 where that combination gives no key
};

extern const PcKey pc_keys[pc_key_count];

inline PcKeyId pc_letter(char lower) { return PcKeyId(pc_a + (lower - 'a')); }
inline PcKeyId pc_function_key(int number) { return PcKeyId(pc_f1 + number - 1); }  // 1 to 12

// The key press for a key with a modifier; false where it gives no key.
bool pc_key_press(PcKeyId key, PcModifier modifier, KeyPress& out);
inline KeyPress pc_plain_key(PcKeyId key) {
    KeyPress k{};
    pc_key_press(key, pc_plain, k);
    return k;
}

// The key named in a key script ("esc", "f1", "pgdn", ...); false for no such name.
bool pc_key_by_name(std::string_view name, KeyPress& out);
