// The software extended type against the x87 itself, bit for bit: every
// operation the demos use on millions of random and edge operands (ties,
// subnormals, overflow, huge and tiny values, NaNs, values next to each
// rounding boundary); cos and sin on every table argument and on random
// arguments of the tables' range; the decimal reading against strtold. And
// the whole random draws against the real floor they replace, for every
// state of the generator.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "machine.h"
#include "real.h"
#include "soft_extended.h"
#include "tables.h"

#if defined(__has_include)
#if __has_include(<quadmath.h>) && defined(VESPERA_TEST_QUADMATH)
#include <quadmath.h>
#define HAVE_QUAD_REFERENCE 1
#endif
#endif

namespace {

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
constexpr bool have_x87 = true;
#else
constexpr bool have_x87 = false;
#endif

// The x87's ten bytes and the software type's two fields are the same bits.
SoftExtended soft_of(long double v) {
    SoftExtended s;
    if (have_x87) {
        std::memcpy(&s.significand, &v, 8);
        std::memcpy(&s.sign_exponent, reinterpret_cast<const char*>(&v) + 8, 2);
    }
    return s;
}

long double hard_of(SoftExtended s) {
    long double v = 0;
    if (have_x87) {
        std::memcpy(&v, &s.significand, 8);
        std::memcpy(reinterpret_cast<char*>(&v) + 8, &s.sign_exponent, 2);
    }
    return v;
}

bool same_bits(SoftExtended a, SoftExtended b) {
    return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

std::string show(SoftExtended s) {
    char text[80];
    std::snprintf(text, sizeof text, "%04X:%016llX (%La)", unsigned(s.sign_exponent),
                  static_cast<unsigned long long>(s.significand), hard_of(s));
    return text;
}

#define SKIP_WITHOUT_X87() \
    if (!have_x87) GTEST_SKIP() << "no x87 long double on this machine to compare with"

// Operands of every kind: mostly ordinary magnitudes, then huge and tiny
// ones, subnormals, values whose significands end in long runs of zeros or
// ones (so that sums and products land on and next to ties), zeros,
// infinities and NaNs, quiet and signalling.
struct Operands {
    std::mt19937_64 random{20};

    long double next() {
        uint64_t significand = random();
        int field;
        switch (random() % 16) {
        case 0: case 1: case 2: case 3: case 4: case 5:
            field = 16383 + int(random() % 80) - 40;
            break;
        case 6: field = int(random() % 32767); break;
        case 7: field = 0; break;                                // subnormal
        case 8: field = 1 + int(random() % 70); break;           // near the bottom
        case 9: field = 32766 - int(random() % 70); break;       // near the top
        case 10:                                                 // short significands: exact products and ties
            field = 16383 + int(random() % 20) - 10;
            significand &= ~((uint64_t(1) << (31 + random() % 8)) - 1);
            break;
        case 11:
            field = 16383 + int(random() % 20) - 10;
            significand |= (uint64_t(1) << (20 + random() % 40)) - 1;
            break;
        case 12: field = 16383 + int(random() % 4) - 2; significand = uint64_t(1) << 63 | (random() & 0xFF); break;
        case 13:
            field = random() % 2 ? 0 : 32767;
            significand = field ? uint64_t(1) << 63 : 0;  // zero or infinity
            break;
        case 14:                                                 // NaN
            field = 32767;
            significand = (uint64_t(1) << 63) | (random() >> 2) | (random() % 2 ? uint64_t(1) << 62 : 0);
            if (significand == uint64_t(1) << 63) significand |= 1;
            break;
        default: field = 16383 + int(random() % 130) - 65; break;  // whole numbers and halves meet here
        }
        if (field == 0)
            significand &= ~(uint64_t(1) << 63);
        else
            significand |= uint64_t(1) << 63;
        const uint16_t sign = random() % 2 ? 0x8000 : 0;
        return hard_of(soft_from_fields(uint16_t(sign | field), significand));
    }

    // A second operand near the first, so that a sum or quotient is close to
    // a rounding boundary or cancels.
    long double near(long double a) {
        switch (random() % 4) {
        case 0: return a * (1 + std::ldexp(1.0L, -int(random() % 66)));
        case 1: return std::ldexp(a, -int(random() % 70)) * (random() % 2 ? 1 : -1);  // half an ulp and around
        case 2: return -a + std::ldexp(a, -int(random() % 64));
        default: return next();
        }
    }
};

TEST(SoftExtended, ArithmeticMatchesTheX87BitForBit) {
    SKIP_WITHOUT_X87();
    Operands operands;
    long failures = 0;
    auto check = [&](const char* op, long double a, long double b, SoftExtended got, long double want) {
        if (same_bits(got, soft_of(want))) return;
        if (++failures <= 10)
            ADD_FAILURE() << op << " " << show(soft_of(a)) << " , " << show(soft_of(b)) << ": x87 "
                          << show(soft_of(want)) << ", ours " << show(got);
    };
    for (int i = 0; i < 2000000; ++i) {
        const long double a = operands.next();
        const long double b = i % 3 == 0 ? operands.near(a) : operands.next();
        const SoftExtended sa = soft_of(a), sb = soft_of(b);
        check("+", a, b, sa + sb, a + b);
        check("-", a, b, sa - sb, a - b);
        check("*", a, b, sa * sb, a * b);
        check("/", a, b, sa / sb, a / b);
        const bool compared[6] = {sa == sb, sa != sb, sa < sb, sa <= sb, sa > sb, sa >= sb};
        const bool wanted[6] = {a == b, a != b, a < b, a <= b, a > b, a >= b};
        for (int c = 0; c < 6; ++c)
            if (compared[c] != wanted[c] && ++failures <= 10)
                ADD_FAILURE() << "comparison " << c << " of " << show(sa) << " and " << show(sb);
        check("-x", a, a, -sa, -a);
    }
    EXPECT_EQ(failures, 0);
}

TEST(SoftExtended, MixedOperandsAndStoresMatchTheX87) {
    SKIP_WITHOUT_X87();
    Operands operands;
    std::mt19937_64 random(7);
    long failures = 0;
    auto check = [&](const char* what, SoftExtended got, SoftExtended want) {
        if (!same_bits(got, want) && ++failures <= 10)
            ADD_FAILURE() << what << ": x87 " << show(want) << ", ours " << show(got);
    };
    for (int i = 0; i < 1000000; ++i) {
        const long double a = operands.next();
        const SoftExtended sa = soft_of(a);
        // Singles and doubles of every bit pattern (NaNs included), and the
        // stored values of a.
        const uint64_t bits = random();
        double d;
        float f;
        std::memcpy(&d, &bits, 8);
        std::memcpy(&f, &bits, 4);
        if (i % 2) {
            d = double(a);
            f = float(a);
        }
        const int w = int(bits >> 32) >> (random() % 32);
        check("from double", SoftExtended(d), soft_of(d));
        check("from float", SoftExtended(f), soft_of(f));
        check("from int", SoftExtended(w), soft_of(w));
        // Widened first, as our operand is: with a signalling NaN the x87's
        // answer depends on whether the compiler loads the single first (it
        // is quieted there) or adds it straight from memory.
        const volatile long double wide_f = f, wide_d = d, wide_w = w;
        check("+ float", sa + f, soft_of(a + wide_f));
        check("* double", sa * d, soft_of(a * wide_d));
        check("- int", sa - w, soft_of(a - wide_w));
        check("int /", w / sa, soft_of(wide_w / a));

        const volatile double stored_double = double(a);
        const volatile float stored_float = float(a);
        const double our_double = double(sa);
        const float our_float = float(sa);
        if (std::memcmp(const_cast<const double*>(&stored_double), &our_double, 8) != 0 && ++failures <= 10)
            ADD_FAILURE() << "to double " << show(sa) << ": x87 " << stored_double << ", ours " << our_double;
        if (std::memcmp(const_cast<const float*>(&stored_float), &our_float, 4) != 0 && ++failures <= 10)
            ADD_FAILURE() << "to float " << show(sa) << ": x87 " << stored_float << ", ours " << our_float;

        check("floor", soft_floor(sa), soft_of(std::floor(a)));
        check("nearest whole", soft_nearest_whole(sa), soft_of(std::nearbyint(a)));
    }
    EXPECT_EQ(failures, 0);
}

TEST(SoftExtended, EdgeCasesMatchTheX87) {
    SKIP_WITHOUT_X87();
    const long double tiny = LDBL_TRUE_MIN, smallest_normal = LDBL_MIN, huge = LDBL_MAX;
    const long double inf = INFINITY, qnan = NAN;
    const long double one_ulp = LDBL_EPSILON;  // 2^-63
    // Two NaNs with equal significands and different signs, and a signalling one.
    const long double nan_minus = hard_of(soft_from_fields(0xFFFF, 0xC000000000001234));
    const long double nan_plus = hard_of(soft_from_fields(0x7FFF, 0xC000000000001234));
    const long double snan = hard_of(soft_from_fields(0x7FFF, 0x8000000000005678));
    const long double values[] = {0.0L, -0.0L, 1.0L, -1.0L, 0.5L, 1.5L, 2.5L, -2.5L, 1 + one_ulp, 1 - one_ulp / 2,
                                  1 + one_ulp / 2, 3 * one_ulp / 4, tiny, -tiny, 2 * tiny, smallest_normal,
                                  smallest_normal - tiny, huge, -huge, huge / 2, inf, -inf, qnan, -qnan, nan_minus,
                                  nan_plus, snan, 32767.5L, -32768.5L, 0.1L, 1e4000L, 1e-4000L, 6.28L};
    for (long double a : values)
        for (long double b : values) {
            const SoftExtended sa = soft_of(a), sb = soft_of(b);
            EXPECT_TRUE(same_bits(sa + sb, soft_of(a + b))) << show(sa) << " + " << show(sb);
            EXPECT_TRUE(same_bits(sa - sb, soft_of(a - b))) << show(sa) << " - " << show(sb);
            EXPECT_TRUE(same_bits(sa * sb, soft_of(a * b))) << show(sa) << " * " << show(sb);
            EXPECT_TRUE(same_bits(sa / sb, soft_of(a / b))) << show(sa) << " / " << show(sb);
            EXPECT_EQ(sa < sb, a < b) << show(sa) << " < " << show(sb);
            EXPECT_EQ(sa == sb, a == b) << show(sa) << " == " << show(sb);
        }
    // The x87's answer to an invalid operation, as the report's "Overflow" sees it.
    const SoftExtended indefinite = soft_from_fields(0xFFFF, 0xC000000000000000);
    EXPECT_TRUE(same_bits(SoftExtended(0) / SoftExtended(0), indefinite));
    EXPECT_TRUE(same_bits(soft_of(inf) - soft_of(inf), indefinite));
    EXPECT_TRUE(same_bits(soft_of(huge) * SoftExtended(2), soft_of(inf)));
    EXPECT_TRUE(std::isinf(double(soft_of(1e4000L))));  // beyond the double range when stored
    EXPECT_EQ(double(soft_of(1e-4000L)), 0.0);
}

// The correctly rounded value of cos or sin of an extended argument:
// libquadmath's 113-bit result rounded once more to 64 bits.
#ifdef HAVE_QUAD_REFERENCE
long double reference(long double x, bool sine) {
    return (long double)(sine ? sinq(__float128(x)) : cosq(__float128(x)));
}
#endif

TEST(SoftExtended, TablesOfCosineAndSineAreTheHardwareTables) {
    // Every entry of the degree tables, as stored, on every platform: the
    // hardware's tables and ours.
    const Real k = degree_factor;
    const SoftExtended soft_k = degree_factor;
    for (int i = 0; i <= 360; ++i) {
        const Real x = Real(i) * k;
        const SoftExtended sx = SoftExtended(i) * soft_k;
        EXPECT_EQ(double(real_cos(x)), double(soft_cos(sx))) << i;
        EXPECT_EQ(double(real_sin(x)), double(soft_sin(sx))) << i;
        if (have_x87) {
            const long double hx = (long double)i * degree_factor;
            EXPECT_TRUE(same_bits(sx, soft_of(hx))) << i;
            EXPECT_EQ(double(std::cos(hx)), double(soft_cos(sx))) << i;
            EXPECT_EQ(double(std::sin(hx)), double(soft_sin(sx))) << i;
#ifdef HAVE_QUAD_REFERENCE
            EXPECT_TRUE(same_bits(soft_cos(sx), soft_of(reference(hx, false)))) << i;
            EXPECT_TRUE(same_bits(soft_sin(sx), soft_of(reference(hx, true)))) << i;
#endif
        }
    }
    EXPECT_EQ(double(soft_sin(SoftExtended(90) * soft_k)), 0.9999996829587703);
    EXPECT_EQ(double(soft_cos(SoftExtended(180) * soft_k)), -0.9999987318352822);
    EXPECT_EQ(double(soft_sin(SoftExtended(360) * soft_k)), -0.0031851664912809713);
}

TEST(SoftExtended, CosineAndSineAreCorrectlyRoundedOverTheTablesRange) {
    SKIP_WITHOUT_X87();
    std::mt19937_64 random(11);
    long differences_from_x87 = 0, stored_differences = 0, failures = 0;
    const int count = 1000000;
    for (int i = 0; i < count; ++i) {
        // Uniform over [0, 6.3), and some very near the zeros at pi/2 and pi.
        long double x = (long double)random() * 0x1p-64L * 6.3L;
        if (i % 16 == 0) x = (i % 32 ? 1.5707963267948966192L : 3.1415926535897932385L) +
                             std::ldexp((long double)(int64_t(random()) >> 40), -60);
        const SoftExtended sx = soft_of(x);
        for (bool sine : {false, true}) {
            const SoftExtended ours = sine ? soft_sin(sx) : soft_cos(sx);
            const long double x87 = sine ? std::sin(x) : std::cos(x);
            // The x87's own result (glibc on its fsin/fcos) is within an ulp
            // but not always correctly rounded; the stored doubles then differ
            // where the two results lie either side of a double's half-way
            // point (about 1 in 2^11 of the 1-ulp gaps). No table argument
            // is such a case (the test above).
            const long double gap = std::fabs(hard_of(ours) - x87);
            if (gap > std::fabs(x87) * LDBL_EPSILON && ++failures <= 10)
                ADD_FAILURE() << (sine ? "sin " : "cos ") << show(sx) << ": x87 " << show(soft_of(x87))
                              << ", ours " << show(ours);
            differences_from_x87 += !same_bits(ours, soft_of(x87));
            stored_differences += double(ours) != double(x87);
#ifdef HAVE_QUAD_REFERENCE
            if (!same_bits(ours, soft_of(reference(x, sine))) && ++failures <= 10)
                ADD_FAILURE() << (sine ? "sin " : "cos ") << show(sx) << ": correctly rounded "
                              << show(soft_of(reference(x, sine))) << ", ours " << show(ours);
#endif
        }
    }
    EXPECT_EQ(failures, 0);
    std::printf("%ld of %d extended results differ from the x87's by an ulp; %ld stored doubles\n",
                differences_from_x87, 2 * count, stored_differences);
}

TEST(SoftExtended, CosineAndSineOfSpecialArguments) {
    EXPECT_TRUE(same_bits(soft_cos(SoftExtended(0)), SoftExtended(1)));
    EXPECT_TRUE(same_bits(soft_sin(SoftExtended(0)), SoftExtended(0)));
    EXPECT_TRUE(same_bits(soft_sin(-SoftExtended(0)), -SoftExtended(0)));
    const SoftExtended tiny = soft_from_fields(16383 - 40, 0x8000000000000123);
    EXPECT_TRUE(same_bits(soft_sin(tiny), tiny));  // sin x = x below 2^-32
    EXPECT_TRUE(same_bits(soft_sin(-tiny), -tiny));
    EXPECT_TRUE(same_bits(soft_cos(-SoftExtended(2)), soft_cos(SoftExtended(2))));
    EXPECT_TRUE(same_bits(soft_sin(-SoftExtended(2)), -soft_sin(SoftExtended(2))));
    EXPECT_FALSE(soft_cos(soft_from_fields(0x7FFF, 0x8000000000000000)) == soft_cos(SoftExtended(0)));  // NaN
}

TEST(SoftExtended, DecimalReadingMatchesStrtold) {
    SKIP_WITHOUT_X87();
    std::mt19937_64 random(13);
    long failures = 0;
    auto check = [&](const std::string& text) {
        const long double want = std::strtold(text.c_str(), nullptr);
        const SoftExtended got = soft_from_decimal(text.c_str());
        if (!same_bits(got, soft_of(want)) && ++failures <= 10)
            ADD_FAILURE() << text.substr(0, 100) << (text.size() > 100 ? "..." : "") << ": strtold "
                          << show(soft_of(want)) << ", ours " << show(got);
    };
    for (const char* text : {"0", "-0", "+0.000", "350", "-4", " \t45", "3,40", "1.", ".5", "-.5", "2.5",
                             "32767.5", "000000000000000000000000012", "0.1", "123456789012345678901234567890",
                             "18446744073709551615.5", "18446744073709551616", "1"})
        check(text);
    auto with_zeros = [](const char* head, size_t zeros, const char* tail) {
        std::string text = head;
        text.append(zeros, '0');
        return text += tail;
    };
    check(with_zeros("1", 4932, ""));      // 10^4932: finite
    check(with_zeros("2", 4932, ""));      // beyond the largest: infinity
    check(with_zeros("0.", 4950, "1"));    // half the smallest subnormal and below
    check(with_zeros("0.", 4949, "36"));   // the smallest subnormal, about
    for (int i = 0; i < 100000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        switch (i % 5) {
        case 0:  // data-list sized values
            text += std::to_string(random() % 100000);
            if (random() % 2) {
                text += '.';
                text += std::to_string(random());
            }
            break;
        case 1: {  // a value m * 2^-e with a 65-bit odd m: exactly half way between two
                   // extended values, then a hair above or below it
            unsigned __int128 m = (unsigned __int128)(random() | uint64_t(1) << 63) << 1 | 1;
            const int e = int(random() % 120);
            const unsigned __int128 mask = e ? ((unsigned __int128)1 << e) - 1 : 0;
            unsigned __int128 whole = m >> e, fraction = m & mask;
            std::string digits;
            do {
                digits.insert(digits.begin(), char('0' + int(whole % 10)));
                whole /= 10;
            } while (whole);
            text += digits;
            if (e) {
                text += '.';
                for (int k = 0; k < e; ++k) {
                    fraction *= 10;
                    text += char('0' + int(fraction >> e));
                    fraction &= mask;
                }
            }
            if (random() % 3 == 0) text += std::string(random() % 40, '0') + "1";
            if (random() % 3 == 0 && text.back() != '0') {
                text.back() = char(text.back() - 1);
                text.append(4, '9');
            }
            break;
        }
        case 2:  // tiny, down to the subnormals
            text += "0.";
            text.append(random() % (i % 50 == 2 ? 4960 : 60), '0');
            text += std::to_string(random());
            break;
        case 3:  // long and huge
            text += std::to_string(random() % 9 + 1);
            text.append(random() % (i % 50 == 3 ? 4940 : 40), random() % 2 ? '0' : '9');
            if (random() % 2) text += ".5";
            break;
        default:  // many digits
            for (int k = int(random() % 60); k >= 0; --k) text += char('0' + random() % 10);
            text += '.';
            for (int k = int(random() % 60); k >= 0; --k) text += char('0' + random() % 10);
            break;
        }
        check(text);
    }
    EXPECT_EQ(failures, 0);
}

TEST(Real, VersionNamesTheRealType) {
    const bool says_software = std::strstr(real_type_name, "software") != nullptr;
    EXPECT_EQ(says_software, bool(VESPERA_REAL_IS_SOFTWARE));
    if (!VESPERA_REAL_IS_SOFTWARE) {
        EXPECT_GE(LDBL_MANT_DIG, 64);
    }
}

TEST(Real, NearestWholeHalvesToEven) {
    const struct {
        double x, whole;
    } cases[] = {{0.5, 0},     {1.5, 2},          {2.5, 2},      {-2.5, -2}, {-0.5, -0.0}, {0.49999999999999994, 0},
                 {4503599627370495.5, 4503599627370496}, {1e300, 1e300}, {-7.25, -7}, {7.75, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(double(real_nearest_whole(Real(c.x))), c.whole) << c.x;
        EXPECT_EQ(std::signbit(double(real_nearest_whole(Real(c.x)))), std::signbit(c.whole)) << c.x;
    }
}

// floor(random_unit() * k) for every k the demos use, against the extended
// floor the programs computed before, over every one of the 2^24 states.
TEST(RandomBelow, IsTheFloorOfTheScaledDrawForEveryState) {
    const int scales[] = {2, 4, 5, 10, 15, 25, 40};
    for (int k : scales) {
        long mismatches = 0;
        for (uint32_t s = 0; s < (1u << 24); ++s) {
            const float r = float(s) / 16777216.0f;  // random_unit's value for state s
            const int whole = scaled_draw(s, k);
            if (have_x87) mismatches += whole != int(std::floor((long double)r * k));
            if (s % 16 == 0) mismatches += whole != int(double(real_floor(Real(r) * k)));
        }
        EXPECT_EQ(mismatches, 0) << "k = " << k;
    }
}

TEST(RandomBelow, DrawsExactlyOneNumber) {
    Machine a{}, b{};
    a.random_state = b.random_state = 327680;
    for (int i = 0; i < 1000; ++i) {
        const float r = random_unit(a);
        const int k = 1 + i % 40;
        EXPECT_EQ(random_below(b, k), int(std::floor(double(r) * k)));
        EXPECT_EQ(a.random_state, b.random_state);
    }
}

}  // namespace
