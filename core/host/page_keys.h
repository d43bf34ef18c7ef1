// The key a PC keyboard would have put into the BIOS buffer for a key press
// in a web page, by the same rules as the window host (window_keys.h): the
// browser names the key by its place on the keyboard (KeyboardEvent.code,
// "KeyA", "Digit1", "ArrowUp", "Numpad5", ...) and by the text it types
// (KeyboardEvent.key). Worked out without a browser, so it is tested natively.
#pragma once

#include <cstdint>
#include <string_view>

#include "../machine.h"

// The modifier state of a key press, as the page reads it from the event.
enum PageModifier : uint8_t {
    page_shift = 1,
    page_ctrl = 2,
    page_alt = 4,
    page_caps_lock = 8,
    page_num_lock = 16,
};

// False when the press puts nothing into the buffer: a modifier on its own,
// a key the PC keyboard does not have, or a combination the BIOS ignores.
// Alt wins over Ctrl, Ctrl over Shift; Caps Lock turns the case of letters
// only; Num Lock, turned round by Shift, makes the keypad give digits. A
// printable key that the US keyboard has not (another layout's) gives the
// character it types, as it is.
bool pc_key_for_page_key(std::string_view code, std::string_view key, unsigned modifiers, KeyPress& out);
