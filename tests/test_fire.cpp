// The fire step: its fixed cases, and every path this processor can run
// against the plain two-table loop, byte for byte, on random images, on the
// drift demo's own fire and on images made to defeat the segments' guesses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "drift.h"
#include "fire.h"
#include "fire_lanes.h"
#include "frame_image.h"
#include "host/hosts.h"
#include "machine.h"
#include "orbits.h"
#include "run_frame.h"
#include "sprites.h"
#include "tables.h"
#include "test_support.h"

namespace {

// The tables for one cooling and a step prepared for every path.
struct FireFixture {
    int cooling;
    std::unique_ptr<Tables> tables{new Tables{}};
    std::unique_ptr<FireStep> steps[fire_path_count];
    explicit FireFixture(int cooling_) : cooling(cooling_) {
        build_divide_table(*tables);
        build_cool_table(*tables, -cooling);
        for (int i = 0; i < fire_path_count; ++i) {
            steps[i].reset(new FireStep);
            prepare_fire_step(*steps[i], *tables, cooling, FirePath(i));
        }
    }
    FireStep& step(FirePath path) { return *steps[int(path)]; }
};

// One step by `path`, which the fixture's tables must not have turned into another.
void propagate_fire_by(FirePath path, FrameImage& image, FireFixture& f) {
    ASSERT_EQ(f.step(path).path, path) << fire_path_name(path);
    propagate_fire(image, f.step(path));
}

std::vector<FirePath> available_paths() {
    std::vector<FirePath> paths;
    for (int i = 0; i < fire_path_count; ++i)
        if (fire_path_available(FirePath(i))) paths.push_back(FirePath(i));
    return paths;
}

std::unique_ptr<FrameImage> blank_image() { return std::unique_ptr<FrameImage>(new FrameImage{}); }

// The first offset where two images differ, or -1.
long first_difference(const FrameImage& a, const FrameImage& b) {
    for (uint32_t p = 0; p < frame_image_size; ++p)
        if (a.bytes[p] != b.bytes[p]) return long(p);
    return -1;
}

// Steps `image` once by the reference and once by every path, and expects
// the same bytes from all of them; leaves the reference's result in `image`.
void expect_paths_match(FrameImage& image, FireFixture& f, const char* what) {
    auto expected = blank_image();
    *expected = image;
    propagate_fire_reference(*expected, *f.tables, f.cooling);
    for (FirePath path : available_paths()) {
        auto got = blank_image();
        *got = image;
        propagate_fire_by(path, *got, f);
        const long at = first_difference(*expected, *got);
        EXPECT_EQ(at, -1) << what << ", path " << fire_path_name(path) << ", cooling " << f.cooling
                          << ": first difference at offset " << at << " (" << int(got->bytes[at < 0 ? 0 : at])
                          << " instead of " << int(expected->bytes[at < 0 ? 0 : at]) << ")";
    }
    image = *expected;
}

std::vector<int> row_values(const FrameImage& image, int y, int x0, int count) {
    std::vector<int> v;
    for (int x = x0; x < x0 + count; ++x) v.push_back(image.bytes[pixel_offset(x, y)]);
    return v;
}

}  // namespace

// --- The step itself, on every path ----------------------------------------

class FireStepOnPath : public ::testing::TestWithParam<FirePath> {
protected:
    void SetUp() override {
        if (!fire_path_available(GetParam())) GTEST_SKIP() << "this processor cannot run " << fire_path_name(GetParam());
    }
};

TEST_P(FireStepOnPath, AllZeroImageStaysZero) {
    for (int cooling : {1, 2}) {
        FireFixture f(cooling);
        auto image = blank_image();
        propagate_fire_by(GetParam(), *image, f);
        EXPECT_EQ(first_difference(*image, *blank_image()), -1) << "cooling " << cooling;
    }
}

