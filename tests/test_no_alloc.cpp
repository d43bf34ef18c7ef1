// Nothing is allocated inside the frame loop. This binary replaces the global
// operator new and delete (every form) and the C allocation functions with
// counting versions, runs each demo in-process for 1000 frames with a key
// script, a trace, a GIF recording of every frame and the keys saved, and
// requires that no allocation happens from the start time reading (the last
// step of start-up) to the speed report's reading after the last frame.
//
// The counters count only while a run is inside that window, so whatever
// GoogleTest and start-up allocate does not matter. The first allocations in
// the window are noted with the frame they happened in and their size.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

#include "banner.h"
#include "drift.h"
#include "fireworks.h"
#include "host/hosts.h"
#include "options.h"
#include "run_frame.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESPERA_SANITIZER_OWNS_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VESPERA_SANITIZER_OWNS_MALLOC 1
#endif
#endif

#ifdef VESPERA_SANITIZER_OWNS_MALLOC
constexpr bool allocations_are_counted = false;
#else
constexpr bool allocations_are_counted = true;
#endif

namespace {

struct AllocationCount {
    bool counting;
    int frame;  // frames shown so far in the counted run
    long allocations;
    struct Noted {
        int frame;
        size_t size;
        const char* how;
    } first[16];
};

AllocationCount counter;

[[maybe_unused]] void note_allocation(size_t size, const char* how) {
    if (!counter.counting) return;
    if (counter.allocations < long(std::size(counter.first)))
        counter.first[counter.allocations] = {counter.frame, size, how};
    ++counter.allocations;
}

}  // namespace

// --- The replaced allocation functions --------------------------------------
// Under AddressSanitizer and its kind the sanitizer owns the heap and these
// stay out; the test then skips.
#ifndef VESPERA_SANITIZER_OWNS_MALLOC

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void __libc_free(void* block);

void* malloc(size_t size) noexcept {
    note_allocation(size, "malloc");
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    note_allocation(count * size, "calloc");
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) noexcept {
    note_allocation(size, "realloc");
    return __libc_realloc(block, size);
}
void free(void* block) noexcept { __libc_free(block); }
void* memalign(size_t alignment, size_t size) noexcept {
    note_allocation(size, "memalign");
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    note_allocation(size, "aligned_alloc");
    return __libc_memalign(alignment, size);
}
void* valloc(size_t size) noexcept {
    note_allocation(size, "valloc");
    return __libc_valloc(size);
}
int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
    note_allocation(size, "posix_memalign");
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = __libc_memalign(alignment, size);
    if (!block) return ENOMEM;
    *result = block;
    return 0;
}
}  // extern "C"

static void* new_block(size_t size, size_t alignment, const char* how) {
    note_allocation(size, how);
    if (size == 0) size = 1;
    return alignment <= alignof(std::max_align_t) ? __libc_malloc(size)
                                                  : __libc_memalign(alignment, size);
}

static void* new_or_throw(size_t size, size_t alignment, const char* how) {
    void* block = new_block(size, alignment, how);
    if (!block) throw std::bad_alloc();
    return block;
}

void* operator new(size_t size) { return new_or_throw(size, 0, "new"); }
void* operator new[](size_t size) { return new_or_throw(size, 0, "new[]"); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return new_block(size, 0, "new"); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return new_block(size, 0, "new[]"); }
void* operator new(size_t size, std::align_val_t a) { return new_or_throw(size, size_t(a), "aligned new"); }
void* operator new[](size_t size, std::align_val_t a) { return new_or_throw(size, size_t(a), "aligned new[]"); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return new_block(size, size_t(a), "aligned new");
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return new_block(size, size_t(a), "aligned new[]");
}

