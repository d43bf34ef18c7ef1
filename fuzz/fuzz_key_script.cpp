// The --keys script parser on arbitrary text. It either accepts the script,
// giving keys in order of frame with every frame from 1, or refuses it with
// a short one-line reason that names the option; never a crash.
//
// An accepted script is written back out in its plain form (FRAME:char:N or
// FRAME:scan:N) and parsed again: the two readings must give the same keys.
// (A key with a character code is that code to the program; the scan code a
// named key carries beside it is not compared.)
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_common.h"
#include "options.h"

namespace {

bool same_keys(const std::vector<ScriptedKey>& a, const std::vector<ScriptedKey>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].frame != b[i].frame || a[i].key.char_code != b[i].key.char_code ||
            (a[i].key.char_code == 0 && a[i].key.scan_code != b[i].key.scan_code))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A command-line argument holds no zero byte; the text ends at the first.
    size_t length = 0;
    while (length < size && data[length] != 0) ++length;
    const std::string text(reinterpret_cast<const char*>(data), length);

    std::vector<ScriptedKey> keys;
    std::string error;
    if (!parse_key_script(text, keys, error)) {
        if (error.rfind("--keys: ", 0) != 0) fuzz_fail("refused without a reason naming --keys: \"%s\"", error.c_str());
        if (!fuzz_is_one_short_line(error)) fuzz_fail("reason not one short line: \"%s\"", error.c_str());
        return 0;
    }
    if (!error.empty()) fuzz_fail("accepted with an error \"%s\"", error.c_str());
    if (keys.empty()) fuzz_fail("accepted a script with no keys");
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].frame < 1) fuzz_fail("key %zu at frame %d", i, keys[i].frame);
        if (i > 0 && keys[i].frame < keys[i - 1].frame) fuzz_fail("keys out of frame order at %zu", i);
    }
    // Every key of the script is one entry, and entries are separated by
    // commas: there cannot be more keys than commas plus one.
    size_t commas = 0;
    for (char c : text) commas += c == ',';
    if (keys.size() > commas + 1) fuzz_fail("%zu keys from %zu commas", keys.size(), commas);

    std::string plain;
    for (const ScriptedKey& k : keys) {
        if (!plain.empty()) plain += ',';
        plain += std::to_string(k.frame);
        plain += k.key.char_code ? ":char:" + std::to_string(k.key.char_code) : ":scan:" + std::to_string(k.key.scan_code);
    }
    std::vector<ScriptedKey> again;
    if (!parse_key_script(plain, again, error)) fuzz_fail("own plain form \"%s\" refused: %s", plain.c_str(), error.c_str());
    if (!same_keys(keys, again)) fuzz_fail("plain form \"%s\" reads differently", plain.c_str());
    return 0;
}