TEST_P(FireStepOnPath, SingleHotPixelRisesOneRow) {
    struct Case {
        int cooling;
        std::vector<int> row198;
    };
    for (const Case& c : {Case{2, {62, 14, 65, 14, 2}}, Case{1, {63, 15, 67, 16, 3}}}) {
        FireFixture f(c.cooling);
        auto image = blank_image();
        image->bytes[pixel_offset(100, 199)] = 255;
        propagate_fire_by(GetParam(), *image, f);
        EXPECT_EQ(row_values(*image, 198, 99, 5), c.row198) << "cooling " << c.cooling;
        // Nothing else has changed: the 255 itself and row 198 at x = 99..103.
        auto expected = blank_image();
        expected->bytes[pixel_offset(100, 199)] = 255;
        for (int x = 99; x <= 103; ++x) expected->bytes[pixel_offset(x, 198)] = image->bytes[pixel_offset(x, 198)];
        EXPECT_EQ(first_difference(*image, *expected), -1) << "cooling " << c.cooling;

        propagate_fire_by(GetParam(), *image, f);
        int row197 = 0, row196 = 0;
        for (int x = 0; x < 320; ++x) {
            row197 += image->bytes[pixel_offset(x, 197)];
            row196 += image->bytes[pixel_offset(x, 196)];
        }
        EXPECT_GT(row197, 0);
        EXPECT_EQ(row196, 0);
    }
}

TEST_P(FireStepOnPath, HotSeedRowGivesTheKnownBottomRow) {
    struct Case {
        int cooling;
        std::vector<int> first;
        int settled;
    };
    for (const Case& c : {Case{2, {62, 77, 145, 162, 166, 167, 167}, 167}, Case{1, {63, 79, 146, 163, 167, 168, 169}, 169}}) {
        FireFixture f(c.cooling);
        auto image = blank_image();
        std::memset(image->bytes + seed_row_offset, 255, seed_row_length);
        propagate_fire_by(GetParam(), *image, f);
        EXPECT_EQ(row_values(*image, 198, 0, 7), c.first) << "cooling " << c.cooling;
        for (int x = 20; x < 320; ++x) ASSERT_EQ(image->bytes[pixel_offset(x, 198)], c.settled) << "x " << x;
        for (int y = 0; y < 198; ++y)
            for (int x = 0; x < 320; ++x) ASSERT_EQ(image->bytes[pixel_offset(x, y)], 0) << x << "," << y;
    }
}

TEST_P(FireStepOnPath, NeverWritesByteFourOrTheSeedRowAndBeyond) {
    FireFixture f(1);
    auto image = blank_image();
    std::mt19937 random(7);
    for (uint8_t& b : image->bytes) b = uint8_t(random());
    auto before = blank_image();
    *before = *image;
    propagate_fire_by(GetParam(), *image, f);
    for (uint32_t p = 0; p <= 4; ++p) EXPECT_EQ(image->bytes[p], before->bytes[p]) << "offset " << p;
    for (uint32_t p = fire_last_offset + 1; p < frame_image_size; ++p)
        ASSERT_EQ(image->bytes[p], before->bytes[p]) << "offset " << p;
}

INSTANTIATE_TEST_SUITE_P(Paths, FireStepOnPath, ::testing::Values(FirePath::plain, FirePath::portable, FirePath::avx2),
                         [](const ::testing::TestParamInfo<FirePath>& info) { return fire_path_name(info.param); });

// --- Against the reference ---------------------------------------------------

TEST(FireHeat, ArithmeticMatchesTheTablesForEverySum) {
    for (int cooling : {1, 2}) {
        FireFixture f(cooling);
        for (int s = 0; s <= 1020; ++s) {
            const int a = f.tables->divide_table[s];
            ASSERT_EQ(f.step(FirePath::plain).heat_of_sum[s], cool_table(*f.tables, a - cooling)) << "sum " << s;
            ASSERT_EQ(fire_heat(uint16_t(s + 1), uint16_t(cooling)), f.step(FirePath::plain).heat_of_sum[s]) << "sum " << s;
        }
    }
}

