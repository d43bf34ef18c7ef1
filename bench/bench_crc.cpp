// The trace's CRC-32 of one frame image (64 KB), every way this processor
// has, beside zlib's crc32.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "crc32.h"
#include "frame_image.h"

namespace {

const std::vector<uint8_t>& frame_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(frame_image_size);
        std::mt19937 random(3);
        for (uint8_t& x : b) x = uint8_t(random());
        return b;
    }();
    return bytes;
}

void count_bytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * frame_image_size);
}

void register_crc_benchmarks() {
    benchmark::RegisterBenchmark("crc/zlib", [](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(crc32(0, frame_bytes().data(), frame_image_size));
        count_bytes(state);
    })->Unit(benchmark::kMicrosecond);
    const char* names[crc32_path_count] = {"table", "clmul", "vpclmul"};
    for (int i = 0; i < crc32_path_count; ++i) {
        const Crc32Path path = Crc32Path(i);
        benchmark::RegisterBenchmark((std::string("crc/") + names[i]).c_str(), [path](benchmark::State& state) {
            if (!crc32_path_available(path)) {
                state.SkipWithError("this processor cannot run this path");
                return;
            }
            for (auto _ : state) benchmark::DoNotOptimize(crc32_update_by(path, 0, frame_bytes().data(), frame_image_size));
            count_bytes(state);
        })->Unit(benchmark::kMicrosecond);
    }
}

const bool registered = (register_crc_benchmarks(), true);

}  // namespace
