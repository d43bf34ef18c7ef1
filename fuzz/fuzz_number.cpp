// The number printer on arbitrary doubles. An input of exactly 8 bytes is
// the double's bits; any other input is decimal text read with strtod, which
// reaches the values near a rounding boundary that random bits rarely hit.
//
// The text must be the free form built from the value rounded to 16
// significant digits, halves away from zero, and must read back as that
// rounded value. The rounding is done here a second way: the C library's
// exact decimal conversion, in the rounding mode that settles a tie away
// from zero. print_number must write the same text and a line end, and fail
// with "Overflow" on infinities and NaNs.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "host/hosts.h"
#include "machine.h"

namespace {

// |value| rounded to 16 significant digits: the digits without trailing
// zeros and the power of ten of the last one.
struct Decimal {
    char digits[17];
    int n, e;
};

Decimal round_to_16_digits(double value) {
    const double magnitude = std::fabs(value);
    Decimal d{};
    if (magnitude == 0) {
        d.digits[0] = '0';
        d.n = 1;
        d.e = 0;
        return d;
    }
    // The exact value has 17 significant digits ending in 5 exactly when
    // rounding those 17 down and up gives the same text: a tie.
    char down[40], up[40], text[40];
    std::fesetround(FE_TOWARDZERO);
    std::snprintf(down, sizeof down, "%.16e", magnitude);
    std::fesetround(FE_UPWARD);
    std::snprintf(up, sizeof up, "%.16e", magnitude);
    const bool tie = std::strcmp(down, up) == 0 && down[17] == '5';
    if (!tie) std::fesetround(FE_TONEAREST);
    std::snprintf(text, sizeof text, "%.15e", magnitude);  // d.ddddddddddddddde±X
    std::fesetround(FE_TONEAREST);

    d.digits[0] = text[0];
    std::memcpy(d.digits + 1, text + 2, 15);
    const int first_exponent = std::atoi(text + 18);
    d.n = 16;
    while (d.n > 1 && d.digits[d.n - 1] == '0') --d.n;
    d.digits[d.n] = 0;
    d.e = first_exponent - (d.n - 1);
    return d;
}

// The free form, from the rules: fixed when |e| <= 16 and e + n <= 16, with
// no zero before the point; otherwise d.dddD±XX.
std::string free_form(double value, const Decimal& d) {
    std::string s = std::signbit(value) && value != 0 ? "-" : " ";
    const std::string digits(d.digits, size_t(d.n));
    if (std::abs(d.e) <= 16 && d.e + d.n <= 16) {
        const int whole = d.e + d.n;  // digits before the point
        if (d.e >= 0) s += digits + std::string(size_t(d.e), '0');
        else if (whole > 0) s += digits.substr(0, size_t(whole)) + "." + digits.substr(size_t(whole));
        else s += "." + std::string(size_t(-whole), '0') + digits;
    } else {
        s += digits.substr(0, 1);
        if (d.n > 1) s += "." + digits.substr(1);
        const int shown = d.e + d.n - 1;
        char exponent[8];
        std::snprintf(exponent, sizeof exponent, "D%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
        s += exponent;
    }
    return s + " ";
}

// The text read back: the D of the exponent is the e of C.
double read_back(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c == 'D') c = 'e';
    return std::strtod(s.c_str(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    double value;
    if (size == 8) {
        std::memcpy(&value, data, 8);
    } else {
        std::string text(reinterpret_cast<const char*>(data), size);
        value = std::strtod(text.c_str(), nullptr);
    }

    static Machine m;
    static HeadlessHost host;
    static Console console;
    static std::string printed;
    machine_init(m, "vespera2", "", &host, &console);
    printed.clear();
    console.text_sink = &printed;

    char text[64];
    std::memset(text, 0x7f, sizeof text);
    const size_t length = format_number(value, text);
    if (length > 32 || text[length] != 0 || std::strlen(text) != length)
        fuzz_fail("%a: length %zu, not a string of at most 32 bytes", value, length);
    for (size_t i = length + 1; i < sizeof text; ++i)
        if (text[i] != 0x7f) fuzz_fail("%a: wrote past the end of its text", value);

    if (!std::isfinite(value)) {
        try {
            print_number(m, value);
            fuzz_fail("%a printed as \"%s\"", value, printed.c_str());
        } catch (const Fault& fault) {
            if (std::strcmp(fault.message, "Overflow") != 0) fuzz_fail("%a: fault \"%s\"", value, fault.message);
        }
        return 0;
    }

    const Decimal d = round_to_16_digits(value);
    const std::string expected = free_form(value, d);
    if (expected != text) fuzz_fail("%a (%.17g): \"%s\", expected \"%s\"", value, value, text, expected.c_str());

    std::string digits_text = std::string(std::signbit(value) ? "-" : "") + d.digits + "e" + std::to_string(d.e);
    const double rounded = std::strtod(digits_text.c_str(), nullptr);
    const double back = read_back(text);
    if (!(back == rounded) || std::signbit(back) != (std::signbit(value) && value != 0))
        fuzz_fail("%a: \"%s\" reads back as %.17g, not %.17g", value, text, back, rounded);

    print_number(m, value);
    if (printed != std::string(text) + "\n") fuzz_fail("%a: print_number wrote \"%s\"", value, printed.c_str());
    return 0;
}
