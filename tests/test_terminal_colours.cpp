// The terminal's colour depth, its terminfo entry, the nearest colours and the locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal_colours.h"
#include "host/terminal_screen.h"

namespace {

struct DepthCase {
    const char* forced;
    const char* colorterm;
    const char* term;
    int terminfo_colours;
    ColourDepth depth;
};

TEST(TerminalColours, DepthFromTheEnvironment) {
    const DepthCase cases[] = {
        {"", "truecolor", "xterm-256color", 256, ColourDepth::truecolor},
        {"", "24bit", "xterm", 8, ColourDepth::truecolor},
        {"", nullptr, "xterm-256color", 256, ColourDepth::c256},
        {"", nullptr, "xterm", 8, ColourDepth::c8},
        {"", nullptr, "rxvt", 16, ColourDepth::c16},
        {"", nullptr, "xterm-direct", 16777216, ColourDepth::truecolor},
        {"", nullptr, "linux", 8, ColourDepth::c16},          // the console, whatever its entry says
        {"", nullptr, "linux-16color", 16, ColourDepth::c16},
        {"", nullptr, "vt100", -1, ColourDepth::c256},        // no count in the entry: as before
        {"", nullptr, "strange-256color", -1, ColourDepth::c256},
        {"", nullptr, "strange-direct", -1, ColourDepth::truecolor},
        {"", nullptr, nullptr, -1, ColourDepth::c256},
        {"", "", "ansi", 0, ColourDepth::c8},                 // monochrome: the least we draw in
        {"16", "truecolor", "xterm-256color", 256, ColourDepth::c16},  // --colors wins
        {"256", nullptr, "linux", 8, ColourDepth::c256},
        {"truecolor", nullptr, "xterm", 8, ColourDepth::truecolor},
        {"8", "truecolor", nullptr, -1, ColourDepth::c8},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(std::string(c.forced) + " / " + (c.colorterm ? c.colorterm : "-") + " / " +
                     (c.term ? c.term : "-"));
        EXPECT_EQ(choose_colour_depth(c.forced, c.colorterm, c.term, c.terminfo_colours), c.depth);
    }
}

// A compiled entry: header, names, booleans, numbers (colors is the 14th).
std::vector<uint8_t> terminfo_entry(bool wide_numbers, int colours, int number_count = 15, int booleans = 3) {
    std::vector<uint8_t> e;
    const auto put16 = [&e](int v) {
        e.push_back(uint8_t(v & 255));
        e.push_back(uint8_t(v >> 8 & 255));
    };
    const std::string names = "test|a test terminal";
    put16(wide_numbers ? 01036 : 0432);
    put16(int(names.size()) + 1);
    put16(booleans);
    put16(number_count);
    put16(0);
    put16(0);
    e.insert(e.end(), names.begin(), names.end());
    e.push_back(0);
    for (int i = 0; i < booleans; ++i) e.push_back(1);
    if (e.size() % 2) e.push_back(0);
    for (int i = 0; i < number_count; ++i) {
        const int v = i == 13 ? colours : 80 + i;
        if (wide_numbers) {
            for (int b = 0; b < 4; ++b) e.push_back(uint8_t(uint32_t(v) >> (8 * b)));
        } else {
            put16(v);
        }
    }
    return e;
}

TEST(TerminalColours, TerminfoColourCount) {
    for (int booleans : {2, 3}) {  // both paddings before the numbers
        auto e = terminfo_entry(false, 256, 15, booleans);
        EXPECT_EQ(terminfo_colour_count(e.data(), e.size()), 256);
        e = terminfo_entry(false, 8, 15, booleans);
        EXPECT_EQ(terminfo_colour_count(e.data(), e.size()), 8);
    }
    auto wide = terminfo_entry(true, 16777216);
    EXPECT_EQ(terminfo_colour_count(wide.data(), wide.size()), 16777216);
    auto absent = terminfo_entry(false, 0xFFFF);  // -1: not given
    EXPECT_EQ(terminfo_colour_count(absent.data(), absent.size()), -1);
    auto short_list = terminfo_entry(false, 256, 13);  // the numbers end before colors
    EXPECT_EQ(terminfo_colour_count(short_list.data(), short_list.size()), -1);
    auto cut = terminfo_entry(false, 256);
    cut.resize(cut.size() - 4);
    EXPECT_EQ(terminfo_colour_count(cut.data(), cut.size()), -1);
    cut[0] = 0x55;  // not an entry
    EXPECT_EQ(terminfo_colour_count(cut.data(), 12), -1);
    EXPECT_EQ(terminfo_colour_count(cut.data(), 5), -1);
}

// The entries Debian ships, read as tput reads them.
TEST(TerminalColours, InstalledTerminfoEntries) {
    if (terminfo_colours_for("xterm-256color") < 0) GTEST_SKIP() << "no terminfo entries installed";
    EXPECT_EQ(terminfo_colours_for("xterm-256color"), 256);
    EXPECT_EQ(terminfo_colours_for("linux"), 8);
    EXPECT_EQ(terminfo_colours_for("no-such-terminal"), -1);
    EXPECT_EQ(terminfo_colours_for("../x/xterm"), -1);  // never a path
    EXPECT_EQ(terminfo_colours_for(""), -1);
}

TEST(TerminalColours, NearestOfTheSixteen) {
    EXPECT_EQ(nearest_palette_colour(xterm_16_colours, 16, 0, 0, 0), 0);
    EXPECT_EQ(nearest_palette_colour(xterm_16_colours, 16, 250, 10, 10), 9);   // bright red
    EXPECT_EQ(nearest_palette_colour(xterm_16_colours, 16, 200, 20, 0), 1);    // red
    EXPECT_EQ(nearest_palette_colour(xterm_16_colours, 16, 255, 255, 250), 15);
    EXPECT_EQ(nearest_palette_colour(xterm_16_colours, 16, 255, 255, 200), 7);  // nearer the light grey
    EXPECT_EQ(nearest_palette_colour(xterm_16_colours, 8, 255, 255, 250), 7);  // 8 colours: white is 7
    EXPECT_EQ(nearest_palette_colour(linux_16_colours, 16, 170, 85, 0), 3);    // the console's brown
    // Through the terminal's colour rule, with the SGR codes that show them.
    const TerminalColours sixteen = {ColourDepth::c16, xterm_16_colours};
    EXPECT_EQ(terminal_colour(250, 10, 10, sixteen), 9u);
}

TEST(TerminalColours, Locale) {
    EXPECT_TRUE(locale_is_utf8(nullptr, nullptr, "en_GB.UTF-8"));
    EXPECT_TRUE(locale_is_utf8(nullptr, nullptr, "C.utf8"));
    EXPECT_TRUE(locale_is_utf8("", "", "de_DE.UTF-8@euro"));
    EXPECT_TRUE(locale_is_utf8(nullptr, "en_US.UTF-8", "C"));  // LC_CTYPE before LANG
    EXPECT_FALSE(locale_is_utf8("C", "en_US.UTF-8", "en_US.UTF-8"));  // LC_ALL before all
    EXPECT_FALSE(locale_is_utf8(nullptr, nullptr, "C"));
    EXPECT_FALSE(locale_is_utf8(nullptr, nullptr, "POSIX"));
    EXPECT_FALSE(locale_is_utf8(nullptr, nullptr, "en_US.ISO-8859-1"));
    EXPECT_FALSE(locale_is_utf8(nullptr, nullptr, nullptr));
}

// Half blocks in 16 colours use the 30-37/90-97 and 40-47/100-107 codes;
// with one pixel a cell only the background, on a space; margins are black.
TEST(TerminalColours, CellsInSixteenColoursAndSpaces) {
    TerminalLayout layout;
    layout_terminal_picture(layout, 2, 1);  // a picture of 2 x 1 cells
    TerminalCell shown[2] = {terminal_cell_unknown, terminal_cell_unknown};
    TerminalCell next[2] = {{9, 0}, {1, 12}};
    char out[256];
    std::string text(out, encode_changed_cells(shown, next, layout, ColourDepth::c16, out));
    EXPECT_EQ(text, "\x1b[1;1H\x1b[91;40m\xe2\x96\x80\x1b[31;104m\xe2\x96\x80");

    layout_terminal_picture(layout, 2, 1, false);
    TerminalCell shown2[2] = {terminal_cell_unknown, terminal_cell_unknown};
    TerminalCell spaces[2] = {{3, 3}, {3, 3}};
    text.assign(out, encode_changed_cells(shown2, spaces, layout, ColourDepth::c8, out));
    EXPECT_EQ(text, "\x1b[1;1H\x1b[43m  ");

    std::vector<char> black(terminal_black_bytes(6, 3));
    text.assign(black.data(), encode_black_outside(6, 3, 2, 1, 2, 1, ColourDepth::c256, black.data()));
    EXPECT_EQ(text, "\x1b[0;48;5;16m\x1b[1;1H      \x1b[2;1H  \x1b[2;5H  \x1b[3;1H      \x1b[0m");
}

}  // namespace
