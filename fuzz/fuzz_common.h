// What the fuzz targets share: a wrong result is reported like a crash, so
// that libFuzzer keeps the input that shows it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] [[gnu::format(printf, 1, 2)]] inline void fuzz_fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("wrong result: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

// Bytes as printable text for a report: C escapes for everything else.
inline void fuzz_print_escaped(FILE* out, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = (unsigned char)text[i];
        if (c == '\\' || c == '"')
            std::fprintf(out, "\\%c", c);
        else if (c >= 32 && c < 127)
            std::fputc(c, out);
        else
            std::fprintf(out, "\\x%02x", c);
    }
}

// An error message for the user: one line, no control bytes that the
// terminal would act on, and short enough to read.
inline bool fuzz_is_one_short_line(const std::string& message) {
    if (message.empty() || message.size() > 200) return false;
    for (unsigned char c : message)
        if (c < 32 || c == 127) return false;
    return true;
}
