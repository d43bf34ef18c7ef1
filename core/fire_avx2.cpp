// The AVX2 path of the fire step: the lanes of fire_lanes.h as four
// registers of sixteen 16-bit lanes. Every function here is compiled for
// AVX2 by its target attribute, whatever the build's target, and called only
// when the processor has it (fire.cpp).
//
// A row of the chains is five instructions per register: the sum, its
// quarter, its low bits as a table index, the table look-up (rounding and
// cooling at once) and a saturating subtract.
#include "fire.h"
#include "fire_lanes.h"

#ifdef VESPERA_FIRE_AVX2

#include <immintrin.h>

#include <cstdint>

#define VESPERA_AVX2 __attribute__((target("avx2")))

// In each 128-bit half on its own: r[i] holds row i of a 16 x 16 block of
// bytes; afterwards r[j] holds column j.
VESPERA_AVX2 static inline void transpose_16x16_bytes_in_halves(__m256i r[16]) {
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

// Sixteen lanes at a time in each half: lanes g..g+15 in the low halves,
// g+16..g+31 in the high ones.
VESPERA_AVX2 void fire_transpose_avx2(const uint8_t* image, FireLanes& l) {
    for (int r0 = 0;; r0 += 16) {
        if (r0 > fire_segment_length - 16) r0 = fire_segment_length - 16;  // the last block overlaps
        for (int g = 0; g < fire_lanes; g += 32) {
            __m256i r[16];
            for (int i = 0; i < 16; ++i) {
                const __m128i low = _mm_loadu_si128((const __m128i*)(image + fire_lane_start(g + i) + r0));
                const __m128i high = _mm_loadu_si128((const __m128i*)(image + fire_lane_start(g + 16 + i) + r0));
                r[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
            }
            transpose_16x16_bytes_in_halves(r);
            const __m256i low_bytes = _mm256_set1_epi16(0xFF);
            for (int j = 0; j < 16; ++j) {
                uint16_t* row = l.old + (r0 + j) * fire_row_stride;
                _mm256_store_si256((__m256i*)(row + fire_row_even + g / 2), _mm256_and_si256(r[j], low_bytes));
                _mm256_store_si256((__m256i*)(row + fire_row_odd + g / 2), _mm256_srli_epi16(r[j], 8));
            }
        }
        if (r0 == fire_segment_length - 16) break;
    }
}

// A chunk's results into the image, lane by lane (as in the portable path:
// lane 0's warm-up rows are left out). l.rows holds them as row pairs: for
// each pair p of rows 2p, 2p + 1, four registers of sixteen words, register
// x = 2h + e's word j being lane 32h + 2j + e with row 2p in its low byte and
// row 2p + 1 in its high one. An 8 x 8 transpose of words in each half makes
// word register j hold the sixteen rows of lane 32h + 2j + e in its low half
// and of lane 32h + 16 + 2j + e in its high half.
VESPERA_AVX2 static void store_chunk(uint8_t* image, const FireLanes& l, int r0) {
    const __m256i* pairs = (const __m256i*)l.rows;
    for (int x = 0; x < 4; ++x) {
        __m256i a[8], b[8], c[8];
        for (int p = 0; p < 8; p += 2) {
            const __m256i u = _mm256_load_si256(pairs + 4 * p + x), v = _mm256_load_si256(pairs + 4 * (p + 1) + x);
            a[p] = _mm256_unpacklo_epi16(u, v);  // words 0..3 of pairs p, p + 1
            a[p + 1] = _mm256_unpackhi_epi16(u, v);  // words 4..7
        }
        for (int m = 0; m < 2; ++m)  // b[4m + q]: words 2q, 2q + 1 of pairs 4m..4m+3
            for (int n = 0; n < 2; ++n) {
                b[4 * m + 2 * n] = _mm256_unpacklo_epi32(a[4 * m + n], a[4 * m + 2 + n]);
                b[4 * m + 2 * n + 1] = _mm256_unpackhi_epi32(a[4 * m + n], a[4 * m + 2 + n]);
            }
        for (int q = 0; q < 4; ++q) {  // word 2q, 2q + 1 of all eight pairs
            c[2 * q] = _mm256_unpacklo_epi64(b[q], b[4 + q]);
            c[2 * q + 1] = _mm256_unpackhi_epi64(b[q], b[4 + q]);
        }
        const int h = x >> 1, e = x & 1;
        for (int j = 0; j < 8; ++j) {
            const int lane = 32 * h + 2 * j + e;
            const __m128i low = _mm256_castsi256_si128(c[j]), high = _mm256_extracti128_si256(c[j], 1);
            if (r0 < 0 && lane == 0) {
                alignas(16) uint8_t t[16];
                _mm_store_si128((__m128i*)t, low);
                for (int q = -r0; q < 16; ++q) image[fire_lane_start(0) + r0 + q] = t[q];
            } else {
                _mm_storeu_si128((__m128i*)(image + fire_lane_start(lane) + r0), low);
            }
            _mm_storeu_si128((__m128i*)(image + fire_lane_start(lane + 16) + r0), high);
        }
    }
}

// Register 2h holds the even lanes 32h, 32h + 2, .., register 2h + 1 the odd
// ones, so that bytes become words and back without shuffles.
VESPERA_AVX2 static inline void split_bytes(const uint8_t* p, __m256i* even_odd) {
    const __m256i low = _mm256_set1_epi16(0xFF);
    for (int h = 0; h < 2; ++h) {
        const __m256i w = _mm256_loadu_si256((const __m256i*)(p + 32 * h));
        even_odd[2 * h] = _mm256_and_si256(w, low);
        even_odd[2 * h + 1] = _mm256_srli_epi16(w, 8);
    }
}

VESPERA_AVX2 static inline __m256i sum_of(const uint16_t* a, const uint16_t* b, const uint16_t* d) {
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_loadu_si256((const __m256i*)a), _mm256_loadu_si256((const __m256i*)b)),
                            _mm256_loadu_si256((const __m256i*)d));
}

