// The trace's CRC-32 of one frame image (64 KB), every way this processor
// has, beside zlib's crc32; the same taken while the shown rows are copied
// (crc/copy_*, beside crc/copy_only, the copy alone); and the show of a frame
// as the programs do it, without and with the trace's CRC (show/*).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crc32.h"
#include "frame_image.h"
#include "host/hosts.h"
#include "machine.h"

namespace {

// A frame image of random bytes, aligned as the programs' are.
const FrameImage& frame() {
    static const std::unique_ptr<FrameImage> image = [] {
        std::unique_ptr<FrameImage> b = create_frame_image();
        std::mt19937 random(3);
        for (uint8_t& x : b->bytes) x = uint8_t(random());
        return b;
    }();
    return *image;
}

// The shown rows of a 198-row image, as the fireworks demo shows them.
constexpr size_t shown_bytes = 320 * 198;

void count_bytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * frame_image_size);
}

void register_crc_benchmarks() {
    benchmark::RegisterBenchmark("crc/zlib", [](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(crc32(0, frame().bytes, frame_image_size));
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
            for (auto _ : state) benchmark::DoNotOptimize(crc32_update_by(path, 0, frame().bytes, frame_image_size));
            count_bytes(state);
        })->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("crc/copy_only", [](benchmark::State& state) {
        std::unique_ptr<FrameImage> screen = create_frame_image();  // a target aligned as the screen is
        for (auto _ : state) {
            std::memcpy(screen->bytes, frame().bytes + 4, shown_bytes);
            benchmark::ClobberMemory();
        }
        count_bytes(state);
    })->Unit(benchmark::kMicrosecond);
    for (int i = 0; i < crc32_path_count; ++i) {
        const Crc32Path path = Crc32Path(i);
        benchmark::RegisterBenchmark((std::string("crc/copy_") + names[i]).c_str(), [path](benchmark::State& state) {
            if (!crc32_path_available(path)) {
                state.SkipWithError("this processor cannot run this path");
                return;
            }
            std::unique_ptr<FrameImage> screen = create_frame_image();  // a target aligned as the screen is
            const uint8_t* image = frame().bytes;
            for (auto _ : state) {
                const uint32_t crc = crc32_update_by(path, 0, image, 4);
                benchmark::DoNotOptimize(crc32_copy_by(path, crc, screen->bytes, image + 4, shown_bytes, frame_image_size - 4));
                benchmark::ClobberMemory();
            }
            count_bytes(state);
        })->Unit(benchmark::kMicrosecond);
    }
    for (bool with_crc : {false, true})
        benchmark::RegisterBenchmark(with_crc ? "show/with_crc" : "show/plain", [with_crc](benchmark::State& state) {
            HeadlessHost host;
            Console console;
            std::unique_ptr<Machine> m(new Machine);
            machine_init(*m, "vespera4", "", &host, &console);
            enter_graphics_mode(*m);
            std::unique_ptr<FrameImage> image = create_frame_image();
            std::memcpy(image->bytes, frame().bytes, frame_image_size);
            set_frame_header(*image, 198);
            uint32_t crc = 0;
            for (auto _ : state) {
                show_frame_image(*m, *image, 0, 1, with_crc ? &crc : nullptr);
                benchmark::DoNotOptimize(crc);
                benchmark::ClobberMemory();
            }
            count_bytes(state);
        })->Unit(benchmark::kMicrosecond);
}

const bool registered = (register_crc_benchmarks(), true);

}  // namespace
