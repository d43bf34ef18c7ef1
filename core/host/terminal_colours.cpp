// The terminal's colour depth and the nearest colours. See terminal_colours.h.
#include "terminal_colours.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Works out how many colours the terminal can show, maps RGB values to the closest palette index,
// and tells from locale names whether text is UTF-8. The depth choice weighs an explicit override,
// environment strings and a colour count, where a negative count means unknown. That count comes
// from a search through terminfo directories, which reads the first entry file that opens and
// parses its binary layout. Inside the search -2 means "keep looking" and -1 means "found, but no
// usable count"; callers outside only see -1.
static bool contains(const char* text, const char* word) { return text && std::strstr(text, word); }

ColourDepth choose_colour_depth(const char* forced, const char* colorterm, const char* term,
                                int terminfo_colours) {
    // A non-empty override beats all detection, and a word not listed here falls to c8 rather than
    // back to detection.
    if (forced && *forced) {
        if (std::strcmp(forced, "truecolor") == 0) return ColourDepth::truecolor;
        if (std::strcmp(forced, "256") == 0) return ColourDepth::c256;
        if (std::strcmp(forced, "16") == 0) return ColourDepth::c16;
        return ColourDepth::c8;
    }
    if (contains(colorterm, "truecolor") || contains(colorterm, "24bit")) return ColourDepth::truecolor;
    // Tested before the terminfo count, so a "linux" entry reporting 8 colours still gets c16.
    if (term && std::strncmp(term, "linux", 5) == 0) return ColourDepth::c16;
    if (terminfo_colours >= 1 << 24) return ColourDepth::truecolor;
    if (terminfo_colours >= 256) return ColourDepth::c256;
    if (terminfo_colours >= 16) return ColourDepth::c16;
    if (terminfo_colours >= 0) return ColourDepth::c8;  // 8, or a monochrome entry: the least we draw in
    // Reached only when the count is negative, so the name is the last hint left.
    if (contains(term, "direct")) return ColourDepth::truecolor;
    return ColourDepth::c256;
}

// --- terminfo ------------------------------------------------------------------

static int read_short(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

int terminfo_colour_count(const uint8_t* e, size_t size) {
    constexpr int colours_index = 13;  // cols, it, lines, lm, xmc, pb, vt, wsl, nlab, lh, lw, ma, wnum, colors
    if (size < 12) return -1;
    const int magic = read_short(e);
    // The magic number decides the width of each entry in the numbers section: 2 or 4 bytes.
    const int number_size = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
    if (number_size == 0) return -1;
    const int names = read_short(e + 2), booleans = read_short(e + 4), numbers = read_short(e + 6);
    if (names < 0 || booleans < 0 || numbers < 0) return -1;
    // Index 13 exists only if the section holds at least 14 numbers.
    if (numbers <= colours_index) return -1;
    // With 15 name bytes and 38 booleans this gives 65, rounded up to 66; 13 two-byte numbers
    // later the count sits at 92, so the entry needs at least 94 bytes.
    size_t at = 12 + size_t(names) + size_t(booleans);
    at += at & 1;  // the numbers start on an even byte
    at += size_t(colours_index) * size_t(number_size);
    if (at + size_t(number_size) > size) return -1;
    if (number_size == 2) {
        const int v = read_short(e + at);
        return v < 0 ? -1 : v;  // -1 absent, -2 cancelled; any other negative is no count either
    }
    const int32_t v = int32_t(uint32_t(e[at]) | uint32_t(e[at + 1]) << 8 | uint32_t(e[at + 2]) << 16 |
                              uint32_t(e[at + 3]) << 24);
    return v < 0 ? -1 : v;
}

static int colours_in_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -2;  // not here: look further
    uint8_t entry[4096];  // ncurses' own limit for an entry is 4096 bytes (32768 for the newer format)
    const size_t n = std::fread(entry, 1, sizeof entry, f);
    std::fclose(f);
    const int colours = terminfo_colour_count(entry, n);
    // A file that opened must never yield -2, or the search would go on past it.
    return colours < 0 ? -1 : colours;
}

