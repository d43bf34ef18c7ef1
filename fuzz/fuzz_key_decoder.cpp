// The terminal's key decoder on arbitrary bytes. Whatever arrives, and however
// the terminal splits it over reads, the same keys come out: the bytes are fed
// once all at a time and once in two reads split where the input's first byte
// says; both must give the same keys, each byte at most two of them, every
// extended key a scan code, and the decoder back between keys after a flush.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "host/terminal_keys.h"

namespace {

std::vector<KeyPress> decode(const uint8_t* bytes, size_t count, size_t split) {
    KeyDecoder d{};
    std::vector<KeyPress> keys(key_decoder_max_keys_per_byte * (count + 1));
    int n = key_decoder_feed(d, bytes, split, keys.data(), int(keys.size()));
    n += key_decoder_feed(d, bytes + split, count - split, keys.data() + n, int(keys.size()) - n);
    KeyPress rest[key_decoder_max_keys_per_byte];
    const int flushed = key_decoder_flush(d, rest);
    if (flushed < 0 || flushed > key_decoder_max_keys_per_byte) fuzz_fail("flush gave %d keys", flushed);
    if (key_decoder_pending(d)) fuzz_fail("still inside a sequence after the flush");
    for (int i = 0; i < flushed; ++i) keys[size_t(n++)] = rest[i];
    keys.resize(size_t(n));
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t split = data[0] % size;
    const uint8_t* bytes = data + 1;
    const size_t count = size - 1;
    const size_t cut = split < count ? split : count;

    const std::vector<KeyPress> whole = decode(bytes, count, count);
    const std::vector<KeyPress> parts = decode(bytes, count, cut);
    if (whole.size() > key_decoder_max_keys_per_byte * count + key_decoder_max_keys_per_byte)
        fuzz_fail("%zu keys from %zu bytes", whole.size(), count);
    if (whole.size() != parts.size()) fuzz_fail("%zu keys at once, %zu split at %zu", whole.size(), parts.size(), cut);
    for (size_t i = 0; i < whole.size(); ++i) {
        if (whole[i].char_code != parts[i].char_code || whole[i].scan_code != parts[i].scan_code)
            fuzz_fail("key %zu differs when the input is split at %zu", i, cut);
        if (whole[i].char_code == 0 && whole[i].scan_code == 0) fuzz_fail("key %zu has neither code", i);
    }
    return 0;
}
