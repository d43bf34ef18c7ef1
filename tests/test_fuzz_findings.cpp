// Inputs the fuzz targets of fuzz/ found to crash or to give a wrong result,
// kept as tests once fixed, with their close neighbours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/hosts.h"
#include "host/terminal_colours.h"
#include "host/terminal_keys.h"
#include "machine.h"
#include "options.h"

namespace {

// Reads every value of a list; the fault that ends it, or "" at its end.
struct ListReading {
    std::vector<int> values;
    std::string fault;
};

ListReading read_list(const char* list) {
    Machine m;
    HeadlessHost host;
    Console console;
    machine_init(m, "vespera2", list, &host, &console);
    ListReading r;
    try {
        for (;;) r.values.push_back(next_data_value(m));
    } catch (const Fault& f) {
        r.fault = f.message;
    }
    return r;
}

// A value longer than 63 characters was an "Overflow" whatever it said: the
// reader copied it into a 64-byte buffer and gave up on longer ones. Leading
// zeros, blanks and trailing fraction digits make a value long without making
// it large.
TEST(FuzzFindingsDataList, LongValuesReadAsWhatTheySay) {
    const std::string zeros(70, '0'), blanks(70, ' ');
    const std::string leading_zeros = zeros + "12," + zeros + ".5\n";           // 12, then 0.5 to even: 0
    const std::string leading_blanks = blanks + "-7," + blanks + "+32767\n";    // -7, 32767
    const std::string long_fraction = "2." + zeros + "1,-3.4999" + zeros + "\n";  // 2, -3
    EXPECT_EQ(read_list(leading_zeros.c_str()).values, (std::vector<int>{12, 0}));
    EXPECT_EQ(read_list(leading_blanks.c_str()).values, (std::vector<int>{-7, 32767}));
    EXPECT_EQ(read_list(long_fraction.c_str()).values, (std::vector<int>{2, -3}));
    for (const std::string& list : {leading_zeros, leading_blanks, long_fraction})
        EXPECT_EQ(read_list(list.c_str()).fault, "Out of DATA") << list;
}

TEST(FuzzFindingsDataList, LongValuesOutOfRangeStillOverflow) {
    const std::string zeros(70, '0');
    const ListReading big = read_list(("1," + zeros + "32768" + zeros + "\n").c_str());
    EXPECT_EQ(big.values, (std::vector<int>{1}));
    EXPECT_EQ(big.fault, "Overflow");
    const ListReading edge = read_list((zeros + "32767.5\n").c_str());  // halves to even: 32768
    EXPECT_TRUE(edge.values.empty());
    EXPECT_EQ(edge.fault, "Overflow");
}

// The free number form of a value whose point falls between its digits
// computed `digits + e + n` as (digits + e) + n, a pointer before the start
// of the digit array: undefined behaviour, which clang's bounds check stops
// at (g++'s does not see it). Every speed report with a fraction
// ("70.38461538461539") took that path.
TEST(FuzzFindingsNumber, PointBetweenTheDigits) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {-2.25, "-2.25 "},
        {1.5, " 1.5 "},
        {70.38461538461539, " 70.38461538461539 "},
        {123456789012345.6, " 123456789012345.6 "},
        {-9.000000000000002, "-9.000000000000002 "},
        {1234567890123456.5, " 1234567890123457 "},  // a tie at the 17th digit: away from zero
        {-1234567890123456.5, "-1234567890123457 "},
    };
    for (const Case& c : cases) {
        char text[40];
        const size_t length = format_number(c.value, text);
        EXPECT_STREQ(text, c.text) << c.value;
        EXPECT_EQ(length, std::strlen(c.text)) << c.value;
    }
}

// Refusals quoted the user's text as it was: a control byte in an argument
// ("3:\a", a lone "\x01", a newline) went to the terminal, which acts on it or
// breaks the one-line message, and a key script's whole remainder was quoted,
// however long.
bool is_one_short_line(const std::string& message) {
    if (message.size() > 200) return false;
    for (unsigned char c : message)
        if (c < 32 || c == 127) return false;
    return true;
}

std::string refusal(std::vector<std::string> args) {
    args.insert(args.begin(), "vespera2");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Options options;
    std::string error;
    EXPECT_FALSE(parse_options(int(argv.size()), argv.data(), options, error));
    return error;
}

