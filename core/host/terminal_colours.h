// How many colours the terminal can show, and the nearest of them to a
// colour. Chosen from the environment (COLORTERM, TERM and the terminal's
// terminfo entry) unless the user says; free functions on plain data so that
// every rule can be tested without a terminal.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ColourDepth : uint8_t {
    truecolor,  // 24-bit: "38;2;R;G;B"
    c256,       // the xterm 256-colour palette: "38;5;N"
    c16,        // the 8 ANSI colours and their bright forms: 30-37, 90-97
    c8,         // the 8 ANSI colours only: 30-37
};

// The depth a terminal gets. `forced` is the --colors value ("" for none);
// `terminfo_colours` the terminfo entry's colour count, or -1 when there is
// no entry or it gives none.
//  - COLORTERM saying truecolor or 24bit means 24-bit colour;
//  - the Linux console (TERM=linux...) shows 16 colours, whatever its entry says;
//  - otherwise the terminfo entry decides (a count of 2^24 is 24-bit colour),
//  - and without one a TERM naming 256color or direct; else 256 colours,
//    which nearly every terminal in use has.
ColourDepth choose_colour_depth(const char* forced, const char* colorterm, const char* term,
                                int terminfo_colours);

// The colour count in a compiled terminfo entry (the legacy format and the
// one with 32-bit numbers), or -1 for a malformed entry or none given.
int terminfo_colour_count(const uint8_t* entry, size_t size);

// The colour count of $TERM's terminfo entry, looked for where ncurses looks
// ($TERMINFO, ~/.terminfo, $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo,
// /usr/share/terminfo); -1 when none is found.
int terminfo_colours_for(const char* term);

// The colours of the 16 ANSI indices as xterm shows them by default, and as
// the Linux console does (the VGA text palette).
extern const uint8_t xterm_16_colours[16][3];
extern const uint8_t linux_16_colours[16][3];

// The index of the nearest of the first `count` colours of `palette`, by
// squared distance in RGB.
uint8_t nearest_palette_colour(const uint8_t (*palette)[3], int count, uint8_t red, uint8_t green, uint8_t blue);

// Does the locale (LC_ALL, else LC_CTYPE, else LANG, as the C library reads
// them) use UTF-8? Unset or "C"/"POSIX" means plain ASCII.
bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);
