#include "fire.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fire_lanes.h"
#include "frame_image.h"
#include "tables.h"

void prepare_fire_step(FireStep& step, const Tables& t, int cooling) {
    for (int s = 0; s < 1024; ++s) {
        const int a = s <= 1020 ? t.divide_table[s] : 0;  // sums above 1020 never occur
        step.heat_of_sum[s] = uint8_t(cool_table(t, a - cooling));
    }
    std::memcpy(step.divide_table, t.divide_table, sizeof step.divide_table);
    static_assert(sizeof step.cool_storage == sizeof t.cool_storage);
    std::memcpy(step.cool_storage, t.cool_storage, sizeof step.cool_storage);
    step.cooling = cooling;
}

// --- The plain loop --------------------------------------------------------

// One pixel after the other, through both tables; `cool` is cool_table[0].
static void plain_loop(uint8_t* b, const int16_t* divide, const int16_t* cool, int cooling) {
    for (uint32_t p = fire_first_offset; p <= fire_last_offset; ++p) {
        const int s = b[p + 321] + b[p + 319] + b[p - 1] + b[p + 1];
        const int a = divide[s];
        b[p] = uint8_t(cool[a - cooling]);
    }
}

void propagate_fire_reference(FrameImage& image, const Tables& t, int cooling) {
    plain_loop(image.bytes, t.divide_table, t.cool_storage - cool_lowest_index, cooling);
}

static void propagate_fire_plain(uint8_t* b, const FireStep& step) {
    plain_loop(b, step.divide_table, step.cool_storage - cool_lowest_index, step.cooling);
}

// --- Segments side by side -------------------------------------------------

FireLaneScratch fire_lane_scratch;

void fill_fire_front(const uint8_t* image, uint8_t* front, int warmup) {
    const int below = warmup - int(fire_first_offset);  // bytes before offset 0
    std::memset(front, 0, size_t(below));
    std::memcpy(front + below, image, size_t(fire_front_bytes - below));
}

void finish_fire_lanes(uint8_t* image, FireLaneScratch& scratch, const FireStep& step) {
    uint8_t* out = scratch.out + fire_out_margin;
    const uint8_t* heat = step.heat_of_sum;
    uint8_t left = image[fire_first_offset - 1];  // byte 4 is never rewritten
    for (int k = 0; k < fire_lanes; ++k) {
        const int32_t start = fire_lane_start(k), end = start + fire_segment_length;
        if (scratch.warm[k] != left) {
            // The lane's guess had not died out: redo it from the true left
            // value until the two chains meet, after which they agree.
            for (int32_t p = start; p < end; ++p) {
                const uint8_t v = heat[image[p + 321] + image[p + 319] + left + image[p + 1]];
                if (v == out[p]) break;
                out[p] = left = v;
            }
        }
        left = out[end - 1];
    }
    std::memcpy(image + fire_first_offset, out + fire_first_offset,
                fire_last_offset - fire_first_offset + 1);
}

// --- Choosing the path -----------------------------------------------------

static const char* const fire_path_names[fire_path_count] = {"plain", "portable", "avx2"};

const char* fire_path_name(FirePath path) { return fire_path_names[int(path)]; }

bool fire_path_from_name(const char* name, FirePath& path) {
    for (int i = 0; i < fire_path_count; ++i)
        if (std::strcmp(name, fire_path_names[i]) == 0) {
            path = FirePath(i);
            return true;
        }
    return false;
}

bool fire_path_available(FirePath path) {
    switch (path) {
    case FirePath::plain:
    case FirePath::portable:
        return true;
    case FirePath::avx2:
#ifdef VESPERA_FIRE_AVX2
        __builtin_cpu_init();  // we may be asked from a static initialiser, before libgcc's
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

FirePath fastest_fire_path() {
    return fire_path_available(FirePath::avx2) ? FirePath::avx2 : FirePath::portable;
}

using FireKernel = void (*)(uint8_t* image, const FireStep& step);

static FireKernel fire_kernel_of(FirePath path) {
    switch (path) {
    case FirePath::plain:
        return propagate_fire_plain;
    case FirePath::portable:
        return propagate_fire_portable;
    case FirePath::avx2:
#ifdef VESPERA_FIRE_AVX2
        return propagate_fire_avx2;
#else
        break;
#endif
    }
    return propagate_fire_portable;
}

// Usable from the first instant (constant-initialised); the start-up choice
// below replaces them before main.
static FirePath fire_path_in_use = FirePath::portable;
static FireKernel fire_kernel = propagate_fire_portable;

FirePath current_fire_path() { return fire_path_in_use; }

bool use_fire_path(FirePath path) {
    if (!fire_path_available(path)) return false;
    fire_path_in_use = path;
    fire_kernel = fire_kernel_of(path);
    return true;
}

void propagate_fire(FrameImage& image, const FireStep& step) { fire_kernel(image.bytes, step); }

void propagate_fire_by(FirePath path, FrameImage& image, const FireStep& step) {
    fire_kernel_of(path)(image.bytes, step);
}

// VESPERA_FIRE is read once, before main: a bad value ends the program with a
// one-line error before anything has started.
static bool choose_fire_path_at_start_up() {
    FirePath path = fastest_fire_path();
    const char* wanted = std::getenv("VESPERA_FIRE");
    if (wanted && *wanted) {
        if (!fire_path_from_name(wanted, path)) {
            std::fprintf(stderr, "%s: VESPERA_FIRE=\"%s\": expected plain, portable or avx2\n",
                         program_invocation_short_name, wanted);
            std::exit(2);
        }
        if (!fire_path_available(path)) {
            std::fprintf(stderr, "%s: VESPERA_FIRE=%s: this processor cannot run it\n",
                         program_invocation_short_name, wanted);
            std::exit(2);
        }
    }
    return use_fire_path(path);
}

static const bool fire_path_chosen = choose_fire_path_at_start_up();
