#include "fire.h"

#include <climits>
#include <cstring>

#include "frame_image.h"
#include "tables.h"

// The AVX2 chain's table: heat = (s >> 2) - less[s & 7], not below 0, when
// the rounding and the cooling depend only on the low three bits of the sum.
static bool make_heat_less(FireStep& step) {
    for (int x = 0; x < 8; ++x) {
        const int probe = 512 + x;  // well above the cooling, so not cut at 0
        const int less = (probe >> 2) - step.heat_of_sum[probe];
        if (less < 0 || less > 255) return false;
        step.lanes.heat_less[x] = step.lanes.heat_less[x + 8] = uint8_t(less);
    }
    for (int s = 0; s <= 1020; ++s) {
        const int heat = (s >> 2) - step.lanes.heat_less[s & 7];
        if (step.heat_of_sum[s] != (heat > 0 ? heat : 0)) return false;
    }
    return true;
}

static bool portable_heat_matches(const FireStep& step) {
    for (int s = 0; s <= 1020; ++s)
        if (fire_heat_shifted(s + 1 - 4 * step.cooling, step.cooling) != step.heat_of_sum[s]) return false;
    return true;
}

void prepare_fire_step(FireStep& step, const Tables& t, int cooling, FirePath path) {
    std::memset(&step, 0, sizeof step);  // lane -1 of the old rows stays 0
    for (int s = 0; s < 1024; ++s) {
        const int a = s <= 1020 ? t.divide_table[s] : 0;  // sums above 1020 never occur
        step.heat_of_sum[s] = uint8_t(cool_table(t, a - cooling));
    }
    std::memcpy(step.divide_table, t.divide_table, sizeof step.divide_table);
    static_assert(sizeof step.cool_storage == sizeof t.cool_storage);
    std::memcpy(step.cool_storage, t.cool_storage, sizeof step.cool_storage);
    step.cooling = cooling;
    step.path = path;
    const bool arithmetic = cooling >= 1 && cooling <= 64 && make_heat_less(step) && portable_heat_matches(step);
    if (!fire_path_available(path) || (path != FirePath::plain && !arithmetic)) step.path = FirePath::plain;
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

// --- Segments side by side -------------------------------------------------

// Step 3: every lane's start against the true end of the lane before; a lane
// that differs is redone from the true value until it meets its own chain.
// False (with the image half repaired) once more than `budget` pixels needed
// redoing.
static bool check_fire_lanes(uint8_t* image, const FireStep& step, long budget) {
    const FireLanes& l = step.lanes;
    const uint8_t* heat = step.heat_of_sum;
    uint8_t left = image[fire_first_offset - 1];
    for (int k = 0; k < fire_lanes; ++k) {
        uint8_t* segment = image + fire_lane_start(k);
        const int length = fire_segment_length(k);
        if (l.warm[fire_class_index(k)] != left) {
            for (int r = 0; r < length; ++r) {
                const uint8_t v = heat[fire_old_row(l, r + 1).lane(k) + fire_old_row(l, r + 319).lane(k) +
                                       fire_old_row(l, r + 321).lane(k) + left];
                if (v == segment[r]) break;
                segment[r] = left = v;
                if (--budget < 0) return false;
            }
        }
        left = segment[length - 1];
    }
    return true;
}

void propagate_fire_lanes(uint8_t* image, FireStep& step, FireTranspose transpose, FirePass pass) {
    FireLanes& l = step.lanes;
    transpose(image, l);
    std::memset(l.guess, 0, sizeof l.guess);
    pass(image, l, step, true, l.warm, l.end);
    // A few short redos are cheaper than two more passes; a long one is not.
    if (check_fire_lanes(image, step, 256)) return;

    std::memset(l.guess, 255, sizeof l.guess);
    pass(image, l, step, false, l.warm_high, l.end_high);
    uint8_t left = image[fire_first_offset - 1];
    for (int k = 0; k < fire_lanes; ++k) {
        const int i = fire_class_index(k);
        const bool high = l.warm[i] != left && l.warm_high[i] == left;
        l.guess[i] = high ? 255 : 0;
        left = high ? l.end_high[i] : l.end[i];
    }
    pass(image, l, step, true, l.warm, l.end);
    check_fire_lanes(image, step, LONG_MAX);  // nothing left to redo, but exactness first
}

// --- Choosing the path -----------------------------------------------------

void propagate_fire(FrameImage& image, FireStep& step) {
    switch (step.path) {
    case FirePath::plain:
        plain_loop(image.bytes, step.divide_table, step.cool_storage - cool_lowest_index, step.cooling);
        return;
    case FirePath::portable:
        propagate_fire_lanes(image.bytes, step, fire_transpose_portable, fire_pass_portable);
        return;
    case FirePath::avx2:
#ifdef VESPERA_FIRE_AVX2
        propagate_fire_lanes(image.bytes, step, fire_transpose_avx2, fire_pass_avx2);
        return;
#else
        break;
#endif
    }
    plain_loop(image.bytes, step.divide_table, step.cool_storage - cool_lowest_index, step.cooling);
}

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
        __builtin_cpu_init();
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
