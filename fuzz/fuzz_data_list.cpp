// The data-list reader on arbitrary text. Every call either returns the next
// value, rounded as the machine rounds, or fails with one of the three faults
// a data list can cause; nothing else, and never a crash or a read past the
// end of the text.
//
// Each value is checked against a second, independent reading of the list
// that rounds the decimal text exactly (halves to even). Extended precision
// cannot tell a value from a half within its last place (3.6e-15 at 32768),
// so within 1e-14 of a half either rounding is accepted.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "host/hosts.h"
#include "machine.h"

namespace {

enum class Outcome { value, out_of_data, syntax_error, overflow };

struct Expected {
    Outcome outcome;
    int32_t low, high;   // the value, rounded down and up; equal unless it is ambiguous
    bool ambiguous;      // within 1e-15 of a half: either neighbour will do
    size_t next;         // read position after the value
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

Expected read_independently(const char* list, size_t p) {
    Expected x{};
    while (list[p] == '\n' || list[p] == '\r') ++p;
    if (list[p] == 0) return {Outcome::out_of_data, 0, 0, false, p};
    while (list[p] == ' ' || list[p] == '\t') ++p;
    bool negative = false;
    if (list[p] == '+' || list[p] == '-') negative = list[p++] == '-';
    const size_t int_start = p;
    while (is_digit(list[p])) ++p;
    const size_t int_end = p;
    size_t frac_start = p, frac_end = p;
    if (list[p] == '.') {
        frac_start = ++p;
        while (is_digit(list[p])) ++p;
        frac_end = p;
    }
    while (list[p] == ' ' || list[p] == '\t') ++p;
    const char next = list[p];
    if (int_end == int_start && frac_end == frac_start) return {Outcome::syntax_error, 0, 0, false, p};
    if (next != ',' && next != '\n' && next != '\r' && next != 0) return {Outcome::syntax_error, 0, 0, false, p};
    x.next = next == ',' ? p + 1 : p;

    // The whole part; six significant digits are already out of range.
    size_t i = int_start;
    while (i < int_end && list[i] == '0') ++i;
    if (int_end - i > 5) {
        x.outcome = Outcome::overflow;
        return x;
    }
    int32_t whole = 0;
    for (; i < int_end; ++i) whole = whole * 10 + (list[i] - '0');

    // Compare the fraction with one half, exactly.
    int versus_half = -1;  // -1 below, 0 equal, +1 above
    bool near_half = false;
    if (frac_end > frac_start) {
        const char first = list[frac_start];
        bool rest_zero = true, rest_zero_near = true, rest_nine_near = true;
        for (size_t k = frac_start + 1; k < frac_end; ++k) {
            if (list[k] != '0') rest_zero = false;
            if (k - frac_start < 14) {
                if (list[k] != '0') rest_zero_near = false;
                if (list[k] != '9') rest_nine_near = false;
            }
        }
        if (first > '5' || (first == '5' && !rest_zero)) versus_half = 1;
        else if (first == '5') versus_half = 0;
        near_half = (first == '5' && rest_zero_near && !rest_zero) || (first == '4' && rest_nine_near && frac_end - frac_start >= 14);
    }
    int32_t magnitude = whole;
    if (versus_half > 0 || (versus_half == 0 && (whole & 1))) ++magnitude;
    x.low = x.high = negative ? -magnitude : magnitude;
    if (near_half) {
        x.ambiguous = true;
        x.low = negative ? -(whole + 1) : whole;
        x.high = negative ? -whole : whole + 1;
    }
    x.outcome = Outcome::value;
    return x;
}

bool in_range(int32_t v) { return v >= -32768 && v <= 32767; }

const char* outcome_name(Outcome o) {
    switch (o) {
    case Outcome::value: return "a value";
    case Outcome::out_of_data: return "Out of DATA";
    case Outcome::syntax_error: return "Syntax error";
    case Outcome::overflow: return "Overflow";
    }
    return "?";
}

[[noreturn]] void mismatch(const char* list, size_t position, const char* got, int32_t value, const Expected& x) {
    std::fprintf(stderr, "list \"");
    fuzz_print_escaped(stderr, list, std::strlen(list));
    std::fprintf(stderr, "\" at %zu\n", position);
    fuzz_fail("got %s (%d), expected %s (%d..%d)", got, value, outcome_name(x.outcome), x.low, x.high);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The list is a C string: it ends at the first zero byte. It is held in
    // a block of its own size so that a read past its end is caught.
    size_t length = 0;
    while (length < size && data[length] != 0) ++length;
    char* list = new char[length + 1];
    std::memcpy(list, data, length);
    list[length] = 0;

    static Machine m;
    static HeadlessHost host;
    static Console console;
    machine_init(m, "vespera2", list, &host, &console);
    for (;;) {
        const size_t position = m.data_position;
        const Expected x = read_independently(list, position);
        try {
            const int16_t value = next_data_value(m);
            const bool fits = x.outcome == Outcome::value && (value == x.low || value == x.high) && in_range(value);
            if (!fits) mismatch(list, position, "a value", value, x);
            if (m.data_position != x.next) {
                mismatch(list, position, "a value, then a wrong read position", int32_t(m.data_position), x);
            }
        } catch (const Fault& fault) {
            Outcome got;
            if (std::strcmp(fault.message, "Out of DATA") == 0) got = Outcome::out_of_data;
            else if (std::strcmp(fault.message, "Syntax error") == 0) got = Outcome::syntax_error;
            else if (std::strcmp(fault.message, "Overflow") == 0) got = Outcome::overflow;
            else fuzz_fail("unexpected fault \"%s\"", fault.message);
            const bool overflow_ok = x.outcome == Outcome::value && (!in_range(x.low) || !in_range(x.high));
            if (got != x.outcome && !(got == Outcome::overflow && overflow_ok))
                mismatch(list, position, outcome_name(got), 0, x);
            break;
        }
    }
    delete[] list;
    return 0;
}
