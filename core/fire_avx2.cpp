// The AVX2 path of the fire step: the lanes of fire_lanes.h as four
// registers of sixteen 16-bit lanes, one register per class of lanes. Every function here is compiled for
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


#define VESPERA_AVX2 __attribute__((target("avx2")))

// In each 128-bit half on its own: r[i] holds eight words of item i;
// afterwards r[j] holds word j of items 0..7.
VESPERA_AVX2 static inline void transpose_8x8_words_in_halves(__m256i r[8]) {
    __m256i a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = _mm256_unpacklo_epi16(r[i], r[i + 1]);      // words 0..3 of items i, i + 1
        a[i + 1] = _mm256_unpackhi_epi16(r[i], r[i + 1]);  // words 4..7
    }
    for (int m = 0; m < 2; ++m)  // b[4m + 2n + o]: words 4n + 2o, 4n + 2o + 1 of items 4m..4m+3
        for (int n = 0; n < 2; ++n) {
            b[4 * m + 2 * n] = _mm256_unpacklo_epi32(a[4 * m + n], a[4 * m + 2 + n]);
            b[4 * m + 2 * n + 1] = _mm256_unpackhi_epi32(a[4 * m + n], a[4 * m + 2 + n]);
        }
    for (int q = 0; q < 4; ++q) {  // words 2q, 2q + 1 of all eight items
        r[2 * q] = _mm256_unpacklo_epi64(b[q], b[4 + q]);
        r[2 * q + 1] = _mm256_unpackhi_epi64(b[q], b[4 + q]);
    }
}

// Class by class, blocks of 16 rows, every load aligned: register i holds
// the 16 bytes of lane c + 4i in its low half and of lane c + 4(i + 8) in
// its high one, each a row's byte; as words, word m is rows 2m and 2m + 1.
// After the transpose register m holds word m of every lane of the class,
// and its bytes apart are the two rows.
VESPERA_AVX2 void fire_transpose_avx2(const uint8_t* image, FireLanes& l) {
    const __m256i low_bytes = _mm256_set1_epi16(0xFF);
    for (int b = 0; b < fire_old_rows / 16; ++b) {
        const int r0 = fire_old_first_row + 16 * b;
        uint16_t* rows = l.old + 16 * b * fire_row_stride;
        for (int c = 0; c < fire_classes; ++c) {
            __m256i r[8];
            for (int i = 0; i < 8; ++i) {
                const __m128i low = _mm_loadu_si128((const __m128i*)(image + fire_lane_start(c + 4 * i) + r0));
                const __m128i high = _mm_loadu_si128((const __m128i*)(image + fire_lane_start(c + 4 * (i + 8)) + r0));
                r[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
            }
            transpose_8x8_words_in_halves(r);
            for (int m = 0; m < 8; ++m) {
                _mm256_store_si256((__m256i*)(rows + 2 * m * fire_row_stride + fire_class_word[c]), _mm256_and_si256(r[m], low_bytes));
                _mm256_store_si256((__m256i*)(rows + (2 * m + 1) * fire_row_stride + fire_class_word[c]), _mm256_srli_epi16(r[m], 8));
            }
        }
    }
}

// How a chunk's rows go into the image: whole, aligned, for lanes 0..62,
// and lane 63 too or not at all (it ends after a few chunks); or lane by
// lane, the rows the pass stores (fire_lanes.h), in the few chunks at the
// ends of the segments.
enum ChunkStore { all_lanes, all_but_last_lane, lane_by_lane, no_lane };

constexpr bool all_rows_stored(int lane, int r0) {
    return r0 >= fire_store_first_row(lane) && r0 + 15 <= fire_store_last_row(lane);
}

constexpr ChunkStore chunk_store(int r0) {
    constexpr int last = fire_lanes - 1;
    if (r0 + 15 < fire_store_first_row(1) && r0 + 15 < fire_store_first_row(0)) return no_lane;  // warm-up rows only
    if (!all_rows_stored(0, r0) || !all_rows_stored(last - 1, r0)) return lane_by_lane;
    if (all_rows_stored(last, r0)) return all_lanes;
    return r0 > fire_store_last_row(last) ? all_but_last_lane : lane_by_lane;
}

template <ChunkStore kind>
VESPERA_AVX2 static inline void store_lane_rows(uint8_t* image, int lane, int r0, __m128i v) {
    uint8_t* p = image + fire_lane_start(lane) + r0;
    if (kind == all_lanes || (kind == all_but_last_lane && lane != fire_lanes - 1)) {
        _mm_storeu_si128((__m128i*)p, v);
        return;
    }
    if (kind == all_but_last_lane) return;
    const int first = fire_store_first_row(lane), last = fire_store_last_row(lane);
    if (r0 >= first && r0 + 15 <= last) {
        _mm_storeu_si128((__m128i*)p, v);
    } else if (r0 + 15 >= first && r0 <= last) {
        alignas(16) uint8_t t[16];
        _mm_store_si128((__m128i*)t, v);
        const int from = first > r0 ? first - r0 : 0, to = last < r0 + 15 ? last - r0 : 15;
        for (int q = from; q <= to; ++q) p[q] = t[q];
    }
}

// A chunk's results into the image, lane by lane. l.rows holds them as row
// pairs: for each pair p of rows 2p, 2p + 1, four registers of sixteen
// words, register c's word j being lane 4j + c with row 2p in its low byte
// and row 2p + 1 in its high one. An 8 x 8 transpose of words in each half
// makes word register j hold the sixteen rows of lane 4j + c in its low half
// and of lane 4(j + 8) + c in its high half.
template <ChunkStore kind>
VESPERA_AVX2 static void store_chunk(uint8_t* image, const FireLanes& l, int r0) {
    const __m256i* pairs = (const __m256i*)l.rows;
    for (int c = 0; c < fire_classes; ++c) {
        __m256i r[8];
        for (int p = 0; p < 8; ++p) r[p] = _mm256_load_si256(pairs + 4 * p + c);
        transpose_8x8_words_in_halves(r);
        for (int j = 0; j < 8; ++j) {
            store_lane_rows<kind>(image, c + 4 * j, r0, _mm256_castsi256_si128(r[j]));
            store_lane_rows<kind>(image, c + 4 * (j + 8), r0, _mm256_extracti128_si256(r[j], 1));
        }
    }
}

// Register c holds class c's lanes, from and to the class-ordered bytes.
VESPERA_AVX2 static inline void split_bytes(const uint8_t* p, __m256i* left) {
    for (int c = 0; c < fire_classes; ++c)
        left[c] = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(p + fire_class_lanes * c)));
}