// An entry lives in DIR/c/NAME, or DIR/hh/NAME with the first letter in hex
// (case-folding file systems).
static int colours_in_directory(const std::string& dir, const char* term) {
    if (dir.empty()) return -2;
    char hex[3];
    // The cast to uint8_t keeps a negative char from widening to eight hex digits; "xterm" gives
    // "78".
    std::snprintf(hex, sizeof hex, "%02x", unsigned(uint8_t(term[0])));
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
        const int colours = colours_in_file(dir + "/" + sub + "/" + term);
        if (colours != -2) return colours;
    }
    return -2;
}

int terminfo_colours_for(const char* term) {
    // The name becomes part of a path, so separators and ".." are refused.
    if (!term || !*term || std::strchr(term, '/') || std::strstr(term, "..")) return -1;
    std::string dirs;
    if (const char* d = std::getenv("TERMINFO")) dirs += std::string(d) + ":";
    if (const char* home = std::getenv("HOME")) dirs += std::string(home) + "/.terminfo:";
    // This may itself hold several directories; the loop below splits on every colon, and empty
    // pieces are skipped.
    if (const char* d = std::getenv("TERMINFO_DIRS")) dirs += std::string(d) + ":";
    dirs += "/etc/terminfo:/lib/terminfo:/usr/share/terminfo";
    size_t start = 0;
    // On the last piece end is dirs.size(), so start becomes one more and the loop stops.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const int colours = colours_in_directory(dirs.substr(start, end - start), term);
        if (colours != -2) return colours;
        start = end + 1;
    }
    return -1;
}

// --- Nearest colours -------------------------------------------------------------

const uint8_t xterm_16_colours[16][3] = {
    {0, 0, 0},       {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238},     {205, 0, 205},
    {0, 205, 205},   {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
    {92, 92, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// The index depends on the palette: (170, 85, 0) is an exact match for 3 here, but nearest to 1 in
// the xterm table.
const uint8_t linux_16_colours[16][3] = {
    {0, 0, 0},      {170, 0, 0},    {0, 170, 0},    {170, 85, 0},   {0, 0, 170},    {170, 0, 170},
    {0, 170, 170},  {170, 170, 170}, {85, 85, 85},  {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
    {85, 85, 255},  {255, 85, 255}, {85, 255, 255}, {255, 255, 255},
};

uint8_t nearest_palette_colour(const uint8_t (*palette)[3], int count, uint8_t red, uint8_t green, uint8_t blue) {
    // The largest possible distance is 3 * 255 * 255 = 195075, so the first entry always replaces
    // this start value. Ties keep the lower index, and a count of 0 returns 0.
    int best = 0, best_distance = 1 << 30;
    for (int i = 0; i < count; ++i) {
        const int dr = red - palette[i][0], dg = green - palette[i][1], db = blue - palette[i][2];
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return uint8_t(best);
}

// --- Locale ------------------------------------------------------------------------

bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
    // An empty variable counts as unset and passes the choice to the next one.
    const char* name = lc_all && *lc_all ? lc_all : lc_ctype && *lc_ctype ? lc_ctype : lang;
    if (!name) return false;
    // The codeset follows the '.', as in "en_GB.UTF-8" or "C.utf8".
    const char* dot = std::strchr(name, '.');
    if (!dot) return false;
    char codeset[8] = {};
    int n = 0;
    // Stops at a modifier such as "@euro" and at 7 characters, leaving the final zero in place.
    // Dropping dashes and setting bit 0x20 turns "UTF-8" into "utf8"; the digit already has that
    // bit.
    for (const char* p = dot + 1; *p && *p != '@' && n < 7; ++p)
        if (*p != '-' && *p != '_') codeset[n++] = char(*p | 0x20);
    return std::strcmp(codeset, "utf8") == 0;
}
