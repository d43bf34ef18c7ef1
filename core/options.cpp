/*
 * Turns the command line into an Options and reads and writes the small text forms it uses: key
 * scripts, capture requests and X window ids. parse_options walks the arguments once, checks each
 * value as it is stored, and leaves checks between options to check_options at the end, since
 * options may come in any order. use_screensaver_window works on the result and so has to run
 * after it. Failures come back as false with one message in `error`, and Options may then be
 * partly filled. format_script_key and parse_key_script are two directions of the same key
 * notation, and capture_file_name relies on the pattern check in parse_capture.
 */
#include "options.h"

#include "pc_keys.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// User text in an error message, in quotes: control bytes shown as \xNN so
// that the message stays one line and sends the terminal no commands, and a
// long text cut short after about 48 characters shown (a key script can run
// to many kilobytes), not inside a UTF-8 character.
std::string quoted(std::string_view text) {
    // Compared with the size of s, which includes the opening quote: 48 plain characters make 49
    // bytes, so the 49th character of the text stops the loop. A text of exactly 48 is shown
    // whole, without dots.
    constexpr size_t shown_max = 48;
    std::string s = "\"";
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const uint8_t c = uint8_t(text[i]);
        const bool inside_character = (c & 0xC0) == 0x80;
        // Past the limit, continuation bytes (10xxxxxx) may still finish a character already
        // begun, which takes three at most. The second limit of four bytes ends a run of stray
        // continuation bytes that belongs to no character.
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
    // The loop stopped early exactly when i has not reached the end, so the dots appear just when
    // something was left out.
    if (i < text.size()) s += "...";
    return s + "\"";
}

// Takes the whole text or nothing: from_chars skips no blanks and accepts no plus sign, and ptr
// must reach the end, so "12x", " 12" and "+12" fail. A number too large for long long fails
// through ec. An out-of-range number is still stored in `value`, so callers use it after true
// only.
bool parse_int(std::string_view text, long long low, long long high, long long& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// Tries the single printable character first, then the key names, then the numeric forms. A lone
// "5" is therefore the key 5 and not a code. A raw space is not accepted as a character, because
// the test starts above ' '.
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
    // Starts at 1, unlike scan:, because a character code of 0 is what marks an extended key in
    // KeyPress.
    if (text.substr(0, 5) == "char:" && parse_int(text.substr(5), 1, 255, code)) {
        key = KeyPress{uint8_t(code), 0};
        return true;
    }
    return false;
}

