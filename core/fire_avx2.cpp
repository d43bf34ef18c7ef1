// The AVX2 path of the fire step: the 64 lanes of fire_lanes.h as four
// registers of sixteen 16-bit lanes. Compiled for AVX2 whatever the build's
// target and called only when the processor has it (fire.cpp).
//
// Per chunk of 32 steps, for each group of 16 lanes: the neighbour sums are
// formed lane by lane (32 consecutive pixels from three unaligned loads),
// turned step-major by 16 x 16 transposes, the 32 steps run on all four
// groups interleaved (their chains are independent, which hides the latency
// of each one), and the results are packed to bytes, transposed back and
// stored lane by lane. The transposes are most of the work; the chains
// themselves are six instructions per step for 16 lanes.
#include "fire.h"
#include "fire_lanes.h"

#ifdef VESPERA_FIRE_AVX2

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

// r[j] holds 16 words of row j; afterwards r[j] holds column j.
static inline void transpose_16x16_words(__m256i r[16]) {
    __m256i t[16], u[16];
    // Words, then double words, then quad words, within each 128-bit half:
    // each half becomes an 8 x 8 transpose of its own.
    for (int j = 0; j < 8; ++j) {
        t[2 * j] = _mm256_unpacklo_epi16(r[2 * j], r[2 * j + 1]);      // columns 0-3 | 8-11
        t[2 * j + 1] = _mm256_unpackhi_epi16(r[2 * j], r[2 * j + 1]);  // columns 4-7 | 12-15
    }
    // u[4m + q]: rows 4m..4m+3 at columns 2q, 2q+1 (| +8).
    for (int m = 0; m < 4; ++m) {
        u[4 * m + 0] = _mm256_unpacklo_epi32(t[4 * m], t[4 * m + 2]);
        u[4 * m + 1] = _mm256_unpackhi_epi32(t[4 * m], t[4 * m + 2]);
        u[4 * m + 2] = _mm256_unpacklo_epi32(t[4 * m + 1], t[4 * m + 3]);
        u[4 * m + 3] = _mm256_unpackhi_epi32(t[4 * m + 1], t[4 * m + 3]);
    }
    // t[8b + e]: rows 8b..8b+7 at column e (| e + 8).
    for (int b = 0; b < 2; ++b)
        for (int q = 0; q < 4; ++q) {
            t[8 * b + 2 * q] = _mm256_unpacklo_epi64(u[8 * b + q], u[8 * b + 4 + q]);
            t[8 * b + 2 * q + 1] = _mm256_unpackhi_epi64(u[8 * b + q], u[8 * b + 4 + q]);
        }
    // Join the halves: rows 0-7 and 8-15 of each column.
    for (int e = 0; e < 8; ++e) {
        r[e] = _mm256_permute2x128_si256(t[e], t[8 + e], 0x20);
        r[e + 8] = _mm256_permute2x128_si256(t[e], t[8 + e], 0x31);
    }
}

// In each 128-bit half on its own: r[i] holds row i of a 16 x 16 block of
// bytes; afterwards r[j] holds column j.
static inline void transpose_16x16_bytes_in_halves(__m256i r[16]) {
    __m256i a[16], b[16];
    for (int j = 0; j < 8; ++j) {  // a[2j], a[2j+1]: columns 0-7, 8-15 of rows 2j, 2j+1
        a[2 * j] = _mm256_unpacklo_epi8(r[2 * j], r[2 * j + 1]);
        a[2 * j + 1] = _mm256_unpackhi_epi8(r[2 * j], r[2 * j + 1]);
    }
    for (int m = 0; m < 4; ++m) {  // b[4m + q]: columns 4q..4q+3 of rows 4m..4m+3
        b[4 * m + 0] = _mm256_unpacklo_epi16(a[4 * m], a[4 * m + 2]);
        b[4 * m + 1] = _mm256_unpackhi_epi16(a[4 * m], a[4 * m + 2]);
        b[4 * m + 2] = _mm256_unpacklo_epi16(a[4 * m + 1], a[4 * m + 3]);
        b[4 * m + 3] = _mm256_unpackhi_epi16(a[4 * m + 1], a[4 * m + 3]);
    }
    for (int h = 0; h < 2; ++h)  // a[8h + 2q], a[8h + 2q + 1]: columns 4q, 4q+1 and 4q+2, 4q+3 of rows 8h..8h+7
        for (int q = 0; q < 4; ++q) {
            a[8 * h + 2 * q] = _mm256_unpacklo_epi32(b[8 * h + q], b[8 * h + 4 + q]);
            a[8 * h + 2 * q + 1] = _mm256_unpackhi_epi32(b[8 * h + q], b[8 * h + 4 + q]);
        }
    for (int q = 0; q < 4; ++q) {  // whole columns
        r[4 * q + 0] = _mm256_unpacklo_epi64(a[2 * q], a[8 + 2 * q]);
        r[4 * q + 1] = _mm256_unpackhi_epi64(a[2 * q], a[8 + 2 * q]);
        r[4 * q + 2] = _mm256_unpacklo_epi64(a[2 * q + 1], a[8 + 2 * q + 1]);
        r[4 * q + 3] = _mm256_unpackhi_epi64(a[2 * q + 1], a[8 + 2 * q + 1]);
    }
}

