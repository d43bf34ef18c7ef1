// What the window host needs that can be worked out without a display: the
// key a PC keyboard would have put into the BIOS buffer for an SDL key press,
// and where the picture goes in a window of a given size.
#pragma once

#include <SDL_keycode.h>

#include <cstdint>

#include "../machine.h"

// The key a US PC keyboard delivers for a key press with the given modifiers
// (SDL_Keymod bits): the character code and scan code of an ordinary key, or
// 0 and the extended code of a key without a character (F1 is 0, 59; Ctrl+Up
// is 0, 141, which poll_key later drops). False when the press puts nothing
// into the buffer: a modifier on its own, or a combination the BIOS ignores
// (Ctrl+1). Alt wins over Ctrl, Ctrl over Shift, as in the BIOS; Caps Lock
// turns the case of letters only, and Num Lock, toggled by Shift, makes the
// keypad give digits instead of cursor keys.
bool pc_key_for_sdl_key(SDL_Keycode key, uint16_t modifiers, KeyPress& out);

// The screen as the window shows it: 320 wide, and 240 tall with the
// pixels 1.2 times as tall as wide, as a VGA monitor drew mode 13h, or 200
// with square pixels.
constexpr int picture_width = screen_width;
inline int picture_height(bool square_pixels) { return square_pixels ? screen_height : 240; }

struct PictureRect {
    int x, y, w, h;
};

// Where the picture goes in an output of out_w x out_h pixels: the largest
// whole multiple of the picture that fits, centred; in an output too small
// for even one, the largest rectangle of the picture's shape that fits.
PictureRect fit_picture(int out_w, int out_h, bool square_pixels);

// The default scale: the largest whole factor at which the window fits the
// usable desktop, at least 2 (and 2 when the desktop size is unknown, <= 0).
int default_window_scale(int desktop_w, int desktop_h, bool square_pixels);

// The largest whole factor at which the window fits a desktop of that size,
// at least 1: what --scale is held to.
int largest_window_scale(int desktop_w, int desktop_h, bool square_pixels);