TEST(FirePaths, MatchTheReferenceOnRandomImagesOverManyFrames) {
    std::mt19937 random(20240611);
    for (int cooling : {1, 2}) {
        FireFixture f(cooling);
        for (int trial = 0; trial < 6; ++trial) {
            auto image = blank_image();
            // Uniform bytes, then narrow ranges whose sums crowd a few rounding points.
            const int low = trial < 2 ? 0 : int(random() % 250), span = trial < 2 ? 256 : 1 + trial;
            for (uint8_t& b : image->bytes) b = uint8_t(low + int(random() % unsigned(span)));
            for (int frame = 0; frame < 8; ++frame) {
                expect_paths_match(*image, f, ("random image " + std::to_string(trial) + ", frame " + std::to_string(frame)).c_str());
                // A fresh random seed row, as the demos feed one.
                for (int q = 0; q < seed_row_length; ++q) image->bytes[seed_row_offset + q] = uint8_t(random() & 1 ? 255 : 0);
            }
        }
    }
}

// The drift demo's fire as it burns: seed row, balls and drift, frame after
// frame; also burnt with the fireworks demo's cooling of 2.
TEST(FirePaths, MatchTheReferenceOnTheDriftDemosFire) {
    for (int cooling : {drift_cooling, 2}) {
        TestMachine m(vespera2_demo.data_list);
        FireFixture f(cooling);
        auto image = blank_image();
        std::unique_ptr<Drift> drift(new Drift{});
        start_drift(*m, *image, *drift);
        for (int frame = 1; frame <= 400; ++frame) {
            // The image as the frame leaves it, balls and seed row included.
            expect_paths_match(*image, f, ("drift frame " + std::to_string(frame)).c_str());
            if (HasFailure()) return;
            drift_frame(*m, *image, *drift);
        }
    }
}

// A uniform image is the worst case for the guesses: with every old-neighbour
// sum equal, two neighbouring values can both be fixed points (e.g. 99 and 100
// for the sum 303 at cooling 1, 403 = 4 x 100 + 3 and 402 = 4 x 100 + 2 with
// 100 even), and which one the line settles on depends on byte 4 alone, so
// every lane's guess can stay wrong to the end of its segment.
TEST(FirePaths, MatchTheReferenceOnUniformImagesWithEitherStart) {
    for (int cooling : {1, 2}) {
        FireFixture f(cooling);
        for (int v = 0; v < 256; ++v)
            for (int start : {0, 255}) {
                auto image = blank_image();
                std::memset(image->bytes, v, frame_image_size);
                image->bytes[4] = uint8_t(start);
                expect_paths_match(*image, f, ("uniform " + std::to_string(v) + ", byte 4 = " + std::to_string(start)).c_str());
                if (HasFailure()) return;
            }
    }
}

// Bands: stretches where the guess is wrong for a while and then dies out,
// mid-segment or right at a segment's end, so that a repair ends in the
// middle of one lane or runs on into the next.
TEST(FirePaths, MatchTheReferenceWhereGuessesFailForAWhile) {
    std::mt19937 random(99);
    for (int cooling : {1, 2}) {
        FireFixture f(cooling);
        const int stuck = cooling == 1 ? 101 : 0;  // a sum with two fixed points
        for (int trial = 0; trial < 40; ++trial) {
            auto image = blank_image();
            for (uint8_t& b : image->bytes) b = uint8_t(random());
            // Uniform runs crossing segment starts, of random lengths.
            for (int run = 0; run < 40; ++run) {
                const int lane = int(random() % fire_lanes);
                const int from = fire_lane_start(lane) - int(random() % 40);
                const int length = 1 + int(random() % (trial < 20 ? 600 : 2400));
                const int value = trial % 2 ? stuck : int(random() % 256);
                for (int p = std::max(from, 0); p < std::min(from + length, int(frame_image_size)); ++p) image->bytes[p] = uint8_t(value);
            }
            image->bytes[4] = uint8_t(random() & 1 ? 255 : 0);
            expect_paths_match(*image, f, ("banded image " + std::to_string(trial)).c_str());
            if (HasFailure()) return;
        }
    }
}

