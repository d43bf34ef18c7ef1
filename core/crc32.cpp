#include "crc32.h"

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

#define VESPERA_CLMUL __attribute__((target("pclmul,sse4.1")))

VESPERA_CLMUL inline __m128i fold_16(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

VESPERA_CLMUL inline __m128i load_16(const uint8_t* p) { return _mm_loadu_si128((const __m128i*)p); }

// The last block and the bytes after it, by table.
VESPERA_CLMUL uint32_t finish_folding(__m128i x, const uint8_t* p, size_t size) {
    const __m128i by_16 = _mm_set_epi64x(int64_t(fold_constant(128 - 32)), int64_t(fold_constant(128 + 32)));
    for (; size >= 16; p += 16, size -= 16) x = _mm_xor_si128(fold_16(x, by_16), load_16(p));
    alignas(16) uint8_t last[16];
    _mm_store_si128((__m128i*)last, x);
    return register_by_table(register_by_table(0, last, 16), p, size);
}

// Four blocks side by side, 64 bytes a round; size >= 64.
VESPERA_CLMUL uint32_t register_by_clmul(uint32_t c, const uint8_t* p, size_t size) {
    const __m128i by_64 = _mm_set_epi64x(int64_t(fold_constant(512 - 32)), int64_t(fold_constant(512 + 32)));
    const __m128i by_16 = _mm_set_epi64x(int64_t(fold_constant(128 - 32)), int64_t(fold_constant(128 + 32)));
    __m128i x[4];
    for (int i = 0; i < 4; ++i) x[i] = load_16(p + 16 * i);
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(int(c)));
    for (p += 64, size -= 64; size >= 64; p += 64, size -= 64)
        for (int i = 0; i < 4; ++i) x[i] = _mm_xor_si128(fold_16(x[i], by_64), load_16(p + 16 * i));
    for (int i = 1; i < 4; ++i) x[i] = _mm_xor_si128(fold_16(x[i - 1], by_16), x[i]);
    return finish_folding(x[3], p, size);
}

#define VESPERA_VPCLMUL __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))

// Sixteen blocks side by side in eight AVX2 registers, 256 bytes a round
// (enough chains to cover the multiplier's latency); size >= 256.
constexpr int vpclmul_registers = 8, vpclmul_round = 32 * vpclmul_registers;

VESPERA_VPCLMUL uint32_t register_by_vpclmul(uint32_t c, const uint8_t* p, size_t size) {
    constexpr int distance = 8 * vpclmul_round;
    const __m256i by_round = _mm256_set_epi64x(int64_t(fold_constant(distance - 32)), int64_t(fold_constant(distance + 32)),
                                               int64_t(fold_constant(distance - 32)), int64_t(fold_constant(distance + 32)));
    __m256i y[vpclmul_registers];
    for (int i = 0; i < vpclmul_registers; ++i) y[i] = _mm256_loadu_si256((const __m256i*)(p + 32 * i));
    y[0] = _mm256_xor_si256(y[0], _mm256_castsi128_si256(_mm_cvtsi32_si128(int(c))));
    for (p += vpclmul_round, size -= vpclmul_round; size >= vpclmul_round; p += vpclmul_round, size -= vpclmul_round)
        for (int i = 0; i < vpclmul_registers; ++i) {
            const __m256i folded = _mm256_xor_si256(_mm256_clmulepi64_epi128(y[i], by_round, 0x00),
                                                    _mm256_clmulepi64_epi128(y[i], by_round, 0x11));
            y[i] = _mm256_xor_si256(folded, _mm256_loadu_si256((const __m256i*)(p + 32 * i)));
        }
    const __m128i by_16 = _mm_set_epi64x(int64_t(fold_constant(128 - 32)), int64_t(fold_constant(128 + 32)));
    __m128i x = _mm256_castsi256_si128(y[0]);
    for (int i = 0; i < vpclmul_registers; ++i) {
        if (i > 0) x = _mm_xor_si128(fold_16(x, by_16), _mm256_castsi256_si128(y[i]));
        x = _mm_xor_si128(fold_16(x, by_16), _mm256_extracti128_si256(y[i], 1));
    }
    return finish_folding(x, p, size);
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
    if (path == Crc32Path::vpclmul && size >= vpclmul_round) return ~register_by_vpclmul(c, data, size);
    if (path != Crc32Path::table && size >= 64) return ~register_by_clmul(c, data, size);
#else
    (void)path;
#endif
    return ~register_by_table(c, data, size);
}

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size) {
    Crc32Path path = Crc32Path::table;
    if (size >= 64)
        for (Crc32Path faster : {Crc32Path::vpclmul, Crc32Path::clmul})
            if (crc32_path_available(faster)) {
                path = faster;
                break;
            }
    return crc32_update_by(path, crc, data, size);
}