VESPERA_AVX2 static inline __m256i sum_of(const uint16_t* a, const uint16_t* b, const uint16_t* d) {
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_loadu_si256((const __m256i*)a), _mm256_loadu_si256((const __m256i*)b)),
                            _mm256_loadu_si256((const __m256i*)d));
}

VESPERA_AVX2 static inline void join_bytes(const __m256i* left, uint8_t* p) {
    for (int c = 0; c < fire_classes; ++c)
        _mm_storeu_si128((__m128i*)(p + fire_class_lanes * c),
                         _mm_packus_epi16(_mm256_castsi256_si128(left[c]), _mm256_extracti128_si256(left[c], 1)));
}

// One row of the chains: five instructions per register.
template <NeighbourLane right, NeighbourLane below_left, NeighbourLane below_right>
VESPERA_AVX2 static inline void chain_row(__m256i* left, const uint16_t* q, __m256i table) {
    const __m256i low_bits = _mm256_set1_epi16(0x0F);
    for (int c = 0; c < fire_classes; ++c) {
        const __m256i sum = sum_of(q + neighbour_words(1, right, c), q + neighbour_words(319, below_left, c),
                                   q + neighbour_words(321, below_right, c));
        const __m256i s = _mm256_add_epi16(sum, left[c]);
        const __m256i less = _mm256_shuffle_epi8(table, _mm256_and_si256(s, low_bits));
        left[c] = _mm256_subs_epu8(_mm256_srli_epi16(s, 2), less);
    }
}

// The row's neighbours decided row by row, for the few chunks where they change.
VESPERA_AVX2 __attribute__((always_inline)) static inline void chain_row_any(__m256i* left, const uint16_t* q, int r, __m256i table) {
    const NeighbourLane right = neighbour_lane(r, 1), below_left = neighbour_lane(r, 319), below_right = neighbour_lane(r, 321);
    if (right == lane_before)
        chain_row<lane_before, own_lane, own_lane>(left, q, table);
    else if (below_right == own_lane)
        chain_row<own_lane, own_lane, own_lane>(left, q, table);
    else if (below_left == own_lane)
        chain_row<own_lane, own_lane, lane_after>(left, q, table);
    else if (right == own_lane)
        chain_row<own_lane, lane_after, lane_after>(left, q, table);
    else
        chain_row<lane_after, lane_after, lane_after>(left, q, table);
}

