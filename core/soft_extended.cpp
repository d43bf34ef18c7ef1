#include "soft_extended.h"

#include <bit>
#include <cstring>

namespace {

constexpr int exponent_bias = 16383;
constexpr int min_exponent = 1 - exponent_bias;  // of the smallest normal value
constexpr int infinity_field = 0x7FFF;
constexpr uint64_t integer_bit = uint64_t(1) << 63;
constexpr uint64_t quiet_bit = uint64_t(1) << 62;

int field_of(SoftExtended x) { return x.sign_exponent & 0x7FFF; }

// Shifts a non-zero 128-bit significand hi:lo left until bit 63 of hi is
// set, taking the shift off the exponent.
void normalise_left(int& exponent, uint64_t& hi, uint64_t& lo) {
    if (hi == 0) {
        hi = lo;
        lo = 0;
        exponent -= 64;
    }
    const int shift = std::countl_zero(hi);
    if (shift > 0) {
        hi = (hi << shift) | (lo >> (64 - shift));
        lo <<= shift;
        exponent -= shift;
    }
}
bool negative_of(SoftExtended x) { return x.sign_exponent >> 15; }
bool is_nan(SoftExtended x) { return field_of(x) == infinity_field && x.significand != integer_bit; }
bool is_infinite(SoftExtended x) { return field_of(x) == infinity_field && x.significand == integer_bit; }
bool is_zero(SoftExtended x) { return field_of(x) == 0 && x.significand == 0; }

SoftExtended make(bool negative, int field, uint64_t significand) {
    return soft_from_fields(uint16_t((negative ? 0x8000 : 0) | field), significand);
}
SoftExtended zero(bool negative) { return make(negative, 0, 0); }
SoftExtended infinity(bool negative) { return make(negative, infinity_field, integer_bit); }
// What the x87 returns for an invalid operation: the "real indefinite".
SoftExtended indefinite() { return make(true, infinity_field, integer_bit | quiet_bit); }
SoftExtended quieted(SoftExtended x) {
    x.significand |= quiet_bit;
    return x;
}

// A NaN operand comes through quieted. Of two, the x87 takes a quiet one
// over a signalling one, else the larger significand.
SoftExtended propagate_nan(SoftExtended a, SoftExtended b) {
    if (!is_nan(a)) return quieted(b);
    if (!is_nan(b)) return quieted(a);
    const bool a_quiet = a.significand & quiet_bit, b_quiet = b.significand & quiet_bit;
    if (a_quiet != b_quiet) return quieted(a_quiet ? a : b);
    if (a.significand != b.significand) return quieted(a.significand > b.significand ? a : b);
    return quieted(negative_of(a) ? b : a);  // equal significands: the positive one
}

// A finite non-zero value as sign, exponent and normalised significand:
// value = significand * 2^(exponent - 63), bit 63 of the significand set.
struct Unpacked {
    bool negative;
    int exponent;
    uint64_t significand;
};

Unpacked unpack(SoftExtended x) {
    Unpacked u;
    u.negative = negative_of(x);
    const int field = field_of(x);
    const int shift = std::countl_zero(x.significand);  // 0 for a normal value
    u.significand = x.significand << shift;
    u.exponent = (field == 0 ? 1 : field) - exponent_bias - shift;
    return u;
}

// hi:lo shifted right by n >= 1; whatever falls off is kept as bit 0 of lo,
// which decides nothing but "above" or "below" in rounding.
void shift_right_sticky(uint64_t& hi, uint64_t& lo, int n) {
    if (n >= 128) {
        lo = (hi | lo) != 0;
        hi = 0;
    } else if (n >= 64) {
        const bool sticky = lo != 0 || (n > 64 && (hi << (128 - n)) != 0);
        lo = (n == 64 ? hi : hi >> (n - 64)) | sticky;
        hi = 0;
    } else {
        const bool sticky = (lo << (64 - n)) != 0;
        lo = (hi << (64 - n)) | (lo >> n) | sticky;
        hi >>= n;
    }
}

// Rounds (hi + lo / 2^64) * 2^(exponent - 63), hi normalised, once to the
// format: to nearest, halves to even, subnormal below the normal range,
// infinite above it.
SoftExtended round_pack(bool negative, int exponent, uint64_t hi, uint64_t lo) {
    int field;
    if (exponent >= min_exponent) {
        field = exponent + exponent_bias;
    } else {
        shift_right_sticky(hi, lo, min_exponent - exponent);
        field = 0;
    }
    if (lo > integer_bit || (lo == integer_bit && (hi & 1))) {
        if (++hi == 0) {
            hi = integer_bit;
            ++field;
        } else if (field == 0 && (hi & integer_bit)) {
            field = 1;  // rounded up into the smallest normal value
        }
    }
    if (field >= infinity_field) return infinity(negative);
    return make(negative, field, hi);
}

void multiply_64(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
    const uint64_t a0 = uint32_t(a), a1 = a >> 32, b0 = uint32_t(b), b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + uint32_t(p01) + uint32_t(p10);
    lo = (middle << 32) | uint32_t(p00);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

// -1, 0 or 1 for two values that are not NaN.
int compare(SoftExtended a, SoftExtended b) {
    if (is_zero(a) && is_zero(b)) return 0;
    const bool an = negative_of(a), bn = negative_of(b);
    if (an != bn) return an ? -1 : 1;
    int magnitude = 0;
    if (field_of(a) != field_of(b))
        magnitude = field_of(a) < field_of(b) ? -1 : 1;
    else if (a.significand != b.significand)
        magnitude = a.significand < b.significand ? -1 : 1;
    return an ? -magnitude : magnitude;
}

// Exact widening of a binary format with p significand bits (the leading
// one implied) and the given exponent bias.
SoftExtended widen(uint64_t bits, int p, int exponent_bits) {
    const int bias = (1 << (exponent_bits - 1)) - 1;
    const bool negative = (bits >> (p - 1 + exponent_bits)) & 1;
    const int field = int((bits >> (p - 1)) & ((uint64_t(1) << exponent_bits) - 1));
    const uint64_t fraction = bits & ((uint64_t(1) << (p - 1)) - 1);
    if (field == (1 << exponent_bits) - 1) {
        if (fraction == 0) return infinity(negative);
        return make(negative, infinity_field, integer_bit | quiet_bit | (fraction << (64 - p)));
    }
    if (field == 0) {
        if (fraction == 0) return zero(negative);
        const int shift = std::countl_zero(fraction);
        // fraction * 2^(1 - bias - (p - 1)) with the leading one moved to bit 63
        return make(negative, (1 - bias - (p - 1)) + (63 - shift) + exponent_bias, fraction << shift);
    }
    return make(negative, field - bias + exponent_bias, (fraction | (uint64_t(1) << (p - 1))) << (64 - p));
}

// Rounds to a binary format with p significand bits, as a store does.
uint64_t narrow(SoftExtended x, int p, int exponent_bits) {
    const int bias = (1 << (exponent_bits - 1)) - 1;
    const uint64_t sign = uint64_t(negative_of(x)) << (p - 1 + exponent_bits);
    const uint64_t infinity_bits = ((uint64_t(1) << exponent_bits) - 1) << (p - 1);
    if (is_nan(x)) {
        const uint64_t fraction = (x.significand >> (64 - p)) | (uint64_t(1) << (p - 2));
        return sign | infinity_bits | (fraction & ((uint64_t(1) << (p - 1)) - 1));
    }
    if (is_infinite(x)) return sign | infinity_bits;
    if (is_zero(x)) return sign;
    const Unpacked u = unpack(x);
    if (u.exponent > bias) return sign | infinity_bits;
    const int lowest = 1 - bias;
    int shift = 64 - p;
    if (u.exponent < lowest) shift += lowest - u.exponent;
    uint64_t m = 0;
    bool up = false;
    if (shift < 64) {
        m = u.significand >> shift;
        const uint64_t rest = u.significand & ((uint64_t(1) << shift) - 1);
        const uint64_t half = uint64_t(1) << (shift - 1);
        up = rest > half || (rest == half && (m & 1));
    } else if (shift == 64) {
        up = u.significand > integer_bit;  // above half the smallest subnormal
    }
    m += up;
    uint64_t bits = u.exponent >= lowest ? (uint64_t(u.exponent + bias - 1) << (p - 1)) + m : m;
    if (bits > infinity_bits) bits = infinity_bits;
    return sign | bits;
}

}  // namespace

// --- Conversions ------------------------------------------------------------

SoftExtended::SoftExtended(int v) : SoftExtended(v < 0 ? -SoftExtended(unsigned(0) - unsigned(v)) : SoftExtended(unsigned(v))) {}

SoftExtended::SoftExtended(unsigned v) {
    if (v == 0) return;
    const int shift = std::countl_zero(uint64_t(v));
    significand = uint64_t(v) << shift;
    sign_exponent = uint16_t(63 - shift + exponent_bias);
}

SoftExtended::SoftExtended(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    *this = widen(bits, 24, 8);
}

SoftExtended::SoftExtended(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    *this = widen(bits, 53, 11);
}

SoftExtended::operator float() const {
    const uint32_t bits = uint32_t(narrow(*this, 24, 8));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

SoftExtended::operator double() const {
    const uint64_t bits = narrow(*this, 53, 11);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// --- Arithmetic -------------------------------------------------------------

SoftExtended operator-(SoftExtended a) {
    a.sign_exponent ^= 0x8000;
    return a;
}

SoftExtended operator+(SoftExtended a, SoftExtended b) {
    if (is_nan(a) || is_nan(b)) return propagate_nan(a, b);
    if (is_infinite(a)) return is_infinite(b) && negative_of(a) != negative_of(b) ? indefinite() : a;
    if (is_infinite(b)) return b;
    if (is_zero(a)) return is_zero(b) ? zero(negative_of(a) && negative_of(b)) : b;
    if (is_zero(b)) return a;

    Unpacked x = unpack(a), y = unpack(b);
    if (y.exponent > x.exponent || (y.exponent == x.exponent && y.significand > x.significand)) {
        const Unpacked t = x;
        x = y;
        y = t;
    }
    uint64_t y_hi = y.significand, y_lo = 0;
    if (x.exponent > y.exponent) shift_right_sticky(y_hi, y_lo, x.exponent - y.exponent);
    int exponent = x.exponent;
    uint64_t hi, lo;
    if (x.negative == y.negative) {
        hi = x.significand + y_hi;
        lo = y_lo;
        if (hi < x.significand) {  // carried out of bit 63
            lo = (lo >> 1) | (lo & 1) | (hi << 63);
            hi = (hi >> 1) | integer_bit;
            ++exponent;
        }
    } else {
        lo = 0 - y_lo;
        hi = x.significand - y_hi - (y_lo != 0);
        if (hi == 0 && lo == 0) return zero(false);  // x - x is +0 when rounding to nearest
        normalise_left(exponent, hi, lo);
    }
    return round_pack(x.negative, exponent, hi, lo);
}

SoftExtended operator-(SoftExtended a, SoftExtended b) {
    if (is_nan(a) || is_nan(b)) return propagate_nan(a, b);
    return a + -b;
}

SoftExtended operator*(SoftExtended a, SoftExtended b) {
    if (is_nan(a) || is_nan(b)) return propagate_nan(a, b);
    const bool negative = negative_of(a) != negative_of(b);
    if (is_infinite(a) || is_infinite(b)) return is_zero(a) || is_zero(b) ? indefinite() : infinity(negative);
    if (is_zero(a) || is_zero(b)) return zero(negative);
    const Unpacked x = unpack(a), y = unpack(b);
    uint64_t hi, lo;
    multiply_64(x.significand, y.significand, hi, lo);
    int exponent = x.exponent + y.exponent + 1;
    if (!(hi & integer_bit)) {
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        --exponent;
    }
    return round_pack(negative, exponent, hi, lo);
}

SoftExtended operator/(SoftExtended a, SoftExtended b) {
    if (is_nan(a) || is_nan(b)) return propagate_nan(a, b);
    const bool negative = negative_of(a) != negative_of(b);
    if (is_infinite(a)) return is_infinite(b) ? indefinite() : infinity(negative);
    if (is_infinite(b)) return zero(negative);
    if (is_zero(b)) return is_zero(a) ? indefinite() : infinity(negative);
    if (is_zero(a)) return zero(negative);

    const Unpacked x = unpack(a), y = unpack(b);
    const uint64_t d = y.significand;
    int exponent = x.exponent - y.exponent;
    // Long division one bit at a time; the partial remainder is 65 bits
    // (top, r), always below 2 d.
    bool top = false;
    uint64_t r = x.significand;
    if (r < d) {  // the quotient is below 1: divide 2 x instead
        top = true;
        r <<= 1;
        --exponent;
    }
    uint64_t q = 0;
    for (int i = 0; i < 64; ++i) {
        q <<= 1;
        if (top || r >= d) {
            r -= d;
            q |= 1;
        }
        top = r >> 63;
        r <<= 1;
    }
    uint64_t lo = 0;
    if (top || r >= d) {
        r -= d;
        lo = integer_bit;
    }
    if (r != 0) lo |= 1;
    return round_pack(negative, exponent, q, lo);
}

bool operator==(SoftExtended a, SoftExtended b) { return !is_nan(a) && !is_nan(b) && compare(a, b) == 0; }
bool operator!=(SoftExtended a, SoftExtended b) { return !(a == b); }
bool operator<(SoftExtended a, SoftExtended b) { return !is_nan(a) && !is_nan(b) && compare(a, b) < 0; }
bool operator<=(SoftExtended a, SoftExtended b) { return !is_nan(a) && !is_nan(b) && compare(a, b) <= 0; }
bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
bool operator>=(SoftExtended a, SoftExtended b) { return b <= a; }

// --- Whole values -----------------------------------------------------------

SoftExtended soft_floor(SoftExtended x) {
    if (is_nan(x)) return quieted(x);
    if (is_infinite(x) || is_zero(x)) return x;
    const Unpacked u = unpack(x);
    if (u.exponent >= 63) return x;
    if (u.exponent < 0) return u.negative ? make(true, exponent_bias, integer_bit) : zero(false);
    const int fraction_bits = 63 - u.exponent;
    const uint64_t mask = (uint64_t(1) << fraction_bits) - 1;
    if ((u.significand & mask) == 0) return x;
    uint64_t whole = u.significand & ~mask;
    int exponent = u.exponent;
    if (u.negative) {
        whole += uint64_t(1) << fraction_bits;
        if (whole == 0) {
            whole = integer_bit;
            ++exponent;
        }
    }
    return make(u.negative, exponent + exponent_bias, whole);
}

SoftExtended soft_nearest_whole(SoftExtended x) {
    if (is_nan(x)) return quieted(x);
    if (is_infinite(x) || is_zero(x)) return x;
    const Unpacked u = unpack(x);
    if (u.exponent >= 63) return x;
    if (u.exponent < -1) return zero(u.negative);
    if (u.exponent == -1)  // 0.5 <= |x| < 1: a half goes to 0
        return u.significand == integer_bit ? zero(u.negative) : make(u.negative, exponent_bias, integer_bit);
    const int fraction_bits = 63 - u.exponent;
    const uint64_t mask = (uint64_t(1) << fraction_bits) - 1;
    const uint64_t fraction = u.significand & mask, half = uint64_t(1) << (fraction_bits - 1);
    uint64_t whole = u.significand & ~mask;
    int exponent = u.exponent;
    if (fraction > half || (fraction == half && ((whole >> fraction_bits) & 1))) {
        whole += uint64_t(1) << fraction_bits;
        if (whole == 0) {
            whole = integer_bit;
            ++exponent;
        }
    }
    return make(u.negative, exponent + exponent_bias, whole);
}

// --- Cosine and sine --------------------------------------------------------
//
// Evaluated in a wider format of our own (a 128-bit significand), from an
// argument reduced by a 193-bit pi/2, and rounded once at the end.

namespace {

// value = (hi * 2^64 + lo) * 2^(exponent - 127); hi's bit 63 set, or hi = lo = 0 for zero.
struct Wide {
    bool negative;
    int exponent;
    uint64_t hi, lo;
};

Wide wide_normalised(bool negative, int exponent, uint64_t hi, uint64_t lo) {
    if (hi == 0 && lo == 0) return Wide{negative, 0, 0, 0};
    normalise_left(exponent, hi, lo);
    return Wide{negative, exponent, hi, lo};
}

// The product's top 128 bits (truncated).
Wide wide_multiply(const Wide& a, const Wide& b) {
    if (a.hi == 0 || b.hi == 0) return Wide{false, 0, 0, 0};
    uint64_t hh_hi, hh_lo, hl_hi, hl_lo, lh_hi, lh_lo, ll_hi, ll_lo;
    multiply_64(a.hi, b.hi, hh_hi, hh_lo);
    multiply_64(a.hi, b.lo, hl_hi, hl_lo);
    multiply_64(a.lo, b.hi, lh_hi, lh_lo);
    multiply_64(a.lo, b.lo, ll_hi, ll_lo);
    // Words of the 256-bit product from the top: w3 w2 w1 (w0 dropped).
    uint64_t w1 = ll_hi, w2 = hh_lo, w3 = hh_hi;
    auto add_at_w1 = [&](uint64_t v) {
        w1 += v;
        if (w1 < v && ++w2 == 0) ++w3;
    };
    auto add_at_w2 = [&](uint64_t v) {
        w2 += v;
        if (w2 < v) ++w3;
    };
    add_at_w1(hl_lo);
    add_at_w1(lh_lo);
    add_at_w2(hl_hi);
    add_at_w2(lh_hi);
    int exponent = a.exponent + b.exponent + 1;
    if (!(w3 & integer_bit)) {
        w3 = (w3 << 1) | (w2 >> 63);
        w2 = (w2 << 1) | (w1 >> 63);
        --exponent;
    }
    return Wide{a.negative != b.negative, exponent, w3, w2};
}

Wide wide_add(Wide a, Wide b) {
    if (b.hi == 0) return a;
    if (a.hi == 0) return b;
    if (b.exponent > a.exponent || (b.exponent == a.exponent && (b.hi > a.hi || (b.hi == a.hi && b.lo > a.lo)))) {
        const Wide t = a;
        a = b;
        b = t;
    }
    const int d = a.exponent - b.exponent;
    if (d >= 128) return a;
    if (d >= 64) {
        b.lo = b.hi >> (d - 64);
        b.hi = 0;
    } else if (d > 0) {
        b.lo = (b.lo >> d) | (b.hi << (64 - d));
        b.hi >>= d;
    }
    if (a.negative == b.negative) {
        const uint64_t lo = a.lo + b.lo;
        const uint64_t partial = a.hi + b.hi;
        uint64_t hi = partial + (lo < a.lo);
        int exponent = a.exponent;
        uint64_t low = lo;
        if (partial < a.hi || hi < partial) {  // carried out of the 128 bits
            low = (lo >> 1) | (hi << 63);
            hi = (hi >> 1) | integer_bit;
            ++exponent;
        }
        return Wide{a.negative, exponent, hi, low};
    }
    const uint64_t lo = a.lo - b.lo;
    const uint64_t hi = a.hi - b.hi - (a.lo < b.lo);
    return wide_normalised(a.negative, a.exponent, hi, lo);
}

// a / d for a small whole d, truncated.
Wide wide_divide_small(const Wide& a, uint32_t d) {
    const uint32_t words[4] = {uint32_t(a.hi >> 32), uint32_t(a.hi), uint32_t(a.lo >> 32), uint32_t(a.lo)};
    uint32_t q[4];
    uint64_t rem = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t cur = (rem << 32) | words[i];
        q[i] = uint32_t(cur / d);
        rem = cur % d;
    }
    return wide_normalised(a.negative, a.exponent, (uint64_t(q[0]) << 32) | q[1], (uint64_t(q[2]) << 32) | q[3]);
}

Wide wide_one() { return Wide{false, 0, integer_bit, 0}; }

// sin r (odd) or cos r (even) for |r| <= pi/4 by their series, until the
// terms fall below the last bit.
Wide series(const Wide& r, bool sine) {
    const Wide r2 = wide_multiply(r, r);
    Wide term = sine ? r : wide_one();
    Wide sum = term;
    for (uint32_t k = sine ? 2 : 1; term.hi != 0 && term.exponent > sum.exponent - 132; k += 2) {
        term = wide_divide_small(wide_multiply(term, r2), k * (k + 1));
        term.negative = !term.negative;
        sum = wide_add(sum, term);
    }
    return sum;
}

// pi/2 * 2^192 as a 256-bit whole number, most significant word first.
constexpr uint64_t half_pi[4] = {0x1, 0x921FB54442D18469, 0x898CC51701B839A2, 0x52049C1114CF98E8};

SoftExtended sine_or_cosine(SoftExtended x, bool sine) {
    if (is_nan(x)) return quieted(x);
    if (is_infinite(x)) return indefinite();
    if (is_zero(x)) return sine ? x : SoftExtended(1);
    const Unpacked u = unpack(x);
    if (u.exponent >= 16) return indefinite();

    // n = the nearest whole number to |x| / (pi/2); any n that leaves
    // |r| a little above pi/4 would do as well.
    const double magnitude = double(make(false, field_of(x), x.significand));
    const uint32_t n = uint32_t(magnitude * 0.63661977236758134 + 0.5);
    Wide r;
    if (n == 0) {
        r = Wide{false, u.exponent, u.significand, 0};
    } else {
        // |x| * 2^192 and n * pi/2 * 2^192 as 256-bit whole numbers (|x| >= pi/4 here, so
        // every bit of x is above 2^-192).
        uint64_t a[4] = {0, 0, 0, 0};
        const int shift = 129 + u.exponent;  // 128 .. 144
        a[3 - (shift / 64)] |= u.significand << (shift % 64);
        if (shift % 64) a[3 - (shift / 64) - 1] |= u.significand >> (64 - shift % 64);
        uint64_t b[4];
        uint64_t carry = 0;
        for (int i = 3; i >= 0; --i) {
            uint64_t hi, lo;
            multiply_64(half_pi[i], n, hi, lo);
            b[i] = lo + carry;
            carry = hi + (b[i] < lo);
        }
        bool a_larger = true;
        for (int i = 0; i < 4; ++i)
            if (a[i] != b[i]) {
                a_larger = a[i] > b[i];
                break;
            }
        const uint64_t* big = a_larger ? a : b;
        const uint64_t* small = a_larger ? b : a;
        uint64_t diff[4];
        uint64_t borrow = 0;
        for (int i = 3; i >= 0; --i) {
            const uint64_t t = big[i] - small[i];
            const uint64_t nb = (big[i] < small[i]) || (t < borrow);
            diff[i] = t - borrow;
            borrow = nb;
        }
        int first = 0;
        while (first < 4 && diff[first] == 0) ++first;
        if (first == 4) return zero(false);  // x a multiple of pi/2 to 192 bits: cannot happen
        const int lead = std::countl_zero(diff[first]);
        // The top 128 bits from the leading one down.
        uint64_t w[6] = {0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) w[i] = diff[i];
        uint64_t hi = (w[first] << lead) | (lead ? w[first + 1] >> (64 - lead) : 0);
        uint64_t lo = (w[first + 1] << lead) | (lead ? w[first + 2] >> (64 - lead) : 0);
        const int top_bit = 255 - 64 * first - lead;
        r = Wide{!a_larger, top_bit - 192, hi, lo};
    }

    // sin and cos of |x| from those of r by the quadrant n mod 4.
    const int quadrant = int(n & 3);
    const bool use_sine = sine ? (quadrant == 0 || quadrant == 2) : (quadrant == 1 || quadrant == 3);
    Wide result = series(r, use_sine);
    const bool flip = sine ? quadrant >= 2 : (quadrant == 1 || quadrant == 2);
    if (flip) result.negative = !result.negative;
    if (sine && u.negative) result.negative = !result.negative;
    if (result.hi == 0) return zero(result.negative);
    return round_pack(result.negative, result.exponent, result.hi, result.lo);
}

}  // namespace

SoftExtended soft_cos(SoftExtended x) { return sine_or_cosine(x, false); }
SoftExtended soft_sin(SoftExtended x) { return sine_or_cosine(x, true); }

// --- Reading a decimal number -----------------------------------------------
//
// The digits are held as a decimal fraction 0.d1 d2 ... times 10^point and
// scaled by powers of two, done on the digits themselves, until they lie in
// [1/2, 1); then the 64 bits of the significand are taken off the top and
// rounded by what is left. Only digits beyond the buffer are ever dropped, and
// they are remembered as "something more": a half-way case between two
// extended values needs at most 11 520 significant digits (the smallest
// subnormal's halves), so the buffer holds every digit that can decide.

namespace {

constexpr int decimal_capacity = 11600;

struct Decimal {
    uint8_t digit[decimal_capacity];  // 0..9, the first non-zero unless count is 0
    int count;                        // digits held
    int point;                        // value = 0.digits * 10^point
    bool dropped;                     // non-zero digits lost beyond the buffer
};

void trim(Decimal& d) {
    while (d.count > 0 && d.digit[d.count - 1] == 0) --d.count;
    if (d.count == 0) d.point = 0;
}

// Multiplies by 2^k, k <= 60.
void shift_left(Decimal& d, int k) {
    // The carry out of the top digit says how many digits the result gains.
    uint64_t n = 0;
    for (int r = d.count - 1; r >= 0; --r) n = (n + (uint64_t(d.digit[r]) << k)) / 10;
    int gained = 0;
    for (uint64_t c = n; c > 0; c /= 10) ++gained;

    n = 0;
    int w = d.count + gained;
    for (int r = d.count - 1; r >= 0; --r) {
        n += uint64_t(d.digit[r]) << k;
        const uint64_t quotient = n / 10, rest = n - 10 * quotient;
        --w;
        if (w < decimal_capacity)
            d.digit[w] = uint8_t(rest);
        else if (rest != 0)
            d.dropped = true;
        n = quotient;
    }
    while (n > 0) {
        const uint64_t quotient = n / 10, rest = n - 10 * quotient;
        --w;
        d.digit[w] = uint8_t(rest);  // w < gained <= capacity here
        n = quotient;
    }
    d.count += gained;
    if (d.count > decimal_capacity) d.count = decimal_capacity;
    d.point += gained;
    trim(d);
}

// Divides by 2^k, k <= 60.
void shift_right(Decimal& d, int k) {
    int r = 0, w = 0;
    uint64_t n = 0;
    for (; (n >> k) == 0; ++r) {
        if (r >= d.count) {
            if (n == 0) {
                d.count = 0;
                d.point = 0;
                return;
            }
            while ((n >> k) == 0) {
                n *= 10;
                ++r;
            }
            break;
        }
        n = n * 10 + d.digit[r];
    }
    d.point -= r - 1;
    const uint64_t mask = (uint64_t(1) << k) - 1;
    for (; r < d.count; ++r) {
        const uint64_t c = d.digit[r];
        d.digit[w++] = uint8_t(n >> k);
        n = ((n & mask) * 10) + c;
    }
    while (n > 0) {
        const uint64_t c = n >> k;
        n &= mask;
        if (w < decimal_capacity)
            d.digit[w++] = uint8_t(c);
        else if (c > 0)
            d.dropped = true;
        n *= 10;
    }
    d.count = w;
    trim(d);
}

void shift(Decimal& d, int k) {
    for (; k > 60; k -= 60) shift_left(d, 60);
    for (; k < -60; k += 60) shift_right(d, 60);
    if (k > 0) shift_left(d, k);
    if (k < 0) shift_right(d, -k);
}

// Bits for a shift that moves the point by about `places` digits, no more.
int shift_for(int places) {
    static const int table[] = {1, 3, 6, 9, 13, 16, 19, 23, 26, 29, 33, 36, 39, 43, 46, 49, 53, 56, 59};
    return places < int(sizeof table / sizeof table[0]) ? table[places] : 60;
}

}  // namespace

SoftExtended soft_from_decimal(const char* text) {
    static_assert(sizeof(Decimal) < 12000, "kept on the stack");
    Decimal d;
    d.count = 0;
    d.point = 0;
    d.dropped = false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (d.count == 0 && *p == '0') continue;  // leading zeros
        if (d.count < decimal_capacity)
            d.digit[d.count++] = uint8_t(*p - '0');
        else if (*p != '0')
            d.dropped = true;
        ++d.point;
    }
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            if (d.count == 0 && *p == '0') {
                --d.point;
                continue;
            }
            if (d.count < decimal_capacity)
                d.digit[d.count++] = uint8_t(*p - '0');
            else if (*p != '0')
                d.dropped = true;
        }
    trim(d);
    if (d.count == 0) return zero(negative);
    if (d.point > 4933) return infinity(negative);  // at least 10^4933
    if (d.point < -4950) return zero(negative);     // below 10^-4951, under half the smallest subnormal