void operator delete(void* block) noexcept { __libc_free(block); }
void operator delete[](void* block) noexcept { __libc_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete(void* block, size_t) noexcept { __libc_free(block); }
void operator delete[](void* block, size_t) noexcept { __libc_free(block); }
void operator delete(void* block, std::align_val_t) noexcept { __libc_free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { __libc_free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { __libc_free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { __libc_free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(block); }

#endif  // VESPERA_SANITIZER_OWNS_MALLOC

namespace {

constexpr int frames_to_run = 1000;

// The headless host, with a clock that moves on a second per reading and
// opens the counting window: the first reading is the start time, the first
// reading after the last frame is the speed report's.
class CountingHost : public HeadlessHost {
public:
    int frames_shown = 0;
    int clock_readings = 0;
    bool window_opened = false, window_closed = false;

    Console console;

    CountingHost() {
        console.clock = [this] {
            ++clock_readings;
            if (!window_opened) {
                window_opened = true;
                counter.counting = true;
            } else if (frames_shown >= frames_to_run && !window_closed) {
                window_closed = true;
                counter.counting = false;
            }
            return 12 * 360000 + 100 * clock_readings;
        };
    }
    void present(const Machine& m, bool now) override {
        HeadlessHost::present(m, now);
        if (!now) counter.frame = ++frames_shown;  // a shown frame; `now` is a mode change or a report
    }
};

struct DemoRun {
    const char* name;
    const Demo* program;
    const char* keys;  // --keys; up to 1000 frames, ends at 1000 at the latest
};

// vespera2 and vespera3 end on any key that poll_key returns, so their
// scripts press keys that it takes and drops (scan codes outside the
// standard set), with a burst that overfills the keyboard buffer. vespera4
// launches a ball on every key, more than the particle table holds.
std::string dropped_keys() {
    std::string s = "1:scan:141,10:scan:0,200:scan:200,500:scan:1,999:scan:255";
    for (int i = 0; i < 70; ++i) s += ",300:scan:141";
    return s;
}
std::string launching_keys() {
    std::string s = "1:a,2:space,3:f1,7:up";
    for (int f = 20; f < 1000; f += 9) {
        s += ',';
        s += std::to_string(f);
        s += ":x";
    }
    for (int i = 0; i < 120; ++i) s += ",400:b";
    return s + ",1000:esc";
}

class NoAllocation : public testing::TestWithParam<const char*> {};

TEST_P(NoAllocation, NothingIsAllocatedFromStartTimeToReport) {
    if (!allocations_are_counted) GTEST_SKIP() << "the sanitizer owns the heap in this build";
    const std::string name = GetParam();
    const Demo& program = name == "vespera4"   ? vespera4_demo
                                 : name == "vespera3" ? vespera3_demo
                                                      : vespera2_demo;
    Options options;
    options.host = "headless";
    options.frames = frames_to_run;
    std::string error;
    ASSERT_TRUE(parse_key_script(name == "vespera4" ? launching_keys() : dropped_keys(), options.keys, error))
        << error;
    options.trace_path = testing::TempDir() + "no_alloc_" + name + "_" + std::to_string(getpid()) + ".txt";
    // Recording every frame as a GIF and noting the keys allocate nothing either.
    options.record_path = options.trace_path + ".gif";
    options.save_keys_path = options.trace_path + ".keys";

    CountingHost host;
    std::string text;
    host.console.text_sink = &text;
    counter = AllocationCount{};
    const int status = run_program(program, options, host, host.console);
    counter.counting = false;
    std::remove(options.trace_path.c_str());
    std::remove(options.record_path.c_str());
    std::remove(options.save_keys_path.c_str());

    ASSERT_EQ(status, 0) << text;
    ASSERT_EQ(host.frames_shown, frames_to_run);
    ASSERT_TRUE(host.window_opened && host.window_closed) << "the clock was read " << host.clock_readings << " times";
    std::string noted;
    for (long i = 0; i < std::min(counter.allocations, long(std::size(counter.first))); ++i)
        noted += "\n  " + std::string(counter.first[i].how) + " of " + std::to_string(counter.first[i].size) +
                 " bytes with " + std::to_string(counter.first[i].frame) + " frames shown";
    EXPECT_EQ(counter.allocations, 0) << "allocations inside the frame loop:" << noted;
}

INSTANTIATE_TEST_SUITE_P(EachDemo, NoAllocation, testing::Values("vespera2", "vespera3", "vespera4"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The counters themselves work: an allocation in the window is seen, in
// every form the replacements cover.
TEST(NoAllocationCounter, SeesEveryKindOfAllocation) {
    if (!allocations_are_counted) GTEST_SKIP() << "the sanitizer owns the heap in this build";
    counter = AllocationCount{};
    counter.counting = true;
    // Each pointer is kept in a volatile for a moment: a compiler may drop a
    // new-expression whose result goes straight to delete (clang does).
    struct alignas(64) Wide {
        char c[64];
    };
    int* volatile one = new int(1);
    delete one;
    char* volatile three = new char[3];
    delete[] three;
    Wide* volatile wide = new Wide;
    delete wide;
    wide = new (std::nothrow) Wide;
    delete wide;
    // Through volatile pointers, so that the compiler cannot pair and drop them.
    void* (*volatile allocate)(size_t) = std::malloc;
    void* (*volatile allocate_zeroed)(size_t, size_t) = std::calloc;
    std::free(allocate(10));
    std::free(allocate_zeroed(2, 5));
    void* block = nullptr;
    EXPECT_EQ(posix_memalign(&block, 64, 32), 0);
    std::free(block);
    std::string grown(100, 'x');
    counter.counting = false;
    EXPECT_GE(counter.allocations, 8);
}

}  // namespace