// Compares without regard to case, but only `text` is lowered, so `tail` must be given in lower
// case. "SHOT.PNG" ends with ".png".
bool ends_with(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(uint8_t(text[text.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// The number fields of a capture pattern: "%d" or "%0Nd" / "%Nd" with a width
// N of 1 or 2 digits; "%%" is a percent sign. False for any other "%".
struct NumberField {
    // Half open: in "f%04d.png" the field has start 1 and end 5, the index just after the 'd'.
    size_t start = 0, end = 0;  // the field's bytes in the pattern
    bool zero_pad = false;
    // The least number of characters; 0 when the pattern gives none. A longer number is not cut.
    int width = 0;
};

// Counts the fields and leaves the last one found in `field`, which is untouched when there is
// none. The callers work with exactly one field, so the last is then also the only one. After
// false, `count` covers just the part read so far.
bool find_number_fields(std::string_view pattern, int& count, NumberField& field) {
    count = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        // Steps over both signs, so that the second one of "%%" is not taken for the start of a
        // field, as in "100%%d".
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        NumberField f;
        f.start = i++;
        // The first 0 is the padding flag and adds nothing to the width: "%04d" gives zero_pad and
        // width 4, "%4d" width 4 padded with spaces.
        if (i < pattern.size() && pattern[i] == '0') {
            f.zero_pad = true;
            ++i;
        }
        int digits = 0;
        // Reads up to three digits although two are allowed: the third is what tells the check
        // below that the width is too long, and stopping there keeps the width small however many
        // digits follow.
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && digits < 3) {
            f.width = f.width * 10 + (pattern[i++] - '0');
            ++digits;
        }
        if (digits > 2 || i >= pattern.size() || pattern[i] != 'd') return false;
        f.end = i + 1;
        field = f;
        ++count;
    }
    return true;
}

// Reads --keys @FILE: the file's text without its trailing line end and spaces.
bool read_key_file(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The leading :: keeps the call on the function above. For a std::string argument, lookup
        // would also search namespace std, where std::quoted can match it better than a conversion
        // to string_view.
        error = "--keys: cannot read " + ::quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    // The line end must go because the key parser would take it as part of the last key's name. A
    // space key is written by name, so trimming blanks loses no key.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return true;
}

bool parse_capture(std::string_view value, CaptureRequest& c, std::string& error) {
    // Splits at the first colon, so the file name may contain further ones.
    const size_t colon = value.find(':');
    const std::string_view where = colon == std::string_view::npos ? value : value.substr(0, colon);
    const std::string_view name = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    const std::string usage = "--capture: expected N:FILE.png, FROM-TO[/STEP]:NAME%04d.png or end:FILE.png, got ";
    if (colon == std::string_view::npos || name.empty()) {
        error = usage + quoted(value);
        return false;
    }
    // A name of four characters would be the bare ending ".png" with nothing before it.
    if (!ends_with(name, ".png") || name.size() == 4) {
        error = "--capture: the file name must end in .png, got " + quoted(name);
        return false;
    }
    c.path = name;
    long long n;
    if (where == "end") {
        // Frame 0 is no frame of a run, since numbered captures start at 1; check_options relies
        // on it to let an end capture pass whatever --frames says.
        c.at_end = true;
        c.frame = 0;
        return true;
    }
    const size_t dash = where.find('-');
    if (dash == std::string_view::npos) {
        if (!parse_int(where, 1, INT32_MAX, n)) {
            error = usage + quoted(value);
            return false;
        }
        // The name is kept as written here: a single capture has no number field, and a percent
        // sign in it stays as it is.
        c.frame = int32_t(n);
        return true;
    }
    // A range: FROM-TO or FROM-TO/STEP, and a pattern with one number field.
    const size_t slash = where.find('/', dash);
    // With no slash the count is npos, which takes the rest. For "10-50/5" the dash is at 2 and
    // the slash at 5, so two characters from 3 give "50", and the step is read from 6. A slash
    // before the dash ends up in the FROM text and fails as a number there.
    const std::string_view to_text = where.substr(dash + 1, slash == std::string_view::npos ? slash : slash - dash - 1);
    long long from, to, step = 1;
    if (!parse_int(where.substr(0, dash), 1, INT32_MAX, from) || !parse_int(to_text, 1, INT32_MAX, to) ||
        (slash != std::string_view::npos && !parse_int(where.substr(slash + 1), 1, INT32_MAX, step))) {
        error = "--capture: expected a range FROM-TO or FROM-TO/STEP of frames from 1, got " + quoted(where);
        return false;
    }
    // FROM equal to TO is accepted and still counts as a range, so its name needs a number field.
    if (to < from) {
        error = "--capture: the range " + quoted(where) + " runs backwards";
        return false;
    }
    int fields;
    NumberField field;
    if (!find_number_fields(name, fields, field) || fields != 1) {
        error = "--capture: a range needs a file name with exactly one number field such as %04d, got " +
                quoted(name);
        return false;
    }
    c.frame = int32_t(from);
    // Never 0 here, and that is what tells a range from a single frame in capture_file_name and
    // check_options.
    c.last_frame = int32_t(to);
    c.step = int32_t(step);
    return true;
}

// Checks that need every option: frames beyond --frames, record options
// without --record.
// An X window id as xscreensaver and xwininfo write it: 0x and hexadecimal
// digits, or decimal. Zero names no window.
bool parse_window_id(std::string_view text, uint32_t& id) {
    int base = 10;
    // from_chars does not understand a 0x prefix, so it is taken off and the base set to 16.
    // "0x1a00007" and "27262983" are the same window; "1a00007" without the prefix stops at the
    // letter and fails. A bare "0x" is too short for this branch and fails as decimal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // Tested after the prefix is gone, so that "0x-5" is refused just as "-5" is.
    if (text.empty() || text[0] == '+' || text[0] == '-') return false;
    unsigned long long value;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // The value is read in a wider type so that one above 32 bits is seen and refused rather than
    // cut. `id` is written on success only, which lets callers pass their option field directly.
    if (ec != std::errc() || ptr != end || value == 0 || value > UINT32_MAX) return false;
    id = uint32_t(value);
    return true;
}

// Takes `record_options` as a separate flag because the stored record numbers alone do not say
// whether the user gave them.
bool check_options(const Options& o, bool record_options, std::string& error) {
    if (o.window_id != 0 && !o.host.empty() && o.host != "window") {
        error = "--window-id draws in a window; it cannot go with --host " + o.host;
        return false;
    }
    for (const CaptureRequest& c : o.captures) {
        // For a range the TO frame is checked as written, whatever the step: 1-10/4 with --frames
        // 9 is refused. Frames of 0 means no limit.
        const int32_t last = c.last_frame ? c.last_frame : c.frame;
        if (o.frames > 0 && last > o.frames) {
            error = "--capture: frame " + std::to_string(last) + " is beyond --frames " + std::to_string(o.frames);
            return false;
        }
    }
    if (o.record_path.empty() && record_options) {
        error = "--record-from, --record-to and --record-every need --record FILE.gif";
        return false;
    }
    if (o.record_to != 0 && o.record_to < o.record_from) {
        error = "--record-to " + std::to_string(o.record_to) + " is before --record-from " +
                std::to_string(o.record_from);
        return false;
    }
    // A record_to of 0 means no end was given, so just the first recorded frame has to lie within
    // --frames. With --record-from 50 and --frames 40 nothing could be recorded, and the run is
    // refused up front.
    const int32_t record_last = o.record_to ? o.record_to : o.record_from;
    if (!o.record_path.empty() && o.frames > 0 && record_last > o.frames) {
        error = "--record: frame " + std::to_string(record_last) + " is beyond --frames " + std::to_string(o.frames);
        return false;
    }
    return true;
}

}  // namespace

std::string quoted_text(std::string_view text) { return quoted(text); }

// Expects a request that parse_capture accepted. For an end or single capture the path is returned
// unchanged, so "%%" becomes one sign in ranges only.
std::string capture_file_name(const CaptureRequest& c, int32_t frame) {
    if (c.at_end || c.last_frame == 0) return c.path;
    int fields;
    NumberField f;
    // The result is not tested because parse_capture already required a valid pattern with exactly
    // one field.
    find_number_fields(c.path, fields, f);
    std::string number = std::to_string(frame);
    // Pads on the left up to the width: frame 37 with %04d gives "0037", with %4d two spaces and
    // "37". Frame 12345 with %04d keeps its five digits.
    if (int(number.size()) < f.width) number.insert(0, size_t(f.width) - number.size(), f.zero_pad ? '0' : ' ');
    std::string name;
    for (size_t i = 0; i < c.path.size(); ++i) {
        if (i == f.start) {
            name += number;
            // One before the field's end, because the loop's own step moves on to the first byte
            // after it. "f%04d.png" at frame 37 thus becomes "f0037.png".
            i = f.end - 1;
        } else if (c.path[i] == '%' && i + 1 < c.path.size() && c.path[i + 1] == '%') {
            name += '%';
            ++i;
        } else {
            name += c.path[i];
        }
    }
    return name;
}

// Writes what parse_key reads. The caller supplies the buffer, which must hold the longest key
// name with its terminator; strcpy below does not check, and key_log_taken passes 16 bytes.
void format_script_key(KeyPress key, char* out) {
    const uint8_t c = key.char_code;
    // Space is left out on purpose: parse_key refuses a raw one, and it would be trimmed at the
    // end of a key file.
    if (c > ' ' && c < 127) {
        out[0] = char(c);
        out[1] = 0;
        return;
    }
    for (const PcKey& k : pc_keys) {
        // The table word holds the character code in its low byte and the scan code in its high
        // byte.
        KeyPress plain{uint8_t(k.word[pc_plain] & 0xFF), uint8_t(k.word[pc_plain] >> 8)};
        // With a character code the scan code is not compared, so a key read back may carry
        // another one; poll_key returns just the character for such a key, so the programs see no
        // difference. An extended key must match an entry that has no character either. Entries
        // without a name are skipped, as there would be nothing to write.
        if (k.name && (c != 0 ? plain.char_code == c : plain.char_code == 0 && plain.scan_code == key.scan_code)) {
            std::strcpy(out, k.name);
            return;
        }
    }
    // Keys without a name fall back to their number, such as "char:200". Even "char:255" takes 9
    // bytes with its terminator, within the limit of 13.
    std::snprintf(out, 13, c != 0 ? "char:%d" : "scan:%d", c != 0 ? c : key.scan_code);
}

// Appends to `keys`, so several --keys options add up; keys read before an error stay in the list.
// Comma and colon can both be keys: in "5:,,9::" the first comma after "5:" is the key, the second
// separates, and the last colon is the key of frame 9.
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
        // Without this case the search for a separator would find the key itself and leave an
        // empty name.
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
        // After a key there must be a comma with something behind it. This refuses a trailing
        // comma, and also "5:,9:a", where the comma was used up as the key and no separator
        // follows.
        if (script[end] != ',' || end + 1 == script.size()) {
            error = "--keys: expected another FRAME:KEY after \",\"";
            return false;
        }
        p = end + 1;
    }
    // Stable, so that keys of one frame stay in the order written, which is the order they are
    // typed in. The whole list is sorted again for each script, which merges the new keys with
    // earlier ones.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.frame < b.frame; });
    return true;
}

