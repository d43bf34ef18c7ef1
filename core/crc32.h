// The CRC-32 of zlib, gzip and PNG (the reflected polynomial 0xEDB88320):
// crc32_update(0, data, size) is zlib's crc32(0, data, size), and a CRC can
// be carried on over several buffers the same way. Where the processor has
// a carry-less multiply, whole blocks are folded with it, as fast as the
// multiplier takes them (slower than the bytes come from the cache: hence
// crc32_copy, which does a copy's work beside it).
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size);

// The same over `size` bytes of `source`, the first `copy_size` of which
// (at most size) are also copied to `target` (not overlapping them): one
// pass over the bytes, the copy's loads and stores running beside the
// multiplies, so the CRC costs little more than the copy alone would.
uint32_t crc32_copy(uint32_t crc, uint8_t* target, const uint8_t* source, size_t copy_size, size_t size);

// The ways of computing it, all giving the same values (tests, benchmarks).
enum class Crc32Path : uint8_t { table, clmul, vpclmul };
constexpr int crc32_path_count = 3;
bool crc32_path_available(Crc32Path path);
uint32_t crc32_update_by(Crc32Path path, uint32_t crc, const uint8_t* data, size_t size);
uint32_t crc32_copy_by(Crc32Path path, uint32_t crc, uint8_t* target, const uint8_t* source, size_t copy_size,
                       size_t size);
