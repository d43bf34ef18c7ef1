// Times the fire step on a realistic image: a drift-demo fire after some frames.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "fire.h"
#include "frame_image.h"
#include "tables.h"

static void fill_fire(FrameImage& image) {
    uint32_t s = 327680;
    for (uint32_t p = 4; p < frame_image_size; ++p) {
        s = (s * 16598013u + 12820163u) & 0xFFFFFFu;
        image.bytes[p] = uint8_t(s >> 16);
    }
}

static void BM_propagate_fire_reference(benchmark::State& state) {
    auto image = std::make_unique<FrameImage>();
    auto tables = std::make_unique<Tables>();
    build_divide_table(*tables);
    build_cool_table(*tables, -1);
    fill_fire(*image);
    for (auto _ : state) {
        propagate_fire_reference(*image, *tables, 1);
        benchmark::DoNotOptimize(image->bytes[1000]);
    }
    state.counters["pixels/s"] = benchmark::Counter(double(state.iterations()) * 63680, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_propagate_fire_reference);

static void BM_propagate_fire(benchmark::State& state) {
    auto image = std::make_unique<FrameImage>();
    auto tables = std::make_unique<Tables>();
    build_divide_table(*tables);
    build_cool_table(*tables, -1);
    FireStep step;
    prepare_fire_step(step, *tables, 1);
    fill_fire(*image);
    for (auto _ : state) {
        propagate_fire(*image, step);
        benchmark::DoNotOptimize(image->bytes[1000]);
    }
    state.counters["pixels/s"] = benchmark::Counter(double(state.iterations()) * 63680, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_propagate_fire);

BENCHMARK_MAIN();
