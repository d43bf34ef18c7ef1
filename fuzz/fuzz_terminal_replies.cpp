// The reader of the terminal's answers, and of terminfo entries, on arbitrary
// bytes. What is not read as an answer is left in order (a subsequence of
// the input, never longer), every number read is within reason, and a
// terminfo entry gives a count or -1 without reading past its end.
#include <cstdint>
#include <vector>

#include "fuzz_common.h"
#include "host/terminal_colours.h"
#include "host/terminal_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> rest(size);
    TerminalReplies r{};
    const size_t n = parse_terminal_replies(data, size, r, rest.data());
    if (n > size) fuzz_fail("%zu bytes left of %zu", n, size);
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        while (at < size && data[at] != rest[i]) ++at;
        if (at == size) fuzz_fail("the rest is not the input's bytes in order");
        ++at;
    }
    const int numbers[] = {r.text_width, r.text_height, r.cell_width, r.cell_height,
                           r.colour_registers, r.sixel_max_width, r.sixel_max_height};
    for (int v : numbers)
        if (v < 0 || v > 1000000000) fuzz_fail("a number out of reason: %d", v);
    if (r.sixel && !r.attributes) fuzz_fail("sixel without the attributes");

    const std::vector<uint8_t> entry(data, data + size);  // exactly its size, for the sanitizer
    const int colours = terminfo_colour_count(entry.data(), entry.size());
    if (colours < -1) fuzz_fail("terminfo count %d", colours);
    return 0;
}
