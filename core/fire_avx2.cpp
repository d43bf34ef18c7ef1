// The AVX2 path of the fire step: the 64 lanes of fire_lanes.h as four
// registers of sixteen 16-bit lanes. Compiled for AVX2 whatever the build's
// target and called only when the processor has it (fire.cpp).
//
// Per chunk of 16 steps, for each group of 16 lanes: the neighbour sums are
// formed lane by lane (16 consecutive pixels from three unaligned loads),
// turned step-major by a 16 x 16 transpose, the 16 steps run on all four
// groups interleaved (their chains are independent, which hides the latency
// of each one), and the results are transposed back and stored lane by lane.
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

void propagate_fire_avx2(uint8_t* image, const FireStep& step) {
    constexpr int groups = fire_lanes / 16;
    FireLaneScratch& scratch = fire_lane_scratch;
    fill_fire_front(image, scratch.front);
    uint8_t* out = scratch.out + fire_out_margin;

    const __m256i one = _mm256_set1_epi16(1);
    const __m256i cooling = _mm256_set1_epi16(int16_t(step.cooling));
    alignas(32) __m256i sums[fire_chunk_steps][groups];  // neighbour sum + 1, step-major
    alignas(32) __m256i heat[fire_chunk_steps][groups];
    __m256i left[groups];
    for (int g = 0; g < groups; ++g) left[g] = _mm256_setzero_si256();  // the guess

    for (int c = 0; c < fire_chunks; ++c) {
        for (int g = 0; g < groups; ++g) {
            __m256i r[16];
            for (int j = 0; j < 16; ++j) {
                const int k = 16 * g + j;
                const uint8_t* src = c == 0 && k == 0 ? scratch.front : image + fire_chunk_offset(k, c);
                const __m256i right = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(src + 1)));
                const __m256i below_left = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(src + 319)));
                const __m256i below_right = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(src + 321)));
                r[j] = _mm256_add_epi16(_mm256_add_epi16(right, one), _mm256_add_epi16(below_left, below_right));
            }
            transpose_16x16_words(r);
            for (int i = 0; i < 16; ++i) sums[i][g] = r[i];
        }
        // The chains: heat = max(((u + bit 2 of u) >> 2) - cooling, 0), u = sum + 1 + left.
        for (int i = 0; i < fire_chunk_steps; ++i)
            for (int g = 0; g < groups; ++g) {
                const __m256i u = _mm256_add_epi16(sums[i][g], left[g]);
                const __m256i odd = _mm256_and_si256(_mm256_srli_epi16(u, 2), one);
                left[g] = _mm256_subs_epu16(_mm256_srli_epi16(_mm256_add_epi16(u, odd), 2), cooling);
                heat[i][g] = left[g];
            }
        for (int g = 0; g < groups; ++g) {
            __m256i r[16];
            for (int i = 0; i < 16; ++i) r[i] = heat[i][g];
            transpose_16x16_words(r);
            for (int j = 0; j < 16; j += 2) {
                // Bytes of lanes j and j+1, each in its own 128-bit half.
                const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(r[j], r[j + 1]), 0xD8);
                const int k = 16 * g + j;
                _mm_storeu_si128((__m128i*)(out + fire_chunk_offset(k, c)), _mm256_castsi256_si128(bytes));
                _mm_storeu_si128((__m128i*)(out + fire_chunk_offset(k + 1, c)), _mm256_extracti128_si256(bytes, 1));
            }
        }
        if (c == 0) {
            alignas(32) uint16_t warm[16];
            for (int g = 0; g < groups; ++g) {
                _mm256_store_si256((__m256i*)warm, heat[fire_warmup - 1][g]);
                for (int j = 0; j < 16; ++j) scratch.warm[16 * g + j] = uint8_t(warm[j]);
            }
        }
    }
    finish_fire_lanes(image, scratch, step);
}

#pragma GCC pop_options

#endif
