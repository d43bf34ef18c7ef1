// The one real type of the demos' arithmetic. Every real expression of the
// demos is evaluated in a type with the x87's 64-bit significand or wider
// and rounded only when it is stored into a float or double:
//
// - `long double` where it has at least 64 significand bits: the x87's
//   80-bit format on x86 with g++ and clang, IEEE quad on aarch64 Linux;
// - else (Apple's arm64, MSVC, where it is plain double) SoftExtended, our
//   software copy of the x87 format (soft_extended.h), which the build also
//   takes anywhere with -DVESPERA_SOFT_EXTENDED=ON.
//
// Demo code writes `Real(v)` to widen a single, double or whole value and
// `float(e)` / `double(e)` to store, and uses the routines below instead of
// <cmath>, so the same lines compile for both.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "soft_extended.h"

#if defined(VESPERA_SOFT_EXTENDED) || LDBL_MANT_DIG < 64
#define VESPERA_REAL_IS_SOFTWARE 1
using Real = SoftExtended;
constexpr const char real_type_name[] = "software extended (64-bit significand)";

inline Real real_cos(Real x) { return soft_cos(x); }
inline Real real_sin(Real x) { return soft_sin(x); }
inline Real real_floor(Real x) { return soft_floor(x); }
inline Real real_nearest_whole(Real x) { return soft_nearest_whole(x); }
inline Real real_from_decimal(const char* text) { return soft_from_decimal(text); }
#else
#define VESPERA_REAL_IS_SOFTWARE 0
using Real = long double;
#if LDBL_MANT_DIG == 64
constexpr const char real_type_name[] = "long double (x87 extended, 64-bit significand)";
#elif LDBL_MANT_DIG == 113
constexpr const char real_type_name[] = "long double (IEEE quad, 113-bit significand)";
#else
constexpr const char real_type_name[] = "long double";
#endif

inline Real real_cos(Real x) { return std::cos(x); }
inline Real real_sin(Real x) { return std::sin(x); }
inline Real real_floor(Real x) { return std::floor(x); }
// Adding and taking away 2^(p-1) leaves |x| rounded to a whole number by the
// hardware's own rounding, to nearest with halves to even, without
// nearbyintl's save and restore of the floating-point state.
inline Real real_nearest_whole(Real x) {
    constexpr Real shifter = Real(1) * (1ull << 62) * (Real(1) * (1ull << (LDBL_MANT_DIG - 63)));
    const Real magnitude = std::fabs(x);
    if (!(magnitude < shifter)) return x;  // already whole, or NaN
    const Real whole = (magnitude + shifter) - shifter;
    return x < 0 ? -whole : whole;
}
inline Real real_from_decimal(const char* text) { return std::strtold(text, nullptr); }
#endif
