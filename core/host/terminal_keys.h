// The terminal's key decoder: turns the bytes a terminal sends for key
// presses into the key presses a PC keyboard would have put in the BIOS
// buffer. Ordinary keys give their character codes; the escape sequences of
// the cursor, editing and function keys (xterm, VT220, rxvt and Linux console
// forms, with their modifiers) give 0 and the PC scan code.
//
// The decoder is a plain state machine fed one byte at a time, so a sequence
// split over several reads decodes the same as one read at once. Any byte
// string is safe input: unknown or overlong sequences are dropped, nothing is
// kept beyond the fixed state below. A lone Esc cannot be told from the start
// of a sequence until nothing more arrives; the caller flushes the decoder
// when the input has been quiet for `key_decoder_esc_timeout_ms`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../machine.h"

// How long an Esc waits for the rest of a sequence before it counts alone.
constexpr int key_decoder_esc_timeout_ms = 50;

// The longest parameter string of a sequence that is still decoded; longer
// ones are read to their end and dropped.
constexpr int key_decoder_max_parameters = 16;

enum KeyDecoderState : uint8_t {
    key_ground,       // between keys
    key_escape,       // after Esc
    key_csi,          // after Esc [
    key_ss3,          // after Esc O
    key_linux_fkey,   // after Esc [ [ (Linux console F1-F5)
    key_utf8,         // inside a multi-byte UTF-8 character
};

struct KeyDecoder {
    KeyDecoderState state;
    uint8_t length;        // bytes held in `bytes`
    uint8_t utf8_length;   // bytes the UTF-8 character needs in all
    bool overlong;         // the parameters did not fit: drop the sequence
    uint8_t bytes[key_decoder_max_parameters];  // parameters, or the UTF-8 bytes so far
};

// One byte is worth at most two key presses (a pending Esc and the byte's own).
constexpr int key_decoder_max_keys_per_byte = 2;

// Feeds one byte; writes the keys it completes to `out` and returns how many.
int key_decoder_push_byte(KeyDecoder& d, uint8_t byte, KeyPress out[key_decoder_max_keys_per_byte]);

// Feeds `count` bytes; writes up to `capacity` keys to `out` and returns how
// many. Every byte is consumed; keys beyond `capacity` are lost, as keys
// pressed into a full keyboard buffer are.
int key_decoder_feed(KeyDecoder& d, const uint8_t* bytes, size_t count, KeyPress* out, int capacity);

// Is a sequence started and not complete?
inline bool key_decoder_pending(const KeyDecoder& d) { return d.state != key_ground; }

// The input has been quiet: a pending lone Esc is the Esc key (Esc [ and Esc O
// are Alt+[ and Alt+O); any other unfinished sequence is dropped. Returns the
// keys written to `out`.
int key_decoder_flush(KeyDecoder& d, KeyPress out[key_decoder_max_keys_per_byte]);
