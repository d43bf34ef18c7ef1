// The terminal's key decoder. See terminal_keys.h.
#include "terminal_keys.h"

#include "../pc_keys.h"

namespace {

constexpr uint8_t esc = 0x1B;

// --- PC codes ---------------------------------------------------------------

// The cursor and editing keys, in the order of NavKey. Shift leaves them as
// they are.
enum NavKey { nav_up, nav_down, nav_left, nav_right, nav_home, nav_end, nav_pgup, nav_pgdn, nav_ins, nav_del };

constexpr PcKeyId nav_keys[10] = {pc_up, pc_down, pc_left, pc_right, pc_home, pc_end, pc_pgup, pc_pgdn, pc_ins, pc_del};

// The modifier parameter of xterm sequences is 1 + a bit set: 1 Shift, 2 Alt,
// 4 Ctrl, 8 Meta (taken as Alt).
struct Modifiers {
    bool shift, alt, ctrl;
};

Modifiers modifiers_from_parameter(int parameter) {
    if (parameter < 2 || parameter > 16) return Modifiers{false, false, false};
    const int bits = parameter - 1;
    return Modifiers{(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

KeyPress extended(uint8_t scan) { return KeyPress{0, scan}; }

KeyPress nav_key(NavKey key, Modifiers mods) {
    KeyPress k{};
    pc_key_press(nav_keys[key], mods.ctrl ? pc_ctrl : mods.alt ? pc_alt : pc_plain, k);
    return k;
}

KeyPress function_key(int number, Modifiers mods) {  // number 1 to 12
    KeyPress k{};
    pc_key_press(pc_function_key(number), mods.ctrl ? pc_ctrl : mods.alt ? pc_alt : mods.shift ? pc_shift : pc_plain, k);
    return k;
}

// A byte on its own: its character code, with the PC's own codes for the keys
// whose terminal byte differs (Backspace sends DEL, Ctrl+Space sends NUL).
KeyPress ordinary_key(uint8_t byte) {
    switch (byte) {
    case 0x00: {  // Ctrl+2 / Ctrl+@: the PC's NUL key
        KeyPress k{};
        pc_key_press(pc_2, pc_ctrl, k);
        return k;
    }
    case 0x08:
    case 0x7F: return pc_plain_key(pc_backspace);
    case 0x09: return pc_plain_key(pc_tab);
    case 0x0D: return pc_plain_key(pc_enter);
    case 0x03: {  // Ctrl+C
        KeyPress k{};
        pc_key_press(pc_letter('c'), pc_ctrl, k);
        return k;
    }
    case esc: return pc_plain_key(pc_esc);
    case ' ': return pc_plain_key(pc_space);
    default: return KeyPress{byte, 0};
    }
}

// Esc followed at once by a printable byte is that key with Alt (the
// terminal's Meta-sends-Escape). Letters, digits, - and = have PC Alt codes;
// any other key is taken as pressed without Alt.
KeyPress alt_key(uint8_t byte) {
    uint8_t lower = byte;
    if (lower >= 'A' && lower <= 'Z') lower = uint8_t(lower - 'A' + 'a');
    PcKeyId key;
    if (lower >= 'a' && lower <= 'z')
        key = pc_letter(char(lower));
    else if (byte >= '1' && byte <= '9')
        key = PcKeyId(pc_1 + (byte - '1'));
    else if (byte == '0')
        key = pc_0;
    else if (byte == '-')
        key = pc_minus;
    else if (byte == '=')
        key = pc_equals;
    else
        return ordinary_key(byte);
    KeyPress k{};
    pc_key_press(key, pc_alt, k);
    return k;
}

// --- Sequence parameters ----------------------------------------------------

// Up to two numeric parameters "P1;P2"; missing ones are 0. False for a
// private sequence (a parameter string starting with < = > ?) or an
// intermediate byte, which no key sends.
bool parse_parameters(const KeyDecoder& d, int& first, int& second) {
    first = second = 0;
    int index = 0;
    for (int i = 0; i < d.length; ++i) {
        const uint8_t b = d.bytes[i];
        if (b >= '0' && b <= '9') {
            int& p = index == 0 ? first : second;
            if (p < 10000) p = p * 10 + (b - '0');  // clamped: no key number is that long
        } else if (b == ';') {
            ++index;
        } else if (b == ':') {
            // sub-parameters (kitty's event types) carry nothing we use; skip to the next ';'
            while (i + 1 < d.length && d.bytes[i + 1] != ';') ++i;
        } else {
            return false;
        }
    }
    return true;
}

// Esc [ P1 ~ (and rxvt's ^ $ @ finals): the VT220 editing and function keys.
bool tilde_key(int number, Modifiers mods, KeyPress& key) {
    switch (number) {
    case 1: case 7: key = nav_key(nav_home, mods); return true;
    case 2: key = nav_key(nav_ins, mods); return true;
    case 3: key = nav_key(nav_del, mods); return true;
    case 4: case 8: key = nav_key(nav_end, mods); return true;
    case 5: key = nav_key(nav_pgup, mods); return true;
    case 6: key = nav_key(nav_pgdn, mods); return true;
    case 11: case 12: case 13: case 14: case 15: key = function_key(number - 10, mods); return true;
    case 17: case 18: case 19: case 20: case 21: key = function_key(number - 11, mods); return true;
    case 23: case 24: key = function_key(number - 12, mods); return true;
    default: return false;
    }
}

// The key of a letter final common to CSI and SS3 forms: arrows, Home, End, F1-F4.
bool letter_key(uint8_t final, Modifiers mods, KeyPress& key) {
    switch (final) {
    case 'A': key = nav_key(nav_up, mods); return true;
    case 'B': key = nav_key(nav_down, mods); return true;
    case 'C': key = nav_key(nav_right, mods); return true;
    case 'D': key = nav_key(nav_left, mods); return true;
    case 'H': key = nav_key(nav_home, mods); return true;
    case 'F': key = nav_key(nav_end, mods); return true;
    case 'P': case 'Q': case 'R': case 'S': key = function_key(final - 'P' + 1, mods); return true;
    default: return false;
    }
}

bool decode_csi(const KeyDecoder& d, uint8_t final, KeyPress& key) {
    if (d.overlong) return false;
    int first, second;
    if (!parse_parameters(d, first, second)) return false;
    const Modifiers mods = modifiers_from_parameter(second);
    switch (final) {
    case '~': return tilde_key(first, mods, key);
    case '^': return tilde_key(first, Modifiers{false, false, true}, key);  // rxvt Ctrl
    case '@': return tilde_key(first, Modifiers{true, false, true}, key);   // rxvt Ctrl+Shift
    case '$': return tilde_key(first, Modifiers{true, false, false}, key);  // rxvt Shift
    case 'Z': key = extended(15); return true;                             // Shift+Tab
    case 'a': case 'b': case 'c': case 'd':                                 // rxvt Shift+arrows
        return letter_key(uint8_t(final - 'a' + 'A'), Modifiers{true, false, false}, key);
    default: return letter_key(final, mods, key);
    }
}

bool decode_ss3(const KeyDecoder& d, uint8_t final, KeyPress& key) {
    if (d.overlong) return false;
    int modifier = 0;  // a few terminals put the modifier digit before the final
    for (int i = 0; i < d.length; ++i)
        if (d.bytes[i] >= '0' && d.bytes[i] <= '9') modifier = d.bytes[i] - '0';
    if (final == 'M') {  // keypad Enter
        key = ordinary_key(0x0D);
        return true;
    }
    if (final >= 'j' && final <= 'y') {  // keypad * + , - . / 0-9 in application mode
        key = ordinary_key(uint8_t(final - 0x40));
        return true;
    }
    if (final >= 'a' && final <= 'd')  // rxvt Ctrl+arrows
        return letter_key(uint8_t(final - 'a' + 'A'), Modifiers{false, false, true}, key);
    return letter_key(final, modifiers_from_parameter(modifier), key);
}

int utf8_sequence_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A whole UTF-8 character is one key. Code points below 256 keep their value
// as the character code; the rest have none on the PC and give '?'.
KeyPress utf8_key(const KeyDecoder& d) {
    uint32_t code = d.bytes[0] & (0x7F >> d.utf8_length);
    for (int i = 1; i < d.utf8_length; ++i) code = code << 6 | (d.bytes[i] & 0x3F);
    // A code below 0x80 in more than one byte is an overlong form, not a
    // character: like the codes the PC has none for, it is '?' (never a 0
    // that would read as an extended key).
    return KeyPress{uint8_t(code >= 0x80 && code < 256 ? code : '?'), 0};
}

void reset(KeyDecoder& d, KeyDecoderState state) {
    d.state = state;
    d.length = 0;
    d.overlong = false;
}

// Adds a parameter byte of the sequence in progress.
void keep_parameter(KeyDecoder& d, uint8_t byte) {
    if (d.length < key_decoder_max_parameters)
        d.bytes[d.length++] = byte;
    else
        d.overlong = true;
}

int push_ground(KeyDecoder& d, uint8_t byte, KeyPress* out) {
    if (byte == esc) {
        reset(d, key_escape);
        return 0;
    }
    if (byte < 0x80) {
        out[0] = ordinary_key(byte);
        return 1;
    }
    const int length = utf8_sequence_length(byte);
    if (length == 0) {  // not UTF-8: an 8-bit terminal's own character code
        out[0] = KeyPress{byte, 0};
        return 1;
    }
    reset(d, key_utf8);
    d.utf8_length = uint8_t(length);
    d.bytes[d.length++] = byte;
    return 0;
}

}  // namespace

int key_decoder_push_byte(KeyDecoder& d, uint8_t byte, KeyPress out[key_decoder_max_keys_per_byte]) {
    switch (d.state) {
    case key_ground:
        return push_ground(d, byte, out);

    case key_escape:
        if (byte == '[') {
            reset(d, key_csi);
            return 0;
        }
        if (byte == 'O') {
            reset(d, key_ss3);
            return 0;
        }
        if (byte >= 0x20 && byte <= 0x7F) {
            reset(d, key_ground);
            out[0] = alt_key(byte);
            return 1;
        }
        // A control byte, another Esc or a non-ASCII byte: the Esc was alone.
        reset(d, key_ground);
        out[0] = ordinary_key(esc);
        return 1 + push_ground(d, byte, out + 1);

    case key_csi:
        if (d.length == 0 && !d.overlong && byte == '[') {
            reset(d, key_linux_fkey);
            return 0;
        }
        if (byte >= 0x20 && byte <= 0x3F && byte != '$') {  // parameters and intermediates
            keep_parameter(d, byte);
            return 0;
        }
        if ((byte >= 0x40 && byte <= 0x7E) || byte == '$') {
            KeyPress key;
            const bool known = decode_csi(d, byte, key);
            reset(d, key_ground);
            if (!known) return 0;  // a sequence of no key we know: dropped
            out[0] = key;
            return 1;
        }
        // A byte that cannot be part of the sequence ends it unfinished.
        reset(d, key_ground);
        return push_ground(d, byte, out);

    case key_ss3:
        if ((byte >= '0' && byte <= '9') || byte == ';') {
            keep_parameter(d, byte);
            return 0;
        }
        if (byte >= 0x40 && byte <= 0x7E) {
            KeyPress key;
            const bool known = decode_ss3(d, byte, key);
            reset(d, key_ground);
            if (!known) return 0;
            out[0] = key;
            return 1;
        }
        reset(d, key_ground);
        return push_ground(d, byte, out);

    case key_linux_fkey:
        reset(d, key_ground);
        if (byte >= 'A' && byte <= 'E') {
            out[0] = function_key(byte - 'A' + 1, Modifiers{false, false, false});
            return 1;
        }
        if (byte >= 0x20 && byte <= 0x7E) return 0;
        return push_ground(d, byte, out);

    case key_utf8:
        if ((byte & 0xC0) == 0x80) {
            d.bytes[d.length++] = byte;
            if (d.length < d.utf8_length) return 0;
            out[0] = utf8_key(d);
            reset(d, key_ground);
            return 1;
        }
        // The character broke off: drop it and take the byte afresh.
        reset(d, key_ground);
        return push_ground(d, byte, out);
    }
    reset(d, key_ground);  // a corrupted state: start over
    return 0;
}

int key_decoder_feed(KeyDecoder& d, const uint8_t* bytes, size_t count, KeyPress* out, int capacity) {
    int written = 0;
    for (size_t i = 0; i < count; ++i) {
        KeyPress keys[key_decoder_max_keys_per_byte];
        const int n = key_decoder_push_byte(d, bytes[i], keys);
        for (int k = 0; k < n; ++k)
            if (written < capacity) out[written++] = keys[k];
    }
    return written;
}

int key_decoder_flush(KeyDecoder& d, KeyPress out[key_decoder_max_keys_per_byte]) {
    const KeyDecoderState state = d.state;
    const bool bare = d.length == 0 && !d.overlong;
    reset(d, key_ground);
    if (state == key_escape) {
        out[0] = ordinary_key(esc);
        return 1;
    }
    if (state == key_csi && bare) {
        out[0] = alt_key('[');
        return 1;
    }
    if (state == key_ss3 && bare) {
        out[0] = alt_key('O');
        return 1;
    }
    return 0;
}