template <ChunkRows rows, bool takes_values>
VESPERA_AVX2 static inline void chunk_row(__m256i* left, const uint16_t*& q, int r, __m256i table, uint8_t* image, uint8_t* warm,
                                          uint8_t* end) {
    if (rows == own_rows)
        chain_row<own_lane, own_lane, own_lane>(left, q, table);
    else if (rows == below_after_rows)
        chain_row<own_lane, lane_after, lane_after>(left, q, table);
    else
        chain_row_any(left, q, r, table);
    q += fire_row_stride;
    if (takes_values && r == fire_warm_row) {
        left[0] = _mm256_insert_epi16(left[0], image[fire_lane_start(0) - 1], 0);  // lane 0: byte 4 itself
        join_bytes(left, warm);
    }
    if (takes_values && r == fire_end_row) join_bytes(left, end);
}

// A chunk of rows, r0 .. r0 + 15, in pairs; row -1's values are the lanes'
// warm-up results, row 1007's their ends.
template <bool store, ChunkRows rows, bool takes_values>
VESPERA_AVX2 static inline void chain_chunk(__m256i* left, uint8_t* image, FireLanes& l, int r0, __m256i table, uint8_t* warm,
                                            uint8_t* end) {
    const uint16_t* q = l.old + (r0 + fire_warmup) * fire_row_stride;
    for (int i = 0; i < fire_chunk; i += 2) {
        chunk_row<rows, takes_values>(left, q, r0 + i, table, image, warm, end);
        const __m256i earlier[4] = {left[0], left[1], left[2], left[3]};  // the pair's first row
        chunk_row<rows, takes_values>(left, q, r0 + i + 1, table, image, warm, end);
        if (store && chunk_store(r0) != no_lane) {
            __m256i* pair = (__m256i*)l.rows + 4 * (i >> 1);
            for (int x = 0; x < 4; ++x) _mm256_store_si256(pair + x, _mm256_or_si256(earlier[x], _mm256_slli_epi16(left[x], 8)));
        }
    }
    if (store) {
        switch (chunk_store(r0)) {
        case all_lanes: store_chunk<all_lanes>(image, l, r0); break;
        case all_but_last_lane: store_chunk<all_but_last_lane>(image, l, r0); break;
        case lane_by_lane: store_chunk<lane_by_lane>(image, l, r0); break;
        case no_lane: break;
        }
    }
}


template <bool store>
VESPERA_AVX2 static void chain_pass(uint8_t* image, FireLanes& l, uint8_t* warm, uint8_t* end) {
    // Index s & 15 in the low byte of each word, 0 in the high byte; the high
    // byte of the quarter is 0 (sums stay below 1024), so the byte-wise
    // saturating subtract leaves it 0 whatever the table gives there.
    const __m256i table = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)l.heat_less));
    __m256i left[4];
    split_bytes(l.guess, left);
    for (int c = 0; c < fire_chunks; ++c) {
        const int r0 = c * fire_chunk - fire_warmup;
        const ChunkRows rows = chunk_rows(r0);
        if (chunk_takes_values(r0)) {  // only chunks of own rows and mixed ones do
            if (rows == own_rows)
                chain_chunk<store, own_rows, true>(left, image, l, r0, table, warm, end);
            else
                chain_chunk<store, mixed_rows, true>(left, image, l, r0, table, warm, end);
        } else if (rows == own_rows) {
            chain_chunk<store, own_rows, false>(left, image, l, r0, table, warm, end);
        } else if (rows == below_after_rows) {
            chain_chunk<store, below_after_rows, false>(left, image, l, r0, table, warm, end);
        } else {
            chain_chunk<store, mixed_rows, false>(left, image, l, r0, table, warm, end);
        }
    }
}

VESPERA_AVX2 void fire_pass_avx2(uint8_t* image, FireLanes& l, const FireStep&, bool store, uint8_t* warm, uint8_t* end) {
    if (store)
        chain_pass<true>(image, l, warm, end);
    else
        chain_pass<false>(image, l, warm, end);
}

#endif