    // Into [1/2, 1), counting the powers of two.
    int exponent = 0;
    while (d.point > 0) {
        const int k = shift_for(d.point);
        shift(d, -k);
        exponent += k;
    }
    while (d.point < 0 || (d.point == 0 && d.digit[0] < 5)) {
        const int k = shift_for(-d.point);
        shift(d, k);
        exponent -= k;
    }
    --exponent;  // value = (2 * digits) * 2^exponent, 2 * digits in [1, 2)
    if (exponent < min_exponent) {
        shift(d, -(min_exponent - exponent));
        exponent = min_exponent;
    }
    if (exponent > exponent_bias) return infinity(negative);

    // The top 64 bits as a whole number, rounded by the digits after it.
    shift(d, 64);
    uint64_t m = 0;
    int i = 0;
    for (; i < d.point && i < d.count; ++i) m = m * 10 + d.digit[i];
    for (; i < d.point; ++i) m *= 10;
    bool up = false;
    if (d.point >= 0 && d.point < d.count) {
        const int first = d.digit[d.point];
        if (first == 5 && d.point + 1 == d.count)  // exactly half way, unless digits were lost
            up = d.dropped || (d.point > 0 && (d.digit[d.point - 1] & 1));
        else
            up = first >= 5;
    }
    if (up && ++m == 0) {
        m = integer_bit;
        ++exponent;
        if (exponent > exponent_bias) return infinity(negative);
    }
    if (!(m & integer_bit)) return make(negative, 0, m);  // subnormal
    return make(negative, exponent + exponent_bias, m);
}
