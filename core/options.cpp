#include "options.h"

#include "pc_keys.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// User text in an error message, in quotes: control bytes shown as \xNN so
// that the message stays one line and sends the terminal no commands, and a
// long text cut short after about 48 characters shown (a key script can run
// to many kilobytes), not inside a UTF-8 character.
std::string quoted(std::string_view text) {
    constexpr size_t shown_max = 48;
    std::string s = "\"";
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const uint8_t c = uint8_t(text[i]);
        const bool inside_character = (c & 0xC0) == 0x80;
        if (s.size() > shown_max && (!inside_character || s.size() > shown_max + 4)) break;
        if (c < 32 || c == 127) {
            static const char hex[] = "0123456789abcdef";
            s += "\\x";
            s += hex[c >> 4];
            s += hex[c & 15];
        } else {
            s += char(c);
        }
    }
    if (i < text.size()) s += "...";
    return s + "\"";
}

bool parse_int(std::string_view text, long long low, long long high, long long& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

bool parse_key(std::string_view text, KeyPress& key) {
    if (text.size() == 1 && text[0] > ' ' && text[0] < 127) {
        key = KeyPress{uint8_t(text[0]), 0};
        return true;
    }
    if (pc_key_by_name(text, key)) return true;
    long long code;
    if (text.substr(0, 5) == "scan:" && parse_int(text.substr(5), 0, 255, code)) {
        key = KeyPress{0, uint8_t(code)};
        return true;
    }
    if (text.substr(0, 5) == "char:" && parse_int(text.substr(5), 1, 255, code)) {
        key = KeyPress{uint8_t(code), 0};
        return true;
    }
    return false;
}

}  // namespace

std::string quoted_text(std::string_view text) { return quoted(text); }

bool parse_key_script(std::string_view script, std::vector<ScriptedKey>& keys, std::string& error) {
    size_t p = 0;
    if (script.empty()) {
        error = "--keys: empty key script";
        return false;
    }
    while (p <= script.size()) {
        const size_t colon = script.find(':', p);
        long long frame;
        if (colon == std::string_view::npos || !parse_int(script.substr(p, colon - p), 1, INT32_MAX, frame)) {
            error = "--keys: expected FRAME:KEY with FRAME from 1, at " + quoted(script.substr(p));
            return false;
        }
        size_t end;
        if (colon + 1 < script.size() && script[colon + 1] == ',')
            end = colon + 2;  // "N:," is the comma key itself
        else
            end = std::min(script.find(',', colon + 1), script.size());
        const std::string_view name = script.substr(colon + 1, end - colon - 1);
        KeyPress key;
        if (!parse_key(name, key)) {
            error = "--keys: unknown key " + quoted(name) + " at frame " + std::to_string(frame);
            return false;
        }
        keys.push_back(ScriptedKey{int32_t(frame), key});
        if (end == script.size()) break;
        if (script[end] != ',' || end + 1 == script.size()) {
            error = "--keys: expected another FRAME:KEY after \",\"";
            return false;
        }
        p = end + 1;
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.frame < b.frame; });
    return true;
}

bool parse_options(int argc, const char* const* argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string_view value;
        const bool takes_value = arg == "--host" || arg == "--frames" || arg == "--keys" ||
                                 arg == "--capture" || arg == "--trace" || arg == "--scale" || arg == "--fps" ||
                                 arg == "--fire";
        if (takes_value) {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        long long n;
        if (arg == "--host") {
            if (value != "headless" && value != "terminal" && value != "window") {
                error = "--host: unknown host " + quoted(value) + " (headless, terminal or window)";
                return false;
            }
            o.host = value;
        } else if (arg == "--frames") {
            if (!parse_int(value, 1, INT32_MAX, n)) {
                error = "--frames: expected a whole number of frames from 1, got " + quoted(value);
                return false;
            }
            o.frames = int32_t(n);
        } else if (arg == "--keys") {
            if (!parse_key_script(value, o.keys, error)) return false;
        } else if (arg == "--capture") {
            const size_t colon = value.find(':');
            if (colon == std::string_view::npos || !parse_int(value.substr(0, colon), 1, INT32_MAX, n) ||
                colon + 1 == value.size()) {
                error = "--capture: expected FRAME:FILE.png, got " + quoted(value);
                return false;
            }
            o.captures.push_back(CaptureRequest{int32_t(n), std::string(value.substr(colon + 1))});
        } else if (arg == "--trace") {
            if (value.empty()) {
                error = "--trace: expected a file name";
                return false;
            }
            o.trace_path = value;
        } else if (arg == "--scale") {
            if (!parse_int(value, 1, 64, n)) {
                error = "--scale: expected a whole factor from 1 to 64, got " + quoted(value);
                return false;
            }
            o.scale = int(n);
        } else if (arg == "--fps") {
            if (!parse_int(value, 1, 100000, n)) {
                error = "--fps: expected frames per second from 1 to 100000, got " + quoted(value);
                return false;
            }
            o.fps = int(n);
        } else if (arg == "--fire") {
            if (value != "plain" && value != "portable" && value != "avx2") {
                error = "--fire: unknown path " + quoted(value) + " (plain, portable or avx2)";
                return false;
            }
            o.fire = value;
        } else if (arg == "--square-pixels") {
            o.square_pixels = true;
        } else if (arg == "--fullscreen") {
            o.fullscreen = true;
        } else if (arg == "--vsync") {
            o.vsync = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else {
            error = "unknown option " + quoted(arg) + " (try --help)";
            return false;
        }
    }
    return true;
}

std::string usage_text(const char* program) {
    std::string p = program;
    return "Usage: " + p + " [options]\n"
           "\n"
           "Options (none of them changes a frame or a random draw):\n"
           "  --host NAME          window, terminal or headless; by default the window when a\n"
           "                       display is available, else the terminal\n"
           "  --frames N           end after frame N, with the speed report\n"
           "  --keys SCRIPT        scripted keys: FRAME:KEY,... put into the keyboard buffer\n"
           "                       just before frame FRAME (1: waiting at start-up). KEY is a\n"
           "                       printable character, esc, enter, space, tab, backspace,\n"
           "                       f1..f12, up, down, left, right, home, end, pgup, pgdn, ins,\n"
           "                       del, scan:N (extended key, scan code N) or char:N (code N)\n"
           "  --capture N:FILE.png after frame N is shown, save the screen as an indexed PNG\n"
           "                       (repeatable)\n"
           "  --trace FILE         write \"FRAME CRC\" for every frame, CRC-32 of the frame image\n"
           "  --fps N              pace the loop to N frames per second\n"
           "  --fire PATH          the fire step's path: plain, portable or avx2 (default: the\n"
           "                       fastest this processor has; also VESPERA_FIRE); every path\n"
           "                       gives the same frames\n"
           "  --scale N            window: whole scale factor (default: largest that fits)\n"
           "  --square-pixels      window: square pixels instead of the 4:3 VGA shape\n"
           "  --fullscreen         window: fill the screen, with black borders\n"
           "  --vsync              window: wait for the display's vertical sync\n"
           "  --help, --version\n";
}