TEST(FuzzFindingsCommandLine, RefusalsShowControlBytesEscaped) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"\x01"}, "unknown option \"\\x01\" (try --help)"},
        {{"--keys", "3:\a"}, "--keys: unknown key \"\\x07\" at frame 3"},
        {{"--keys", "1:a,\x1b[2J"}, "--keys: expected FRAME:KEY with FRAME from 1, at \"\\x1b[2J\""},
        {{"--host", "head\nless"}, "--host: unknown host \"head\\x0aless\" (headless, terminal or window)"},
        {{"--frames", "12\x7f"}, "--frames: expected a whole number of frames from 1, got \"12\\x7f\""},
        {{"--keys", "1:\xc3\xa9"}, "--keys: unknown key \"\xc3\xa9\" at frame 1"},  // UTF-8 text stays as it is
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.args), c.message) << c.args.back();
}

TEST(FuzzFindingsCommandLine, RefusalsQuoteLongTextCutShort) {
    std::string script = "1:a";
    for (int f = 2; f < 2000; ++f) {
        script += ',';
        script += std::to_string(f);
        script += ":b";
    }
    const std::string bad_start = script + ",x";                    // the remainder after the last good key: "x"
    const std::string bad_early = "1:a,y" + script.substr(3);       // the remainder is most of the script
    const std::string long_host(5000, 'h');
    const std::string escapes = "s" + std::string(60, '\x7f');         // each byte shows as four
    const std::string bad_frame = "478" + std::string(50, '\x10') + ":a";
    EXPECT_EQ(refusal({"--keys", bad_start}), "--keys: expected FRAME:KEY with FRAME from 1, at \"x\"");
    for (const std::string& message :
         {refusal({"--keys", bad_early}), refusal({"--host", long_host}), refusal({"--capture", long_host}),
          refusal({"--keys", "64:" + escapes}), refusal({"--keys", bad_frame})})
        EXPECT_TRUE(is_one_short_line(message)) << message.size() << " bytes: " << message.substr(0, 100);
    // The cut comes after a whole character: "é" is two bytes, the 48th and 49th.
    const std::string cut_utf8 = std::string(47, 'a') + "\xc3\xa9" + "tail";
    EXPECT_EQ(refusal({"--host", cut_utf8}),
              "--host: unknown host \"" + std::string(47, 'a') + "\xc3\xa9...\" (headless, terminal or window)");
}

// An overlong UTF-8 form (E0 80 80 is a three-byte 0) decoded to character
// code 0, which the keyboard buffer reads as an extended key with no scan
// code. Overlong forms are '?', as characters the PC has no code for.
TEST(FuzzFindingsKeyDecoder, OverlongUtf8IsNotAnEmptyExtendedKey) {
    const struct {
        const char* bytes;
        uint8_t char_code;
    } cases[] = {{"\xe0\x80\x80", '?'}, {"\xc2\x80", 0x80}, {"\xc3\xa9", 0xe9}, {"\xe2\x82\xac", '?'}};
    for (const auto& c : cases) {
        KeyDecoder d{};
        KeyPress keys[8];
        const int n = key_decoder_feed(d, reinterpret_cast<const uint8_t*>(c.bytes), std::strlen(c.bytes), keys, 8);
        ASSERT_EQ(n, 1) << c.bytes;
        EXPECT_EQ(keys[0].char_code, c.char_code) << c.bytes;
    }
}

}  // namespace

// A terminfo entry whose colour count is a negative 16-bit number other than
// -1 or -2 (here 0xF4F4) gave that number back instead of "no count".
TEST(FuzzFindingsTerminfo, NegativeCountIsNoCount) {
    std::vector<uint8_t> entry = {0x1a, 0x01, 0x14, 0x00, 0x1d, 0x00, 0x10, 0x00, 0x7d, 0x01, 0x42, 0x03};
    entry.resize(12 + 0x14 + 0x1d + 1, 0);  // names, booleans, the pad byte
    for (int i = 0; i < 16; ++i) {
        entry.push_back(0xf4);
        entry.push_back(0xf4);
    }
    EXPECT_EQ(terminfo_colour_count(entry.data(), entry.size()), -1);
}