void propagate_fire_avx2(uint8_t* image, const FireStep& step) {
    constexpr int groups = fire_lanes / 16, chunk = 32;
    constexpr int warmup = 29, chunks = (warmup + fire_segment_length) / chunk;
    static_assert(chunks * chunk == warmup + fire_segment_length && warmup >= 5 && warmup <= fire_max_warmup);
    FireLaneScratch& scratch = fire_lane_scratch;
    fill_fire_front(image, scratch.front, warmup);
    uint8_t* out = scratch.out + fire_out_margin;

    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i low_bytes = _mm256_set1_epi16(0xFF);
    const __m256i cooling = _mm256_set1_epi16(int16_t(step.cooling));
    alignas(32) __m256i sums[chunk][groups];  // neighbour sums, step-major
    alignas(32) __m256i heat[chunk][groups];
    __m256i left[groups];
    for (int g = 0; g < groups; ++g) left[g] = zero;  // the guess

    for (int c = 0; c < chunks; ++c) {
        for (int g = 0; g < groups; ++g) {
            // Lane by lane, 32 steps, split into the even steps (the low byte
            // of each word of the loaded bytes) and the odd ones (the high byte).
            __m256i even[16], odd[16];
            for (int j = 0; j < 16; ++j) {
                const int k = 16 * g + j;
                const uint8_t* src = c == 0 && k == 0 ? scratch.front : image + fire_lane_start(k) - warmup + chunk * c;
                const __m256i right = _mm256_loadu_si256((const __m256i*)(src + 1));
                const __m256i below_left = _mm256_loadu_si256((const __m256i*)(src + 319));
                const __m256i below_right = _mm256_loadu_si256((const __m256i*)(src + 321));
                even[j] = _mm256_add_epi16(_mm256_and_si256(right, low_bytes),
                                           _mm256_add_epi16(_mm256_and_si256(below_left, low_bytes), _mm256_and_si256(below_right, low_bytes)));
                odd[j] = _mm256_add_epi16(_mm256_srli_epi16(right, 8),
                                          _mm256_add_epi16(_mm256_srli_epi16(below_left, 8), _mm256_srli_epi16(below_right, 8)));
            }
            transpose_16x16_words(even);
            transpose_16x16_words(odd);
            for (int e = 0; e < 16; ++e) {
                sums[2 * e][g] = even[e];
                sums[2 * e + 1][g] = odd[e];
            }
        }
        // The chains: s = sum + left; heat = max(((s + 1 + bit 2 of s) >> 2) - cooling, 0),
        // the rounded quarter as in fire_heat, with (s + bit + 1) >> 1 as one average.
        for (int i = 0; i < chunk; ++i)
            for (int g = 0; g < groups; ++g) {
                const __m256i s = _mm256_add_epi16(sums[i][g], left[g]);
                const __m256i bit = _mm256_and_si256(_mm256_srli_epi16(s, 2), one);
                left[g] = _mm256_subs_epu16(_mm256_srli_epi16(_mm256_avg_epu16(s, bit), 1), cooling);
                heat[i][g] = left[g];
            }
        for (int half = 0; half < chunk; half += 16)
            for (int g = 0; g < groups; g += 2) {
                // Packed to bytes, two groups per register: half h of step i
                // holds lanes 8h..8h+7 of group g, then the same of group g + 1.
                __m256i r[16];
                for (int i = 0; i < 16; ++i) r[i] = _mm256_packus_epi16(heat[half + i][g], heat[half + i][g + 1]);
                transpose_16x16_bytes_in_halves(r);
                for (int b = 0; b < 16; ++b) {
                    const int k = 16 * (g + b / 8) + b % 8;
                    uint8_t* dst = out - warmup + chunk * c + half;
                    _mm_storeu_si128((__m128i*)(dst + fire_lane_start(k)), _mm256_castsi256_si128(r[b]));
                    _mm_storeu_si128((__m128i*)(dst + fire_lane_start(k + 8)), _mm256_extracti128_si256(r[b], 1));
                }
            }
        if (c == 0) {
            alignas(32) uint16_t warm[16];
            for (int g = 0; g < groups; ++g) {
                _mm256_store_si256((__m256i*)warm, heat[warmup - 1][g]);
                for (int j = 0; j < 16; ++j) scratch.warm[16 * g + j] = uint8_t(warm[j]);
            }
        }
    }
    finish_fire_lanes(image, scratch, step);
}

#pragma GCC pop_options

#endif
