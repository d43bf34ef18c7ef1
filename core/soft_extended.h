// A real of the x87's extended format, computed in software: a 64-bit
// significand with its integer bit explicit and a 15-bit exponent, every
// operation rounded once to nearest, halves to even, exactly as the x87
// rounds with its precision set to extended. Where the platform's
// `long double` is narrower than that (Apple's arm64, MSVC), this type gives
// the frames the same arithmetic; real.h picks it.
//
// It offers only what the demos' arithmetic uses: + - * / (with its own
// kind and, through the exact conversions, with single, double and whole
// operands), the comparisons, the whole part, rounding to the nearest whole
// value, conversion to single and double as storing rounds, the reading of a
// decimal number and cosine and sine. Overflow gives infinity and an invalid
// operation (0 / 0, infinity - infinity, ...) the x87's "real indefinite"
// NaN, with the x87's rules for which NaN operand comes through.
//
// Plain data: the two fields are the x87's ten bytes in memory order, so a
// value compares bit for bit with a hardware `long double` on x86.
#pragma once

#include <cstdint>

struct SoftExtended {
    uint64_t significand = 0;    // bit 63 is the integer bit (0 only for zero and subnormals)
    uint16_t sign_exponent = 0;  // bit 15 the sign, bits 0..14 the exponent biased by 16383

    SoftExtended() = default;
    // Exact widenings, as when a whole, single or double operand enters an
    // extended expression.
    SoftExtended(int v);
    SoftExtended(unsigned v);
    SoftExtended(float v);
    SoftExtended(double v);
    // Rounded to nearest, halves to even, as a store to memory rounds.
    explicit operator float() const;
    explicit operator double() const;
};

SoftExtended operator+(SoftExtended a, SoftExtended b);
SoftExtended operator-(SoftExtended a, SoftExtended b);
SoftExtended operator*(SoftExtended a, SoftExtended b);
SoftExtended operator/(SoftExtended a, SoftExtended b);
SoftExtended operator-(SoftExtended a);

// Exact comparisons; any comparison with a NaN is false except !=.
bool operator==(SoftExtended a, SoftExtended b);
bool operator!=(SoftExtended a, SoftExtended b);
bool operator<(SoftExtended a, SoftExtended b);
bool operator<=(SoftExtended a, SoftExtended b);
bool operator>(SoftExtended a, SoftExtended b);
bool operator>=(SoftExtended a, SoftExtended b);

inline SoftExtended& operator+=(SoftExtended& a, SoftExtended b) { return a = a + b; }
inline SoftExtended& operator-=(SoftExtended& a, SoftExtended b) { return a = a - b; }
inline SoftExtended& operator*=(SoftExtended& a, SoftExtended b) { return a = a * b; }
inline SoftExtended& operator/=(SoftExtended& a, SoftExtended b) { return a = a / b; }

// The whole part toward minus infinity, as a real (floorl).
SoftExtended soft_floor(SoftExtended x);
// The nearest whole value, halves to even, as a real (nearbyintl in the
// default rounding mode).
SoftExtended soft_nearest_whole(SoftExtended x);

// cos and sin of x radians, correctly rounded to the 64-bit significand
// (computed with about 125 bits, so a wrong rounding needs a result within
// 2^-60 of an ulp of a half-way point). Meant for |x| < 65536; beyond that
// the result is the real indefinite.
SoftExtended soft_cos(SoftExtended x);
SoftExtended soft_sin(SoftExtended x);

// The decimal number at `text`: optional blanks, an optional sign, digits
// with at most one point, read up to the first other character and rounded
// once to the nearest extended value, halves to even (strtold's result for
// such a text). Too large gives infinity, too small zero of its sign.
SoftExtended soft_from_decimal(const char* text);

// Builds a value from its fields (tests use it).
inline SoftExtended soft_from_fields(uint16_t sign_exponent, uint64_t significand) {
    SoftExtended x;
    x.significand = significand;
    x.sign_exponent = sign_exponent;
    return x;
}
