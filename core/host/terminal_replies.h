// What the terminal answers about itself. At start the terminal host asks
// (terminal_probe) and reads the answers with a short timeout; the primary
// device attributes come last, since every terminal answers them, so their
// answer says that everything asked before has been answered or ignored.
#pragma once

#include <cstddef>
#include <cstdint>

// The questions, in the order they are answered:
//  - the kitty graphics query: a 1 x 1 RGB image that is only checked;
//  - the text area's size in pixels (CSI 14 t) and a cell's (CSI 16 t);
//  - sixel graphics: how many colour registers, and the largest image
//    (XTSMGRAPHICS, xterm and others);
//  - the primary device attributes (CSI c).
extern const char terminal_probe[];
extern const size_t terminal_probe_length;

struct TerminalReplies {
    bool attributes;        // the primary device attributes came: all is answered
    bool sixel;             // they list 4, sixel graphics
    bool kitty;             // the graphics query was answered OK
    int text_width, text_height;  // pixels, 0 when not answered
    int cell_width, cell_height;  // pixels, 0 when not answered
    int colour_registers;         // sixel colour registers, 0 when not answered
    int sixel_max_width, sixel_max_height;  // 0 when not answered
};

// Reads the replies out of `bytes` into `replies`, and copies every byte that
// is not part of a complete reply (keys typed meanwhile, or a reply cut off
// at the end) to `rest`, which must hold `count` bytes. Returns the number of
// bytes in `rest`.
size_t parse_terminal_replies(const uint8_t* bytes, size_t count, TerminalReplies& replies, uint8_t* rest);
