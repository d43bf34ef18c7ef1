// Whole runs of each demo on the headless host, every fire path: start-up,
// 2000 frames (trace and captures off, as a user's run) and the report.
// frames_per_s is the number the program itself exists to print. The cost
// of --trace: trace/ runs the same on the fastest path with the trace
// written to /dev/null.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <string>

#include "fire.h"
#include "host/hosts.h"
#include "options.h"
#include "run_frame.h"

#ifdef VESPERA_BENCH_DRIFT
#include "drift.h"
#endif
#ifdef VESPERA_BENCH_BANNER
#include "banner.h"
#endif
#ifdef VESPERA_BENCH_FIREWORKS
#include "fireworks.h"
#endif

namespace {

constexpr int frames_per_run = 2000;

// record_every > 0: the run is also recorded as a GIF, every record_every-th frame.
void time_demo_runs(benchmark::State& state, const Demo& program, FirePath path, int record_every = 0,
                    bool trace = false) {
    if (!fire_path_available(path)) {
        state.SkipWithError("this processor cannot run this path");
        return;
    }
    Options options;
    options.host = "headless";
    options.fire = fire_path_name(path);
    options.frames = frames_per_run;
    if (record_every > 0) {
        options.record_path = "/tmp/vespera_bench_" + std::to_string(getpid()) + ".gif";
        options.record_every = record_every;
    }
    if (trace) options.trace_path = "/dev/null";
    double seconds = 0;
    for (auto _ : state) {
        HeadlessHost host;
        Console console;
        std::string text;
        console.text_sink = &text;
        const auto start = std::chrono::steady_clock::now();
        run_program(program, options, host, console);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (host.presents < frames_per_run) {
            state.SkipWithError("the program did not run its frames (not built yet?)");
            break;
        }
    }
    if (!options.record_path.empty()) std::remove(options.record_path.c_str());
    state.counters["frames_per_s"] = double(state.iterations()) * frames_per_run / seconds;
}

void register_frame_benchmarks() {
    const Demo* programs[] = {
#ifdef VESPERA_BENCH_FIREWORKS
        &vespera4_demo,
#endif
#ifdef VESPERA_BENCH_BANNER
        &vespera3_demo,
#endif
#ifdef VESPERA_BENCH_DRIFT
        &vespera2_demo,
#endif
    };
    for (const Demo* program : programs)
        for (int p = 0; p < fire_path_count; ++p) {
            const FirePath path = FirePath(p);
            const std::string name = std::string("frame/") + program->name + "/" + fire_path_name(path);
            benchmark::RegisterBenchmark(name.c_str(), [program, path](benchmark::State& state) {
                time_demo_runs(state, *program, path);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    for (const Demo* program : programs) {
        const std::string name = std::string("trace/") + program->name;
        benchmark::RegisterBenchmark(name.c_str(), [program](benchmark::State& state) {
            time_demo_runs(state, *program, fastest_fire_path(), 0, true);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    // The cost of --record: the same runs on the fastest path, recording
    // every frame and every 10th.
    for (const Demo* program : programs)
        for (int every : {1, 10}) {
            const std::string name = std::string("record/") + program->name + "/every_" + std::to_string(every);
            benchmark::RegisterBenchmark(name.c_str(), [program, every](benchmark::State& state) {
                time_demo_runs(state, *program, fastest_fire_path(), every);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
}

const bool registered = (register_frame_benchmarks(), true);

}  // namespace
