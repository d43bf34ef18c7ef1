// Reading the terminal's answers about itself out of its input.
#include <gtest/gtest.h>

#include <string>

#include "host/terminal_replies.h"

namespace {

struct Parsed {
    TerminalReplies replies{};
    std::string rest;
};

Parsed parse(const std::string& input) {
    Parsed p;
    std::string rest(input.size(), '\0');
    const size_t n = parse_terminal_replies(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                                            p.replies, reinterpret_cast<uint8_t*>(rest.data()));
    p.rest = rest.substr(0, n);
    return p;
}

// The answers of the terminals the host was tried on, as they came.
TEST(TerminalReplies, RealTerminals) {
    // xterm -ti vt340: no window sizes, 256 registers, sixel up to 960 x 650.
    Parsed x = parse("\x1b[?1;0;256S\x1b[?2;0;960;650S\x1b[?63;1;2;4;6;9;15;16;22;28c");
    EXPECT_TRUE(x.replies.attributes);
    EXPECT_TRUE(x.replies.sixel);
    EXPECT_FALSE(x.replies.kitty);
    EXPECT_EQ(x.replies.colour_registers, 256);
    EXPECT_EQ(x.replies.sixel_max_width, 960);
    EXPECT_EQ(x.replies.sixel_max_height, 650);
    EXPECT_EQ(x.rest, "");
    // xterm as a VT420: graphics refused (status 3), no 4 in the attributes.
    Parsed plain = parse("\x1b[?1;3S\x1b[?2;3S\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
    EXPECT_TRUE(plain.replies.attributes);
    EXPECT_FALSE(plain.replies.sixel);
    EXPECT_EQ(plain.replies.colour_registers, 0);
    EXPECT_EQ(plain.rest, "");
    // kitty: the graphics answer and both sizes.
    Parsed k = parse("\x1b_Gi=31;OK\x1b\\\x1b[4;400;792t\x1b[6;20;9t\x1b[?62;c");
    EXPECT_TRUE(k.replies.kitty);
    EXPECT_FALSE(k.replies.sixel);
    EXPECT_EQ(k.replies.text_width, 792);
    EXPECT_EQ(k.replies.text_height, 400);
    EXPECT_EQ(k.replies.cell_width, 9);
    EXPECT_EQ(k.replies.cell_height, 20);
    EXPECT_TRUE(k.replies.attributes);
    EXPECT_EQ(k.rest, "");
    // tmux: the attributes only.
    Parsed t = parse("\x1b[?1;2c");
    EXPECT_TRUE(t.replies.attributes);
    EXPECT_FALSE(t.replies.sixel);  // 2 is the class here, and 4 is not listed
}

TEST(TerminalReplies, KeysAndStrangeAnswersAreKept) {
    // Keys typed meanwhile stay, in order, around the answers.
    Parsed p = parse("a\x1b[A\x1b[?4;4cb\x1bOP\x1b");
    EXPECT_TRUE(p.replies.attributes);
    EXPECT_TRUE(p.replies.sixel);
    EXPECT_EQ(p.rest, "a\x1b[Ab\x1bOP\x1b");
    // The class alone is no sixel: "\x1b[?4c" lists nothing.
    EXPECT_FALSE(parse("\x1b[?4c").replies.sixel);
    // A graphics error says no, and is not a key either.
    Parsed e = parse("\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\x");
    EXPECT_FALSE(e.replies.kitty);
    EXPECT_EQ(e.rest, "x");
    // A cut-off answer is not read; its bytes are left.
    Parsed cut = parse("\x1b_Gi=31;OK");
    EXPECT_FALSE(cut.replies.kitty);
    EXPECT_EQ(cut.rest, "\x1b_Gi=31;OK");
    Parsed cut_csi = parse("\x1b[?62;4");
    EXPECT_FALSE(cut_csi.replies.attributes);
    EXPECT_EQ(cut_csi.rest, "\x1b[?62;4");
    // Window reports other than the two sizes, and F-keys with modifiers, stay keys.
    EXPECT_EQ(parse("\x1b[8;50;160t").rest, "\x1b[8;50;160t");
    EXPECT_EQ(parse("\x1b[1;5P").rest, "\x1b[1;5P");
    // Huge numbers do not overflow.
    Parsed big = parse("\x1b[4;99999999999999;7t");
    EXPECT_GT(big.replies.text_height, 0);
    EXPECT_EQ(big.replies.text_width, 7);
}

TEST(TerminalReplies, ProbeEndsWithTheAttributes) {
    const std::string probe(terminal_probe, terminal_probe_length);
    ASSERT_GE(probe.size(), 3u);
    EXPECT_EQ(probe.substr(probe.size() - 3), "\x1b[c");
    EXPECT_NE(probe.find("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"), std::string::npos);
}

}  // namespace
