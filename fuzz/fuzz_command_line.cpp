// The whole command line on arbitrary arguments: the input is split at zero
// bytes into argv[1..]. The parser either refuses with a short one-line
// reason or gives options that are all within their ranges; never a crash.
// Parsing the same arguments twice gives the same options.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "options.h"

namespace {

// Run only on options the parser accepted. The first broken rule ends the process, since fuzz_fail
// does not return. An empty host or colors passes, while terminal_graphics must always hold one of
// its four names.
void check_options(const Options& o) {
    if (!o.host.empty() && o.host != "headless" && o.host != "terminal" && o.host != "window")
        fuzz_fail("host \"%s\"", o.host.c_str());
    if (o.frames < 0) fuzz_fail("frames %d", o.frames);
    if (o.scale < 0 || o.scale > 64) fuzz_fail("scale %d", o.scale);
    if (o.fps < 0 || o.fps > 100000) fuzz_fail("fps %d", o.fps);
    if (o.terminal_graphics != "auto" && o.terminal_graphics != "kitty" && o.terminal_graphics != "sixel" &&
        o.terminal_graphics != "blocks")
        fuzz_fail("terminal graphics \"%s\"", o.terminal_graphics.c_str());
    if (!o.colors.empty() && o.colors != "truecolor" && o.colors != "256" && o.colors != "16" && o.colors != "8")
        fuzz_fail("colors \"%s\"", o.colors.c_str());
    for (size_t i = 0; i < o.keys.size(); ++i) {
        if (o.keys[i].frame < 1) fuzz_fail("key at frame %d", o.keys[i].frame);
        // Two keys may share a frame: frames 3, 3, 5 pass and 3, 2 fails. Captures below have no
        // such order to keep.
        if (i > 0 && o.keys[i].frame < o.keys[i - 1].frame) fuzz_fail("keys out of frame order");
    }
    for (const CaptureRequest& c : o.captures) {
        if (c.frame < 1) fuzz_fail("capture at frame %d", c.frame);
        if (c.path.empty()) fuzz_fail("capture without a file name");
    }
}

// Compares field by field, so a field added to Options goes unchecked until it is listed here. The
// list sizes are compared first, which lets the loops index b by a's count.
bool same_options(const Options& a, const Options& b) {
    if (a.host != b.host || a.frames != b.frames || a.trace_path != b.trace_path || a.scale != b.scale ||
        a.square_pixels != b.square_pixels || a.fullscreen != b.fullscreen || a.vsync != b.vsync ||
        a.fps != b.fps || a.window_id != b.window_id || a.terminal_graphics != b.terminal_graphics ||
        a.colors != b.colors || a.help != b.help || a.version != b.version || a.keys.size() != b.keys.size() ||
        a.captures.size() != b.captures.size())
        return false;
    for (size_t i = 0; i < a.keys.size(); ++i)
        if (a.keys[i].frame != b.keys[i].frame || a.keys[i].key.char_code != b.keys[i].key.char_code ||
            a.keys[i].key.scan_code != b.keys[i].key.scan_code)
            return false;
    for (size_t i = 0; i < a.captures.size(); ++i)
        if (a.captures[i].frame != b.captures[i].frame || a.captures[i].path != b.captures[i].path) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each argument in a block of its own, so that a read past one is caught.
    std::vector<std::string> args{"vespera2"};
    size_t start = 0;
    // Goes one step past the last byte so that the end of the input closes the final argument; i
    // == size is tested first, so data[size] is not read.
    for (size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == 0) {
            // An empty piece counts when a zero byte ends it, but not at the end of the input:
            // "a", 0, 0, "b" gives "a", "" and "b", while "a", 0 gives only "a".
            if (i > start || i < size) args.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
            start = i + 1;
        }
    // Filled only once args is complete, because growing args can move its strings and leave these
    // pointers dangling.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    // As in main, argv[argc] is null and argc does not count it.
    argv.push_back(nullptr);
    const int argc = int(args.size());

    Options first, second;
    std::string error, error_again;
    const bool ok = parse_options(argc, argv.data(), first, error);
    const bool ok_again = parse_options(argc, argv.data(), second, error_again);
    // Compared before the branch, so the checks below need to look at the first result only.
    if (ok != ok_again || error != error_again) fuzz_fail("two parses of the same arguments differ");
    if (!ok) {
        if (!fuzz_is_one_short_line(error)) fuzz_fail("reason not one short line: \"%s\"", error.c_str());
        return 0;
    }
    if (!error.empty()) fuzz_fail("accepted with an error \"%s\"", error.c_str());
    check_options(first);
    if (!same_options(first, second)) fuzz_fail("two parses of the same arguments give different options");
    return 0;
}