// Needs the list sorted by frame, as parse_key_script leaves it, because it counts neighbouring
// entries with equal frames.
std::vector<std::string> key_script_warnings(const std::vector<ScriptedKey>& keys) {
    std::vector<std::string> warnings;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i;
        while (j < keys.size() && keys[j].frame == keys[i].frame) ++j;  // the keys are in order of frame
        // Says "at least" because keys may still be waiting from earlier frames. With a buffer of
        // 64, a burst of 70 loses 6 when the buffer is empty and more when it is not.
        if (j - i > size_t(key_buffer_size))
            warnings.push_back("--keys: " + std::to_string(j - i) + " keys at frame " +
                               std::to_string(keys[i].frame) + ", but the keyboard buffer holds " +
                               std::to_string(key_buffer_size) + ": at least " +
                               std::to_string(j - i - key_buffer_size) + " of them are lost");
        i = j;
    }
    return warnings;
}

// When an option is repeated the last value wins, except that captures and keys accumulate. --help
// and --version only set a flag, so a bad option after them is still an error. A new option needs
// its branch here and its line in usage_text, and if it reads a value, a place in takes_value.
bool parse_options(int argc, const char* const* argv, Options& o, std::string& error) {
    bool record_options = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        // "--name=value" is "--name value".
        bool value_given = false;
        if (arg.substr(0, 2) == "--" && arg.find('=') != std::string_view::npos) {
            // Both cuts are at the first '=', so a value may contain more of them. The value is
            // taken first, since the next line shortens arg.
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            value_given = true;
        }
        // An option that reads a value but is not named here would get an empty one from "--name
        // value", and the value would then be read as an option of its own.
        const bool takes_value = arg == "--host" || arg == "--frames" || arg == "--keys" ||
                                 arg == "--capture" || arg == "--trace" || arg == "--scale" || arg == "--fps" ||
                                 arg == "--fire" || arg == "--record" || arg == "--record-from" || arg == "--record-to" ||
                                 arg == "--record-every" || arg == "--save-keys" || arg == "--window-id" ||
                                 arg == "--terminal-graphics" || arg == "--colors";
        if (takes_value && !value_given) {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, even if it starts with dashes.
            // The step of i keeps the loop from reading it again.
            value = argv[++i];
        } else if (value_given && (arg == "--square-pixels" || arg == "--fullscreen" || arg == "--vsync" ||
                                   arg == "--help" || arg == "--version")) {
            error = std::string(arg) + " takes no value";
            return false;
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
            if (value.substr(0, 1) == "@") {
                // A long script does not fit one argument (the kernel caps one at 128 KiB).
                std::string text;
                if (!read_key_file(std::string(value.substr(1)), text, error)) return false;
                // An empty file is allowed though an empty script on the command line is not: a
                // run without keys is saved as a bare line end, which the trimming leaves empty.
                if (!text.empty() && !parse_key_script(text, o.keys, error)) return false;
            } else if (!parse_key_script(value, o.keys, error)) {
                return false;
            }
        } else if (arg == "--capture") {
            CaptureRequest c;
            if (!parse_capture(value, c, error)) return false;
            o.captures.push_back(c);
        } else if (arg == "--record") {
            if (!ends_with(value, ".gif") || value.size() == 4) {
                error = "--record: the file name must end in .gif, got " + quoted(value);
                return false;
            }
            o.record_path = value;
        } else if (arg == "--record-from" || arg == "--record-to" || arg == "--record-every") {
            // The three options share one range; the conditional below picks the field that
            // receives the number.
            if (!parse_int(value, 1, INT32_MAX, n)) {
                error = std::string(arg) + ": expected a whole number from 1, got " + quoted(value);
                return false;
            }
            (arg == "--record-from" ? o.record_from : arg == "--record-to" ? o.record_to : o.record_every) =
                int32_t(n);
            // Whether --record is present can be judged only after the last argument, so this is
            // just noted for check_options.
            record_options = true;
        } else if (arg == "--save-keys") {
            if (value.empty()) {
                error = "--save-keys: expected a file name";
                return false;
            }
            o.save_keys_path = value;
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
        } else if (arg == "--window-id") {
            if (!parse_window_id(value, o.window_id)) {
                error = "--window-id: expected an X window id (decimal, or hexadecimal with 0x), got " +
                        quoted(value);
                return false;
            }
        } else if (arg == "--fire") {
            if (value != "plain" && value != "portable" && value != "avx2") {
                error = "--fire: unknown path " + quoted(value) + " (plain, portable or avx2)";
                return false;
            }
            o.fire = value;
        } else if (arg == "--terminal-graphics") {
            if (value != "auto" && value != "kitty" && value != "sixel" && value != "blocks") {
                error = "--terminal-graphics: expected auto, kitty, sixel or blocks, got " + quoted(value);
                return false;
            }
            o.terminal_graphics = value;
        } else if (arg == "--colors") {
            if (value != "truecolor" && value != "256" && value != "16" && value != "8") {
                error = "--colors: expected truecolor, 256, 16 or 8, got " + quoted(value);
                return false;
            }
            o.colors = value;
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
    return check_options(o, record_options, error);
}

// Call it after parse_options, because it fills in only what the user left open: an explicit
// --window-id wins over the variable, and an explicit other host makes the variable ignored, even
// a malformed one.
bool use_screensaver_window(Options& o, const char* xscreensaver_window, std::string& error) {
    // The parse comes last in the chain, so it runs only when the variable counts. Success stores
    // the id and makes the condition false; only a malformed id reaches the error.
    if (o.window_id == 0 && xscreensaver_window && *xscreensaver_window && (o.host.empty() || o.host == "window") &&
        !parse_window_id(xscreensaver_window, o.window_id)) {
        error = "XSCREENSAVER_WINDOW=" + quoted(xscreensaver_window) + ": expected an X window id";
        return false;
    }
    if (o.window_id == 0) return true;
    // Overwrites nothing that conflicts: the host is empty or already "window" here, since
    // check_options refused an id together with another host.
    o.host = "window";
    if (o.fps == 0) o.fps = 70;  // a screensaver is watched: the PC's pace
    return true;
}

namespace {

// What --help says a program is, and its keys.
struct ProgramHelp {
    const char* name;
    // This text and the key list are pasted into the help as they are, so each has to bring its
    // own indentation and final line end.
    const char* about;
    const char* keys;
};

constexpr ProgramHelp program_help[] = {
    {"vespera4",
     "the fireworks fire demo: every key launches a rocket from the ground or a\n"
     "bomb from above; each bursts into ten sparks, and where they land the ground\n"
     "catches fire. Without keys it launches one now and then.\n",
     "  Esc                  end the demo and print its speed\n"
     "  any other key        launch a ball\n"},
    {"vespera3",
     "the banner fire demo: a fire seeded in a comb of columns, three balls\n"
     "circling through it and the text \"-Emberglow-\" bouncing across the screen.\n",
     "  any key              end the demo and print its speed\n"},
    {"vespera2",
     "the drift fire demo: a fire over the whole width whose seed row wanders to\n"
     "the left, with three balls circling through it.\n",
     "  any key              end the demo and print its speed\n"},
};

}  // namespace

std::string usage_text(const char* program) {
    const std::string p = program;
    // An unknown program name gets the first entry's description, while the name itself is still
    // printed as given.
    const ProgramHelp* help = &program_help[0];
    for (const ProgramHelp& h : program_help)
        if (p == h.name) help = &h;
    // The pieces are joined and not formatted, so the percent signs of the examples stand as they
    // should appear. Each sum has to have the std::string p on its left, because two plain
    // character pointers cannot be added.
    return p + ": " + help->about +
           "It runs as fast as the machine allows (--fps 70 gives the pace of the PCs it\n"
           "was written for) and on exit prints the frames per second it achieved.\n"
           "\n"
           "Usage: " + p + " [options]\n"
           "\n"
           "Keys:\n" + help->keys +
           "  Pause                window: stop the picture until the next key\n"
           "Closing the window, or Ctrl+C, ends the demo as its exit key does.\n"
           "\n"
           "Options (none of them changes a frame or a random draw; --name=value is\n"
           "the same as --name value):\n"
           "  --host NAME          window, terminal or headless; by default the window when a\n"
           "                       display is available, else the terminal\n"
           "  --frames N           end after frame N, with the speed report\n"
           "  --keys SCRIPT        scripted keys: FRAME:KEY,... put into the keyboard buffer\n"
           "                       just before frame FRAME (1: waiting at start-up). KEY is a\n"
           "                       printable character, esc, enter, space, tab, backspace,\n"
           "                       f1..f12, up, down, left, right, home, end, pgup, pgdn, ins,\n"
           "                       del, scan:N (extended key, scan code N) or char:N (code N)\n"
           "  --keys @FILE         the key script in a file (as --save-keys writes it)\n"
           "  --capture N:FILE.png after frame N is shown, save the screen as an indexed PNG\n"
           "                       (repeatable)\n"
           "  --capture FROM-TO[/STEP]:NAME%04d.png\n"
           "                       every (STEP-th) frame from FROM to TO; %04d is the frame\n"
           "  --capture end:FILE.png  the screen as the run ends, before the report\n"
           "  --record FILE.gif    the run as an animated GIF, at the --fps pace (else 70)\n"
           "  --record-from N, --record-to M, --record-every K\n"
           "                       record frames N to M (default: all), every K-th\n"
           "  --save-keys FILE     write the keys typed, as a key script that --keys @FILE\n"
           "                       replays exactly\n"
           "  --trace FILE         write \"FRAME CRC\" for every frame, CRC-32 of the frame image\n"
           "                       (FILE \"-\": standard output)\n"
           "  --fps N              pace the loop to N frames per second\n"
           "  --fire PATH          the fire step's path: plain, portable or avx2 (default: the\n"
           "                       fastest this processor has; also VESPERA_FIRE); every path\n"
           "                       gives the same frames\n"
           "  --terminal-graphics MODE\n"
           "                       terminal: auto (ask the terminal), kitty, sixel or blocks\n"
           "                       (coloured half blocks, two pixels to a cell)\n"
           "  --colors DEPTH       terminal: truecolor, 256, 16 or 8 colours for the half\n"
           "                       blocks and margins (default: from COLORTERM, TERM, terminfo)\n"
           "  --scale N            window: whole scale factor (default: largest that fits)\n"
           "  --square-pixels      window: square pixels instead of the 4:3 VGA shape\n"
           "  --fullscreen         window: fill the screen, with black borders\n"
           "  --vsync              window: wait for the display's vertical sync\n"
           "  --window-id ID       draw into the existing X window ID (also XSCREENSAVER_WINDOW)\n"
           "                       at 70 frames per second unless --fps says otherwise, until\n"
           "                       that window goes away; for screensavers\n"
           "  --help, --version\n"
           "\n"
           "Exit status:\n"
           "  0  the demo ended and printed its speed\n"
           "  1  it ended with an error report, e.g. \"Illegal function call\" when nothing\n"
           "     can show the screen, or before a capture or recording it was asked for\n"
           "  2  bad input: an unknown or malformed option, key script or output file\n"
           "\n"
           "Examples:\n"
           "  " + p + " --fps 70                        in a window, at the PC's pace\n"
           "  " + p + " --host headless --frames 20000  no screen: just the speed\n";
}
