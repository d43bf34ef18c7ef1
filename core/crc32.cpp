#include "crc32.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VESPERA_CRC32_CLMUL 1
#endif

namespace {

constexpr uint32_t reflected_polynomial = 0xEDB88320;

// Slicing by eight: table[k][b] is the CRC register after byte b and k zero bytes.
struct CrcTables {
    uint32_t table[8][256];
};

constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = b;
        for (int bit = 0; bit < 8; ++bit) c = c & 1 ? (c >> 1) ^ reflected_polynomial : c >> 1;
        t.table[0][b] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (int b = 0; b < 256; ++b) t.table[k][b] = (t.table[k - 1][b] >> 8) ^ t.table[0][t.table[k - 1][b] & 0xFF];
    return t;
}

constexpr CrcTables crc_tables = make_crc_tables();

inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The register `c` (the CRC inverted) carried over `size` bytes.
uint32_t register_by_table(uint32_t c, const uint8_t* p, size_t size) {
    const auto& t = crc_tables.table;
    for (; size >= 8; p += 8, size -= 8) {
        const uint32_t low = load_le32(p) ^ c, high = load_le32(p + 4);
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
            t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; size > 0; ++p, --size) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c;
}

#ifdef VESPERA_CRC32_CLMUL

// Folding: a 16-byte block, taken as a polynomial, moves `distance` bits on
// by two carry-less products with x^(distance + 32) and x^(distance - 32)
// mod P, in the reflected bit order (and one bit up, as the products come
// out of the multiplier). What is left at the end is a 16-byte block with
// the same CRC as everything folded into it.
constexpr uint64_t fold_constant(int power) {
    uint64_t r = 1;
    for (int i = 0; i < power; ++i) {
        r <<= 1;
        if (r >> 32) r ^= 0x104C11DB7;
    }
    uint64_t reflected = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (r >> bit & 1) reflected |= uint64_t(1) << (31 - bit);
    return reflected << 1;
}

// The pair of constants that moves a block `bytes` bytes on: the low half's
// product, the high half's.
struct FoldBy {
    int64_t low, high;
};
constexpr FoldBy fold_by(int bytes) { return {int64_t(fold_constant(8 * bytes + 32)), int64_t(fold_constant(8 * bytes - 32))}; }

#define VESPERA_CLMUL __attribute__((target("pclmul,sse4.1")))

VESPERA_CLMUL inline __m128i fold_16(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

VESPERA_CLMUL inline __m128i load_16(const uint8_t* p) { return _mm_loadu_si128((const __m128i*)p); }

// The last block and the bytes after it, by table.
VESPERA_CLMUL uint32_t finish_folding(__m128i x, const uint8_t* p, size_t size) {
    constexpr FoldBy by_16 = fold_by(16);
    const __m128i k = _mm_set_epi64x(by_16.high, by_16.low);
    for (; size >= 16; p += 16, size -= 16) x = _mm_xor_si128(fold_16(x, k), load_16(p));
    alignas(16) uint8_t last[16];
    _mm_store_si128((__m128i*)last, x);
    return register_by_table(register_by_table(0, last, 16), p, size);
}

// Both kernels below fold blocks side by side, a round of them at a time
// (size >= one round). With `copying`, the first copy_size bytes (at most
// size) are also copied to `target`, every block of them stored as it is
// loaded: the copy and the CRC in one pass over the bytes, the stores
// running beside the multiplies.

// Four blocks side by side, 64 bytes a round.
template <bool copying>
VESPERA_CLMUL uint32_t register_by_clmul(uint32_t c, const uint8_t* p, size_t size, uint8_t* target, size_t copy_size) {
    constexpr FoldBy by_64 = fold_by(64), by_16 = fold_by(16);
    const __m128i k_round = _mm_set_epi64x(by_64.high, by_64.low), k_16 = _mm_set_epi64x(by_16.high, by_16.low);
    __m128i x[4];
    for (int i = 0; i < 4; ++i) x[i] = load_16(p + 16 * i);
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(int(c)));
    size_t at = 64, copied = 0;
    if (copying && copy_size >= 64) {
        for (int i = 0; i < 4; ++i) _mm_storeu_si128((__m128i*)(target + 16 * i), load_16(p + 16 * i));
        for (; copy_size - at >= 64; at += 64)
            for (int i = 0; i < 4; ++i) {
                const __m128i block = load_16(p + at + 16 * i);
                _mm_storeu_si128((__m128i*)(target + at + 16 * i), block);
                x[i] = _mm_xor_si128(fold_16(x[i], k_round), block);
            }
        copied = at;
    }
    if (copying) std::memcpy(target + copied, p + copied, copy_size - copied);
    for (; size - at >= 64; at += 64)
        for (int i = 0; i < 4; ++i) x[i] = _mm_xor_si128(fold_16(x[i], k_round), load_16(p + at + 16 * i));
    for (int i = 1; i < 4; ++i) x[i] = _mm_xor_si128(fold_16(x[i - 1], k_16), x[i]);
    return finish_folding(x[3], p + at, size - at);
}

#define VESPERA_VPCLMUL __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))

// Twenty-four blocks side by side in twelve AVX2 registers, 384 bytes a
// round. The multiplier's throughput bounds the speed (on Zen 3 one
// VPCLMULQDQ every two cycles and two of them per 32 bytes: 8 bytes a cycle
// at most, 7.5 measured): eight registers keep it busy on their own, twelve
// keep it so with the copy's stores between the products.
constexpr int vpclmul_registers = 12, vpclmul_round = 32 * vpclmul_registers;

