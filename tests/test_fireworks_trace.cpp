// The whole of vespera4 against its golden frame trace: 2000 frames under a
// key script that launches many balls (some typed several at one frame, so
// they wait in the keyboard buffer; twenty at frame 800 fill the particle
// table, so that launches and sparks are dropped), arrows and function keys
// (extended keys) and Ctrl+Up (scan 141, taken and dropped). One CRC of the
// frame image per frame pins every particle, spark landing, random draw and
// fire byte.
//
// The golden file was written by the program itself, from the build folder:
//   build/fireworks/vespera4 --host headless --frames 2000 --trace tests/data/vespera4.trace --keys '2:a,2:s,2:d,20:up,35:scan:141,36:right,36:scan:141,36:x,70:x,70:down,70:x,129:down,129:x,129:left,191:right,191:left,191:f5,249:d,249:s,323:left,381:right,381:d,381:left,381:a,415:a,460:a,460:f5,460:up,460:space,502:j,502:right,502:k,502:up,502:scan:141,537:right,537:k,537:enter,572:space,572:f5,620:s,656:s,656:x,656:k,687:j,720:enter,720:f1,720:enter,786:f5,800:q,800:w,800:e,800:r,800:t,800:y,800:u,800:i,800:o,800:p,800:g,800:h,800:b,800:n,800:m,800:tab,800:backspace,800:f10,800:pgdn,800:del,837:k,893:d,929:a,990:right,1048:j,1048:f1,1048:f5,1048:d,1102:enter,1145:k,1212:z,1212:a,1267:right,1267:left,1267:s,1267:a,1310:k,1310:a,1310:f5,1358:s,1358:s,1358:s,1428:a,1481:up,1481:d,1481:left,1481:up,1519:d,1519:right,1519:d,1563:j,1563:f1,1563:j,1563:d,1628:right,1688:s,1688:enter,1688:a,1688:s,1688:scan:141,1750:j,1750:f1,1796:x,1796:z,1796:left'
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fireworks.h"
#include "host/hosts.h"
#include "options.h"
#include "run_frame.h"

namespace {

const char golden_keys[] =
    "2:a,2:s,2:d,20:up,35:scan:141,36:right,36:scan:141,36:x,70:x,70:down,70:x,129:down,"
    "129:x,129:left,191:right,191:left,191:f5,249:d,249:s,323:left,381:right,381:d,"
    "381:left,381:a,415:a,460:a,460:f5,460:up,460:space,502:j,502:right,502:k,502:up,"
    "502:scan:141,537:right,537:k,537:enter,572:space,572:f5,620:s,656:s,656:x,656:k,"
    "687:j,720:enter,720:f1,720:enter,786:f5,800:q,800:w,800:e,800:r,800:t,800:y,800:u,"
    "800:i,800:o,800:p,800:g,800:h,800:b,800:n,800:m,800:tab,800:backspace,800:f10,"
    "800:pgdn,800:del,837:k,893:d,929:a,990:right,1048:j,1048:f1,1048:f5,1048:d,"
    "1102:enter,1145:k,1212:z,1212:a,1267:right,1267:left,1267:s,1267:a,1310:k,1310:a,"
    "1310:f5,1358:s,1358:s,1358:s,1428:a,1481:up,1481:d,1481:left,1481:up,1519:d,"
    "1519:right,1519:d,1563:j,1563:f1,1563:j,1563:d,1628:right,1688:s,1688:enter,1688:a,"
    "1688:s,1688:scan:141,1750:j,1750:f1,1796:x,1796:z,1796:left";

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Vespera4Trace, MatchesGoldenTrace) {
    Options options;
    std::string error;
    ASSERT_TRUE(parse_key_script(golden_keys, options.keys, error)) << error;
    options.frames = 2000;
    options.trace_path = ::testing::TempDir() + std::to_string(getpid()) + ".vespera4_golden_run.trace";

    HeadlessHost host;

    Console console;
    int32_t now = 3600000;  // 10:00, one hundredth further at every reading
    console.clock = [&now] { return now++; };
    std::string report;
    console.text_sink = &report;

    EXPECT_EQ(run_program(vespera4_demo, options, host, console), 0);
    EXPECT_FALSE(report.empty());  // the speed report

    const std::string golden = read_whole(std::string(VESPERA_TEST_DATA) + "/vespera4.trace");
    const std::string got = read_whole(options.trace_path);
    std::remove(options.trace_path.c_str());
    ASSERT_FALSE(golden.empty()) << "missing golden trace";
    if (got != golden) {
        // Name the first frame that differs rather than dumping 2000 lines.
        std::istringstream a(got), b(golden);
        std::string la, lb;
        while (std::getline(a, la) && std::getline(b, lb)) ASSERT_EQ(la, lb) << "first differing frame";
        FAIL() << "trace of " << got.size() << " bytes, golden " << golden.size();
    }
    EXPECT_NE(got.find("2000 "), std::string::npos);
    EXPECT_NE(got.find("END frames=2000\n"), std::string::npos);
}

}  // namespace
