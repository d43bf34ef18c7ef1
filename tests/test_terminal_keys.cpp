// The terminal key decoder: what a terminal sends, as the key texts poll_key
// then returns.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "host/hosts.h"
#include "host/terminal_keys.h"
#include "machine.h"

namespace {

// A key text as a string: "" (dropped by poll_key), one character code, or
// "\0" and the scan code.
std::string text_of(const KeyText& key) { return std::string(reinterpret_cast<const char*>(key.bytes), key.length); }

std::string ext(int scan) { return std::string(1, '\0') + char(scan); }

// Runs decoded key presses through a machine's keyboard buffer and poll_key.
std::vector<std::string> key_texts(const std::vector<KeyPress>& keys) {
    HeadlessHost host;
    Console console;
    Machine m;
    machine_init(m, "vespera2", "", &host, &console);
    for (const KeyPress& k : keys) key_buffer_push(m, k);
    std::vector<std::string> texts;
    for (size_t i = 0; i < keys.size(); ++i) texts.push_back(text_of(poll_key(m)));
    return texts;
}

// Feeds the input in the given pieces, then flushes as a quiet input would.
std::vector<KeyPress> decode(const std::vector<std::string>& pieces) {
    KeyDecoder d{};
    std::vector<KeyPress> keys;
    for (const std::string& piece : pieces) {
        KeyPress out[64];
        const int n = key_decoder_feed(d, reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), out, 64);
        keys.insert(keys.end(), out, out + n);
    }
    KeyPress out[key_decoder_max_keys_per_byte];
    const int n = key_decoder_flush(d, out);
    keys.insert(keys.end(), out, out + n);
    EXPECT_FALSE(key_decoder_pending(d));
    return keys;
}

struct KeyCase {
    const char* name;
    std::string input;
    std::vector<std::string> texts;
};

const std::vector<KeyCase> key_cases = {
    {"letter", "a", {"a"}},
    {"enter sends CR", "\r", {"\r"}},
    {"backspace sends DEL", "\x7f", {"\b"}},
    {"ctrl+h is backspace", "\x08", {"\b"}},
    {"tab", "\t", {"\t"}},
    {"lone esc", "\x1b", {"\x1b"}},
    {"two escs", "\x1b\x1b", {"\x1b", "\x1b"}},
    {"ctrl+c is its character code", "\x03", {"\x03"}},
    {"ctrl+space is the NUL key", std::string(1, '\0'), {ext(3)}},
    {"up", "\x1b[A", {ext(72)}},
    {"down", "\x1b[B", {ext(80)}},
    {"right", "\x1b[C", {ext(77)}},
    {"left", "\x1b[D", {ext(75)}},
    {"up in application mode", "\x1bOA", {ext(72)}},
    {"home", "\x1b[H", {ext(71)}},
    {"end", "\x1b[F", {ext(79)}},
    {"home vt220", "\x1b[1~", {ext(71)}},
    {"insert", "\x1b[2~", {ext(82)}},
    {"delete", "\x1b[3~", {ext(83)}},
    {"end vt220", "\x1b[4~", {ext(79)}},
    {"page up", "\x1b[5~", {ext(73)}},
    {"page down", "\x1b[6~", {ext(81)}},
    {"f1 ss3", "\x1bOP", {ext(59)}},
    {"f4 ss3", "\x1bOS", {ext(62)}},
    {"f1 vt220", "\x1b[11~", {ext(59)}},
    {"f1 linux console", "\x1b[[A", {ext(59)}},
    {"f5 linux console", "\x1b[[E", {ext(63)}},
    {"f5", "\x1b[15~", {ext(63)}},
    {"f6", "\x1b[17~", {ext(64)}},
    {"f10", "\x1b[21~", {ext(68)}},
    {"f11", "\x1b[23~", {ext(133)}},
    {"f12", "\x1b[24~", {ext(134)}},
    {"ctrl+up is dropped by poll_key", "\x1b[1;5A", {""}},
    {"ctrl+left", "\x1b[1;5D", {ext(115)}},
    {"ctrl+right", "\x1b[1;5C", {ext(116)}},
    {"alt+up (152) is dropped by poll_key", "\x1b[1;3A", {""}},
    {"alt+page up", "\x1b[5;3~", {""}},  // 153: beyond the standard codes too
    {"shift+up is up", "\x1b[1;2A", {ext(72)}},
    {"ctrl+page down", "\x1b[6;5~", {ext(118)}},
    {"ctrl+f1", "\x1b[1;5P", {ext(94)}},
    {"shift+f12", "\x1b[24;2~", {ext(136)}},
    {"alt+f4", "\x1b[1;3S", {ext(107)}},
    {"shift+tab", "\x1b[Z", {ext(15)}},
    {"alt+x", "\x1bx", {ext(45)}},
    {"alt+1", "\x1b" "1", {ext(120)}},
    {"esc then enter", "\x1b\r", {"\x1b", "\r"}},
    {"keys around a sequence", "a\x1b[Bz", {"a", ext(80), "z"}},
    {"unknown sequence is dropped", "\x1b[99~a", {"a"}},
    {"private sequence is dropped", "\x1b[?1;2c" "b", {"b"}},
    {"overlong sequence is dropped", "\x1b[" + std::string(40, '1') + "Ab", {"b"}},
    {"sequence cut by a control byte", "\x1b[1\r", {"\r"}},
    {"up then a lone esc", "\x1b[A\x1b", {ext(72), "\x1b"}},
    {"utf-8 character is one key", "\xc3\xa9", {"\xe9"}},
    {"utf-8 beyond latin-1", "\xe2\x82\xac", {"?"}},
    {"broken utf-8 then a letter", "\xc3q", {"q"}},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyDecoderTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTable, WholeRead) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(key_texts(decode({c.input})), c.texts);
}

