// The real arithmetic of the frame loop on its own: the source line's step
// (319 columns, 64 random draws a frame) and round_checked, the conversion
// every particle and orbit position goes through.
#include <benchmark/benchmark.h>

#include <memory>

#include "frame_image.h"
#include "machine.h"
#include "tables.h"

#ifdef VESPERA_BENCH_FIREWORKS
#include "fireworks.h"
#endif

namespace {

#ifdef VESPERA_BENCH_FIREWORKS
void BM_feed_source_line(benchmark::State& state) {
    Machine m;
    machine_init(m, "vespera4", "", nullptr, nullptr);
    std::unique_ptr<FrameImage> image(new FrameImage{});
    std::unique_ptr<Tables> tables(new Tables{});
    build_cool_table(*tables, -2);
    SourceLine line{};
    for (auto _ : state) {
        // Keep the line burning so that every draw has something to decide.
        for (int c = 40; c < 280; c += 16) line.source_line[c] = 255;
        feed_source_line(m, line, *image, *tables);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_feed_source_line)->Name("real/feed_source_line");
#endif

void BM_round_checked(benchmark::State& state) {
    // Positions as the particles hold them, halves included.
    float values[64];
    for (int i = 0; i < 64; ++i) values[i] = float(i * 4.75f - 20.5f);
    int64_t sum = 0;
    for (auto _ : state) {
        for (float v : values) sum += round_checked(v);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_round"] = benchmark::Counter(double(state.iterations()) * 64,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_round_checked)->Name("real/round_checked");

}  // namespace