VESPERA_AVX2 static inline void join_bytes(const __m256i* even_odd, uint8_t* p) {
    for (int h = 0; h < 2; ++h)
        _mm256_storeu_si256((__m256i*)(p + 32 * h), _mm256_or_si256(even_odd[2 * h], _mm256_slli_epi16(even_odd[2 * h + 1], 8)));
}

// The three old rows a chain row reads: right (r + 1), below left (r + 319)
// and below right (r + 321), as even and odd word pointers.
struct NeighbourRows {
    const uint16_t* p[6];
};

static NeighbourRows neighbour_rows(const FireLanes& l, int r) {
    const FireOldRow right = fire_old_row(l, r + 1), below_left = fire_old_row(l, r + 319), below_right = fire_old_row(l, r + 321);
    return {{right.even, right.odd, below_left.even, below_left.odd, below_right.even, below_right.odd}};
}

// Rows where one of the three neighbours crosses into another lane's rows
// (r + 1 reaches row 0, r + 321 and r + 319 row 995, r + 1 row 995); between
// them every pointer moves on by one row.
constexpr int neighbour_switch_rows[] = {-1, fire_segment_length - 321, fire_segment_length - 319, fire_segment_length - 1, INT32_MAX};

// The chains' state through a pass.
struct PassState {
    __m256i left[4];
    NeighbourRows rows;
    long offset;  // words past rows, one row more each row
    const int* next_switch;
};

// One row of the chains, r: five instructions per register.
VESPERA_AVX2 static inline void chain_row(PassState& st, const FireLanes& l, int r, __m256i table) {
    if (r == *st.next_switch) {
        st.rows = neighbour_rows(l, r);
        st.offset = 0;
        ++st.next_switch;
    }
    const __m256i low_bits = _mm256_set1_epi16(0x0F);
    const long o = st.offset;
    for (int h = 0; h < 2; ++h) {
        const __m256i sums[2] = {sum_of(st.rows.p[0] + o + 16 * h, st.rows.p[2] + o + 16 * h, st.rows.p[4] + o + 16 * h),
                                 sum_of(st.rows.p[1] + o + 16 * h, st.rows.p[3] + o + 16 * h, st.rows.p[5] + o + 16 * h)};
        for (int x = 0; x < 2; ++x) {
            const __m256i s = _mm256_add_epi16(sums[x], st.left[2 * h + x]);
            const __m256i less = _mm256_shuffle_epi8(table, _mm256_and_si256(s, low_bits));
            st.left[2 * h + x] = _mm256_subs_epu8(_mm256_srli_epi16(s, 2), less);
        }
    }
    st.offset = o + fire_row_stride;
}

// A chunk of rows, r0 .. r0 + 15, in pairs (the first chunk holds row -1,
// whose values are the lanes' warm-up results).
template <bool store, bool first>
VESPERA_AVX2 static inline void chain_chunk(PassState& st, uint8_t* image, FireLanes& l, int r0, __m256i table, uint8_t* warm) {
    for (int i = 0; i < fire_chunk; i += 2) {
        __m256i earlier[4];  // the pair's first row
        for (int k = 0; k < 2; ++k) {
            const int r = r0 + i + k;
            chain_row(st, l, r, table);
            if (first && r == -1) {
                st.left[0] = _mm256_insert_epi16(st.left[0], image[fire_lane_start(0) - 1], 0);  // lane 0: byte 4 itself
                join_bytes(st.left, warm);
            }
            if (store && k == 0)
                for (int x = 0; x < 4; ++x) earlier[x] = st.left[x];
        }
        if (store) {
            __m256i* pair = (__m256i*)l.rows + 4 * (i >> 1);
            for (int x = 0; x < 4; ++x) _mm256_store_si256(pair + x, _mm256_or_si256(earlier[x], _mm256_slli_epi16(st.left[x], 8)));
        }
    }
    if (store) store_chunk(image, l, r0);
}

template <bool store>
VESPERA_AVX2 static void chain_pass(uint8_t* image, FireLanes& l, uint8_t* warm, uint8_t* end) {
    // Index s & 15 in the low byte of each word, 0 in the high byte; the high
    // byte of the quarter is 0 (sums stay below 1024), so the byte-wise
    // saturating subtract leaves it 0 whatever the table gives there.
    const __m256i table = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)l.heat_less));
    PassState st;
    split_bytes(l.guess, st.left);
    st.rows = neighbour_rows(l, -fire_warmup);
    st.offset = 0;
    st.next_switch = neighbour_switch_rows;
    chain_chunk<store, true>(st, image, l, -fire_warmup, table, warm);
    for (int c = 1; c < fire_chunks; ++c) chain_chunk<store, false>(st, image, l, c * fire_chunk - fire_warmup, table, warm);
    join_bytes(st.left, end);
}

VESPERA_AVX2 void fire_pass_avx2(uint8_t* image, FireLanes& l, const FireStep&, bool store, uint8_t* warm, uint8_t* end) {
    if (store)
        chain_pass<true>(image, l, warm, end);
    else
        chain_pass<false>(image, l, warm, end);
}

#endif