VESPERA_VPCLMUL inline __m256i fold_32(__m256i y, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00), _mm256_clmulepi64_epi128(y, k, 0x11));
}

VESPERA_VPCLMUL inline __m256i by_in_both_lanes(FoldBy k) { return _mm256_set_epi64x(k.high, k.low, k.high, k.low); }

VESPERA_VPCLMUL inline __m256i load_32(const uint8_t* p) { return _mm256_loadu_si256((const __m256i*)p); }

template <bool copying>
VESPERA_VPCLMUL uint32_t register_by_vpclmul(uint32_t c, const uint8_t* p, size_t size, uint8_t* target, size_t copy_size) {
    constexpr int n = vpclmul_registers;
    const __m256i k_round = by_in_both_lanes(fold_by(vpclmul_round));
    __m256i y[n];
    for (int i = 0; i < n; ++i) y[i] = load_32(p + 32 * i);
    y[0] = _mm256_xor_si256(y[0], _mm256_castsi128_si256(_mm_cvtsi32_si128(int(c))));
    size_t at = vpclmul_round, copied = 0;
    if (copying && copy_size >= vpclmul_round) {
        for (int i = 0; i < n; ++i) _mm256_storeu_si256((__m256i*)(target + 32 * i), load_32(p + 32 * i));
        for (; copy_size - at >= vpclmul_round; at += vpclmul_round)
            for (int i = 0; i < n; ++i) {
                const __m256i block = load_32(p + at + 32 * i);
                _mm256_storeu_si256((__m256i*)(target + at + 32 * i), block);
                y[i] = _mm256_xor_si256(fold_32(y[i], k_round), block);
            }
        copied = at;
    }
    if (copying) std::memcpy(target + copied, p + copied, copy_size - copied);
    for (; size - at >= vpclmul_round; at += vpclmul_round)
        for (int i = 0; i < n; ++i) y[i] = _mm256_xor_si256(fold_32(y[i], k_round), load_32(p + at + 32 * i));

    // The registers onto the last one, each by its own distance, side by
    // side rather than one after another; then the rest of the bytes, 32 at
    // a time and the last by finish_folding.
    constexpr struct Distances {
        FoldBy k[n - 1];
        constexpr Distances() : k{} {
            for (int i = 0; i < n - 1; ++i) k[i] = fold_by(32 * (n - 1 - i));
        }
    } distances;
    __m256i sum = y[n - 1];
    for (int i = 0; i < n - 1; ++i) sum = _mm256_xor_si256(sum, fold_32(y[i], by_in_both_lanes(distances.k[i])));
    const __m256i k_32 = by_in_both_lanes(fold_by(32));
    for (; size - at >= 32; at += 32) sum = _mm256_xor_si256(fold_32(sum, k_32), load_32(p + at));
    constexpr FoldBy by_16 = fold_by(16);
    const __m128i x = _mm_xor_si128(fold_16(_mm256_castsi256_si128(sum), _mm_set_epi64x(by_16.high, by_16.low)),
                                    _mm256_extracti128_si256(sum, 1));
    return finish_folding(x, p + at, size - at);
}

#endif

}  // namespace

bool crc32_path_available(Crc32Path path) {
    switch (path) {
    case Crc32Path::table:
        return true;
#ifdef VESPERA_CRC32_CLMUL
    case Crc32Path::clmul:
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    case Crc32Path::vpclmul:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("pclmul");
#else
    default:
        return false;
#endif
    }
    return false;
}

uint32_t crc32_update_by(Crc32Path path, uint32_t crc, const uint8_t* data, size_t size) {
    const uint32_t c = ~crc;
#ifdef VESPERA_CRC32_CLMUL
    if (path == Crc32Path::vpclmul && size >= vpclmul_round) return ~register_by_vpclmul<false>(c, data, size, nullptr, 0);
    if (path != Crc32Path::table && size >= 64) return ~register_by_clmul<false>(c, data, size, nullptr, 0);
#else
    (void)path;
#endif
    return ~register_by_table(c, data, size);
}

uint32_t crc32_copy_by(Crc32Path path, uint32_t crc, uint8_t* target, const uint8_t* source, size_t copy_size,
                       size_t size) {
#ifdef VESPERA_CRC32_CLMUL
    const uint32_t c = ~crc;
    if (path == Crc32Path::vpclmul && size >= vpclmul_round)
        return ~register_by_vpclmul<true>(c, source, size, target, copy_size);
    if (path != Crc32Path::table && size >= 64) return ~register_by_clmul<true>(c, source, size, target, copy_size);
#endif
    if (copy_size > 0) std::memcpy(target, source, copy_size);
    return crc32_update_by(path, crc, source, size);
}

static Crc32Path fastest_crc32_path() {
    for (Crc32Path faster : {Crc32Path::vpclmul, Crc32Path::clmul})
        if (crc32_path_available(faster)) return faster;
    return Crc32Path::table;
}

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size) {
    return crc32_update_by(size >= 64 ? fastest_crc32_path() : Crc32Path::table, crc, data, size);
}

uint32_t crc32_copy(uint32_t crc, uint8_t* target, const uint8_t* source, size_t copy_size, size_t size) {
    return crc32_copy_by(size >= 64 ? fastest_crc32_path() : Crc32Path::table, crc, target, source, copy_size, size);
}