TEST(FirePaths, MatchTheReferenceOnAllHotImages) {
    for (int cooling : {1, 2}) {
        FireFixture f(cooling);
        auto image = blank_image();
        std::memset(image->bytes, 255, frame_image_size);
        for (int frame = 0; frame < 4; ++frame) expect_paths_match(*image, f, ("all 255, frame " + std::to_string(frame)).c_str());
    }
}

// --- Choosing the path -------------------------------------------------------

TEST(FirePathChoice, NamesAndAvailability) {
    for (int i = 0; i < fire_path_count; ++i) {
        FirePath path;
        ASSERT_TRUE(fire_path_from_name(fire_path_name(FirePath(i)), path));
        EXPECT_EQ(path, FirePath(i));
    }
    FirePath path = FirePath::plain;
    EXPECT_FALSE(fire_path_from_name("sse9", path));
    EXPECT_FALSE(fire_path_from_name("", path));
    EXPECT_TRUE(fire_path_available(FirePath::plain));
    EXPECT_TRUE(fire_path_available(FirePath::portable));
    EXPECT_TRUE(fire_path_available(fastest_fire_path()));

    // A path the processor cannot run is never used.
    FireFixture f(1);
    for (int i = 0; i < fire_path_count; ++i)
        EXPECT_EQ(f.step(FirePath(i)).path, fire_path_available(FirePath(i)) ? FirePath(i) : FirePath::plain);
}

// A whole run of the drift demo leaves the same trace on every path.
TEST(FirePathChoice, EveryPathGivesTheSameDriftRun) {
    std::vector<std::string> traces;
    for (FirePath path : available_paths()) {
        const std::string trace_path = ::testing::TempDir() + "fire_trace_" + fire_path_name(path) + ".txt";
        Options options;
        options.host = "headless";
        options.frames = 300;
        options.trace_path = trace_path;
        options.fire = fire_path_name(path);
        HeadlessHost host;
        Console console;
        int32_t now = 0;
        console.clock = [&now] { return now += 100; };
        std::string text;
        console.text_sink = &text;
        EXPECT_EQ(run_program(vespera2_demo, options, host, console), 0);
        FILE* file = std::fopen(trace_path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::string trace;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) trace.append(buffer, n);
        std::fclose(file);
        std::remove(trace_path.c_str());
        traces.push_back(trace);
    }
    for (size_t i = 1; i < traces.size(); ++i) EXPECT_EQ(traces[i], traces[0]) << fire_path_name(available_paths()[i]);
    EXPECT_NE(traces[0].find("300 "), std::string::npos);
}

// The run takes the path it is given, as far as the processor has it.
TEST(FirePathChoice, TheRunsDemoStepsTakeTheMachinesPath) {
    for (FirePath path : available_paths()) {
        TestMachine m(vespera2_demo.data_list);
        m->fire_path = path;
        auto image = blank_image();
        std::unique_ptr<Drift> drift(new Drift{});
        start_drift(*m, *image, *drift);
        EXPECT_EQ(drift->fire.fire.path, path) << fire_path_name(path);
    }
}

// The path is the program's choice: VESPERA_FIRE means nothing to a test binary.
TEST(FirePathChoice, ABadEnvironmentValueDoesNotStopATestBinary) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = 0;
    const std::string command = std::string("VESPERA_FIRE=sse9 '") + self +
                                "' --gtest_filter=FirePathChoice.NamesAndAvailability 2>&1; echo \"status $?\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_NE(output.find("status 0"), std::string::npos) << output;
}
