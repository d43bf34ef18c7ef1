// The fire step alone, on every path this processor has, on four kinds of
// image: the drift demo's fire as it burns (the realistic case), uniform
// random bytes, a uniform image on which every segment's guess stays wrong to
// its end, and an all-hot one (the worst cases of the segment paths).
//
// Each iteration copies its image in untimed and times one step, so every
// step sees a fresh frame; ns_per_pixel, cycles_per_pixel (time-stamp counter
// cycles) and frames_per_s are of the step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "drift.h"
#include "fire.h"
#include "frame_image.h"
#include "host/hosts.h"
#include "machine.h"
#include "orbits.h"
#include "sprites.h"
#include "tables.h"

namespace {

constexpr int image_ring = 16;  // different frames, stepped in turn

struct Images {
    std::vector<FrameImage> frames = std::vector<FrameImage>(image_ring);
    int cooling = 1;
};

std::unique_ptr<Tables> fire_tables(int cooling) {
    std::unique_ptr<Tables> t(new Tables{});
    build_trig_tables(*t);
    build_divide_table(*t);
    build_cool_table(*t, -cooling);
    return t;
}

// 16 consecutive frames of the drift demo's fire after 300 frames: balls,
// seed row and drift as the demo runs them, just before each fire step.
const Images& drift_images() {
    static Images images = [] {
        Images r;
        HeadlessHost host;
        Console console;
        console.clock = [] { return int32_t(0); };
        std::unique_ptr<Machine> m(new Machine);
        machine_init(*m, "vespera2", vespera2_demo.data_list, &host, &console);
        std::unique_ptr<Tables> t = fire_tables(drift_cooling);
        Orbits orbits{};
        Bitmaps bitmaps{};
        load_orbits(*m, orbits);
        load_ball_bitmap(*m, bitmaps);
        std::unique_ptr<FrameImage> image(new FrameImage{});
        seed_initial(*m, *image);
        set_frame_header(*image, 198);
        DriftSeeding seeding{};
        for (int frame = 0; frame < 300 + image_ring; ++frame) {
            draw_orbits(*image, orbits, *t, bitmaps);
            if (frame >= 300) r.frames[frame - 300] = *image;
            propagate_fire_reference(*image, *t, drift_cooling);
            seed_and_drift(*m, *image, seeding);
        }
        return r;
    }();
    return images;
}

const Images& random_images() {
    static Images images = [] {
        Images r;
        std::mt19937 random(1);
        for (FrameImage& f : r.frames)
            for (uint8_t& b : f.bytes) b = uint8_t(random());
        return r;
    }();
    return images;
}

// Every byte 101 and byte 4 hot: the line settles on 100 while every lane,
// starting from 0, settles on 99, so each segment is redone in full.
const Images& stuck_images() {
    static Images images = [] {
        Images r;
        for (FrameImage& f : r.frames) {
            std::memset(f.bytes, 101, frame_image_size);
            f.bytes[4] = 255;
        }
        return r;
    }();
    return images;
}

// Every byte 255 at cooling 1: the hot case, where the chains from 0 take
// longest to forget their guess.
const Images& hot_images() {
    static Images images = [] {
        Images r;
        for (FrameImage& f : r.frames) std::memset(f.bytes, 255, frame_image_size);
        return r;
    }();
    return images;
}

// The processor's time-stamp counter, which counts at the nominal clock
// rate; 0 where there is none.
uint64_t cycle_count() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

void time_fire_steps(benchmark::State& state, const Images& images, FirePath path) {
    if (!fire_path_available(path)) {
        state.SkipWithError("this processor cannot run this path");
        return;
    }
    std::unique_ptr<Tables> t = fire_tables(images.cooling);
    std::unique_ptr<FireStep> step(new FireStep);
    prepare_fire_step(*step, *t, images.cooling, path);
    std::unique_ptr<FrameImage> image(new FrameImage);
    double seconds = 0;
    uint64_t cycles = 0;
    double fastest = 1;
    int next = 0;
    for (auto _ : state) {
        *image = images.frames[next];
        next = (next + 1) % image_ring;
        const uint64_t start_cycles = cycle_count();
        const auto start = std::chrono::steady_clock::now();
        if (path == FirePath::plain)
            propagate_fire_reference(*image, *t, images.cooling);  // the two tables themselves
        else
            propagate_fire(*image, *step);
        const auto stop = std::chrono::steady_clock::now();
        cycles += cycle_count() - start_cycles;
        benchmark::DoNotOptimize(image->bytes[1000]);
        const double s = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(s);
        seconds += s;
        fastest = std::min(fastest, s);
    }
    const double steps = double(state.iterations());
    state.counters["ns_per_pixel"] = seconds * 1e9 / (steps * 63680);
    if (cycles) state.counters["cycles_per_pixel"] = double(cycles) / (steps * 63680);
    state.counters["frames_per_s"] = steps / seconds;
    state.counters["fastest_us"] = fastest * 1e6;  // the step on a quiet machine
}

void register_fire_benchmarks() {
    struct Kind {
        const char* name;
        const Images& (*images)();
    };
    for (const Kind& kind : {Kind{"drift", drift_images}, Kind{"random", random_images}, Kind{"stuck", stuck_images}, Kind{"hot", hot_images}})
        for (int p = 0; p < fire_path_count; ++p) {
            const FirePath path = FirePath(p);
            const std::string name = std::string("fire/") + kind.name + "/" + fire_path_name(path);
            benchmark::RegisterBenchmark(name.c_str(), [kind, path](benchmark::State& state) {
                time_fire_steps(state, kind.images(), path);
            })->UseManualTime()->Unit(benchmark::kMicrosecond);
        }
}

const bool registered = (register_fire_benchmarks(), true);

}  // namespace

BENCHMARK_MAIN();
