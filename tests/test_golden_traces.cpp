// Each demo against its golden frame trace: the CRC of the whole frame image
// after every one of 2000 frames, so a change to any byte of any frame, any
// random draw or any particle shows here at once, named by its first frame.
//
// The golden files were written by the programs themselves, e.g.
//   build/fireworks/vespera4 --host headless --frames 2000
//       --keys "$(cat tests/data/vespera4.keys)" --trace tests/data/vespera4.trace
// vespera4's key script launches many balls (some typed several at one frame,
// so they wait in the keyboard buffer; twenty at frame 800 fill the particle
// table), arrows and function keys, and Ctrl+Up (scan 141, taken and dropped).
#include <unistd.h>

#include <sstream>

#include "banner.h"
#include "drift.h"
#include "fireworks.h"
#include "test_support.h"

namespace {

struct GoldenRun {
    const Demo* demo;
    const char* keys_file;  // a key script in tests/data, or null
};

class GoldenTrace : public testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenTrace, EveryFrameMatches) {
    const GoldenRun& g = GetParam();
    const std::string data = VESPERA_TEST_DATA;
    Options options = headless_options(2000);
    if (g.keys_file) {
        std::string script = read_file(data + "/" + g.keys_file);
        while (!script.empty() && script.back() == '\n') script.pop_back();
        std::string error;
        ASSERT_TRUE(parse_key_script(script, options.keys, error)) << error;
    }
    options.trace_path = temp_path(std::string(g.demo->name) + ".golden.trace");
    const HeadlessRun run = run_headless(*g.demo, options, 7);
    EXPECT_EQ(run.status, 0) << run.text;

    const std::string golden = read_file(data + "/" + g.demo->name + ".trace");
    const std::string got = read_file(options.trace_path);
    std::remove(options.trace_path.c_str());
    ASSERT_FALSE(golden.empty()) << "missing golden trace";
    if (got == golden) return;
    std::istringstream a(got), b(golden);
    std::string la, lb;
    while (std::getline(b, lb)) {
        if (!std::getline(a, la)) FAIL() << "the run ended before golden line \"" << lb << "\"";
        ASSERT_EQ(la, lb) << "first differing frame";
    }
    FAIL() << "the run wrote more than the golden trace";
}

INSTANTIATE_TEST_SUITE_P(EachDemo, GoldenTrace,
                         testing::Values(GoldenRun{&vespera4_demo, "vespera4.keys"}, GoldenRun{&vespera3_demo, nullptr},
                                         GoldenRun{&vespera2_demo, nullptr}),
                         [](const testing::TestParamInfo<GoldenRun>& info) { return std::string(info.param.demo->name); });

}  // namespace
