// The terminal's answers about itself. See terminal_replies.h.
#include "terminal_replies.h"

#include <cstring>

const char terminal_probe[] =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"  // kitty graphics: answers "\x1b_Gi=31;OK\x1b\\"
    "\x1b[14t"                                    // "\x1b[4;HEIGHT;WIDTHt"
    "\x1b[16t"                                    // "\x1b[6;HEIGHT;WIDTHt"
    "\x1b[?1;3;256S"                              // asks for 256 registers: "\x1b[?1;0;REGISTERSS"
    "\x1b[?2;1;0S"                                // "\x1b[?2;0;WIDTH;HEIGHTS"
    "\x1b[c";                                     // "\x1b[?62;4;...c"
const size_t terminal_probe_length = sizeof terminal_probe - 1;

namespace {

constexpr int max_numbers = 32;

// The numbers of a CSI parameter string "n;n;n", at most max_numbers;
// an empty field is 0. False for anything but digits and ';'.
bool read_numbers(const uint8_t* p, size_t n, int* numbers, int& count) {
    count = 0;
    int value = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || p[i] == ';') {
            if (count < max_numbers) numbers[count++] = value;
            value = 0;
        } else if (p[i] >= '0' && p[i] <= '9') {
            value = value > 100000 ? value : value * 10 + (p[i] - '0');
        } else {
            return false;
        }
    }
    return true;
}

// A CSI reply: "\x1b[" parameters final. False when it is no reply we know
// (a key, most likely).
bool read_csi_reply(const uint8_t* params, size_t n, uint8_t final, TerminalReplies& r) {
    const bool is_private = n > 0 && params[0] == '?';
    int v[max_numbers], count;
    if (!read_numbers(params + is_private, n - is_private, v, count)) return false;
    if (is_private && final == 'c') {
        r.attributes = true;
        for (int i = 1; i < count; ++i)  // the first number is the terminal's class
            if (v[i] == 4) r.sixel = true;
        return true;
    }
    if (is_private && final == 'S' && count >= 2) {  // XTSMGRAPHICS: item; status; values
        if (v[1] == 0 && v[0] == 1 && count >= 3) r.colour_registers = v[2];
        if (v[1] == 0 && v[0] == 2 && count >= 4) {
            r.sixel_max_width = v[2];
            r.sixel_max_height = v[3];
        }
        return true;
    }
    if (!is_private && final == 't' && count == 3 && (v[0] == 4 || v[0] == 6)) {
        if (v[0] == 4) {
            r.text_height = v[1];
            r.text_width = v[2];
        } else {
            r.cell_height = v[1];
            r.cell_width = v[2];
        }
        return true;
    }
    return false;
}

}  // namespace

size_t parse_terminal_replies(const uint8_t* b, size_t count, TerminalReplies& r, uint8_t* rest) {
    size_t kept = 0, i = 0;
    while (i < count) {
        if (b[i] != 0x1b || i + 1 >= count) {
            rest[kept++] = b[i++];
            continue;
        }
        if (b[i + 1] == '[') {
            // Parameter bytes, then one final byte.
            size_t j = i + 2;
            while (j < count && b[j] >= 0x30 && b[j] <= 0x3F) ++j;
            if (j < count && b[j] >= 0x40 && b[j] <= 0x7E && read_csi_reply(b + i + 2, j - i - 2, b[j], r)) {
                i = j + 1;
                continue;
            }
        } else if (b[i + 1] == '_') {
            // An application program command up to ST (ESC \): the graphics reply.
            size_t j = i + 2;
            while (j + 1 < count && !(b[j] == 0x1b && b[j + 1] == '\\')) ++j;
            if (j + 1 < count) {
                const uint8_t* body = b + i + 2;
                const size_t n = j - i - 2;
                static const char ok_reply[] = "Gi=31;OK";
                if (n == sizeof ok_reply - 1 && std::memcmp(body, ok_reply, n) == 0) r.kitty = true;
                // Any other graphics reply (an error) says no; it is dropped all the same.
                if (n > 0 && body[0] == 'G') {
                    i = j + 2;
                    continue;
                }
            }
        }
        rest[kept++] = b[i++];
    }
    return kept;
}