// However the terminal's bytes are cut into reads, the keys are the same.
TEST_P(KeyDecoderTable, EverySplitIntoTwoReads) {
    const KeyCase& c = GetParam();
    for (size_t cut = 1; cut < c.input.size(); ++cut)
        EXPECT_EQ(key_texts(decode({c.input.substr(0, cut), c.input.substr(cut)})), c.texts) << "cut at " << cut;
}

TEST_P(KeyDecoderTable, ByteByByte) {
    const KeyCase& c = GetParam();
    std::vector<std::string> bytes;
    for (char b : c.input) bytes.push_back(std::string(1, b));
    EXPECT_EQ(key_texts(decode(bytes)), c.texts);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoderTable, testing::ValuesIn(key_cases), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.name)) name += std::isalnum(uint8_t(ch)) ? ch : '_';
    return name;
});

// The codes poll_key drops are still decoded to the PC's own: the machine,
// not the decoder, decides what a program sees.
TEST(KeyDecoder, CodesBeyondTheStandardOnes) {
    const struct {
        const char* input;
        uint8_t scan;
    } cases[] = {{"\x1b[1;5A", 141}, {"\x1b[1;5B", 145}, {"\x1b[1;3A", 152}, {"\x1b[3;5~", 147}};
    for (const auto& c : cases) {
        const std::vector<KeyPress> keys = decode({c.input});
        ASSERT_EQ(keys.size(), 1u) << c.input + 1;
        EXPECT_EQ(keys[0].char_code, 0);
        EXPECT_EQ(keys[0].scan_code, c.scan) << c.input + 1;
    }
}

// An Esc stays pending until the input is quiet: it could be the start of a
// sequence. Only the flush makes it a key.
TEST(KeyDecoder, EscWaitsForTheFlush) {
    KeyDecoder d{};
    KeyPress out[key_decoder_max_keys_per_byte];
    EXPECT_EQ(key_decoder_push_byte(d, 0x1b, out), 0);
    EXPECT_TRUE(key_decoder_pending(d));
    ASSERT_EQ(key_decoder_flush(d, out), 1);
    EXPECT_EQ(out[0].char_code, 27);
    EXPECT_FALSE(key_decoder_pending(d));
    EXPECT_EQ(key_decoder_flush(d, out), 0);  // nothing twice
}

// Keys beyond the caller's room are lost, and the bytes are still consumed.
TEST(KeyDecoder, FeedKeepsToCapacity) {
    KeyDecoder d{};
    const std::string input = "abc\x1b[A";
    KeyPress out[2];
    EXPECT_EQ(key_decoder_feed(d, reinterpret_cast<const uint8_t*>(input.data()), input.size(), out, 2), 2);
    EXPECT_EQ(out[1].char_code, 'b');
    EXPECT_FALSE(key_decoder_pending(d));
}

// Any byte string is safe input: never more than two keys a byte, and the
// decoder always comes back to rest.
TEST(KeyDecoder, ArbitraryBytes) {
    uint32_t s = 12345;
    KeyDecoder d{};
    int keys = 0;
    const int count = 200000;
    for (int i = 0; i < count; ++i) {
        s = s * 1103515245u + 12345u;
        // Mostly the bytes sequences are made of, so that long ones occur.
        static const uint8_t alphabet[] = {0x1b, '[', 'O', ';', '1', '5', '~', 'A', 'P', 0xc3, 0xa9, 0xe2, 0x80, 0x00};
        const uint8_t byte = (s >> 16) % 4 == 0 ? uint8_t(s >> 24) : alphabet[(s >> 20) % sizeof alphabet];
        KeyPress out[key_decoder_max_keys_per_byte];
        const int n = key_decoder_push_byte(d, byte, out);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, key_decoder_max_keys_per_byte);
        ASSERT_LE(d.length, key_decoder_max_parameters);
        keys += n;
    }
    KeyPress out[key_decoder_max_keys_per_byte];
    key_decoder_flush(d, out);
    EXPECT_FALSE(key_decoder_pending(d));
    EXPECT_GT(keys, 0);
}

}  // namespace
