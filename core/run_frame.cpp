#include "run_frame.h"

#ifdef VESPERA_LIBPNG
#include <png.h>
#include <zlib.h>
#endif

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "crc32.h"
#include "fire.h"
#include "frame_image.h"
#include "host/hosts.h"
#include "palette.h"

// The trace or the report could not be written: named on stderr, and the
// run ends with the report and exit status 1 (what is still to come would
// be lost too).
static void output_failure(RunFrame& rf, const char* program, const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    rf.output_failed = true;
}

// A file that could not be completed is named with the reason; the run goes
// on (the other files may still be written) and the exit status says it.
static void finish_or_name(Machine& m, RunFrame& rf, OutputFile& out) {
    std::string error;
    if (finish_output(out, error)) return;
    std::fprintf(stderr, "%s: %s\n", m.module_name, error.c_str());
    rf.output_missing = true;
}

static void save_capture(Machine& m, RunFrame& rf, size_t i) {
    const CaptureRequest& c = rf.options->captures[i];
    if (!write_screen_png(m, rf.captures[i].file)) {
        const std::string error = output_error(rf.captures[i], errno);
        discard_output(rf.captures[i]);
        std::fprintf(stderr, "%s: %s\n", m.module_name, error.c_str());
        rf.output_missing = true;
    } else {
        finish_or_name(m, rf, rf.captures[i]);
    }
    // The next frame of a range gets its file now; the first was opened
    // before the run started, so the folder is known to take it.
    const int64_t next = c.last_frame && !c.at_end ? int64_t(rf.capture_next[i]) + c.step : 0;
    rf.capture_next[i] = 0;
    if (next == 0 || next > c.last_frame) return;  // done
    std::string error;
    if (!open_output(rf.captures[i], capture_file_name(c, int32_t(next)), error)) {
        std::fprintf(stderr, "%s: %s\n", m.module_name, error.c_str());
        rf.output_missing = true;
        return;
    }
    rf.capture_next[i] = int32_t(next);
}

// The end of the run, by the report or by a failure: outputs complete are
// put in place; those whose frame never came are named and removed.
static void close_outputs(Machine& m, RunFrame& rf) {
    const Options& o = *rf.options;
    std::string error;
    if (!finish_output(rf.trace, error)) output_failure(rf, m.module_name, error);
    for (size_t i = 0; i < o.captures.size(); ++i) {
        if (!rf.captures[i].file) continue;
        discard_output(rf.captures[i]);
        const std::string what = o.captures[i].at_end ? "the end" : "frame " + std::to_string(rf.capture_next[i]);
        std::fprintf(stderr, "%s: capture \"%s\" not made: the run ended after frame %d, before %s\n",
                     m.module_name, rf.captures[i].path.c_str(), rf.frame_count, what.c_str());
        rf.output_missing = true;
    }
    if (rf.record) {
        const int32_t last = o.record_to && o.record_to < rf.frame_count ? o.record_to : rf.frame_count;
        const bool any = rf.record->frames_held > 0;
        std::string record_error;
        if (!gif_record_finish(*rf.record, last, record_error)) {
            rf.output_missing = true;
            if (any)
                std::fprintf(stderr, "%s: %s\n", m.module_name, record_error.c_str());
            else
                std::fprintf(stderr, "%s: recording \"%s\" not made: the run ended after frame %d, before frame %d\n",
                             m.module_name, o.record_path.c_str(), rf.frame_count, o.record_from);
        } else if (o.record_to > rf.frame_count) {
            std::fprintf(stderr, "%s: recording \"%s\" ends at frame %d: the run ended before frame %d\n",
                         m.module_name, o.record_path.c_str(), rf.frame_count, o.record_to);
            rf.output_missing = true;
        }
        rf.record.reset();
    }
    if (m.key_log) {
        key_log_finish(rf.key_log, m.keyboard);
        m.key_log = nullptr;
        finish_or_name(m, rf, rf.saved_keys);
    }
}

// --- The frame bookkeeping -------------------------------------------------

static void take_start_time(Machine& m, RunFrame& rf) {
    rf.start_seconds = timer_seconds(m);
    rf.pace = Pace{console_monotonic_ns(*m.console), 0};
}

int64_t pace_delay_ns(Pace& pace, int32_t frame_count, int fps, int64_t now_ns) {
    const int64_t period = 1000000000 / fps;
    const int64_t due = pace.start_ns + (int64_t(frame_count) - pace.start_frame) * 1000000000 / fps;
    if (now_ns - due > period) {
        // More than a frame late (the program was stopped, or the machine
        // is slower than asked for): the pace starts again from now.
        pace = Pace{now_ns, frame_count};
        return 0;
    }
    return due > now_ns ? due - now_ns : 0;
}

// Scripted keys due at this frame enter the keyboard buffer.
static void begin_frame(Machine& m, RunFrame& rf) {
    const std::vector<ScriptedKey>& keys = rf.options->keys;
    const int64_t frame = int64_t(rf.frame_count) + 1;  // no overflow before the count's own
    rf.key_log.frame = int32_t(frame);
    while (rf.next_scripted_key < keys.size() && keys[rf.next_scripted_key].frame <= frame)
        key_buffer_push(m, keys[rf.next_scripted_key++].key);
}

uint32_t frame_crc(const FrameImage& image) { return crc32_update(0, image.bytes, frame_image_size); }

// The trace line of a frame, "N CCCCCCCC\n": the frame count (at least 1)
// and the CRC in eight lower-case hex digits, as "%d %08x\n" gives them, made
// by hand because printf's parsing of its format costs more than the line's
// writing. False when the write failed (errno says why).
static bool write_trace_line(FILE* file, int32_t frame, uint32_t crc) {
    char line[24];
    char* const end = line + sizeof line;
    char* p = end;
    *--p = '\n';
    for (int digit = 0; digit < 8; ++digit, crc >>= 4) *--p = "0123456789abcdef"[crc & 15];
    *--p = ' ';
    for (uint32_t n = uint32_t(frame); n > 0; n /= 10) *--p = char('0' + n % 10);
    const size_t length = size_t(end - p);
    return std::fwrite(p, 1, length, file) == length;
}

// After the frame is shown: count it, write its trace line and captures, pace
// it when asked to. `image_crc` is the image's frame_crc, taken as it was
// shown (with a trace only). True when --frames says this was the last frame.
static bool count_frame(Machine& m, RunFrame& rf, uint32_t image_crc) {
    // The count is a signed 32-bit variable: one past its largest value is
    // an Overflow, as any sum too large for its variable is.
    if (rf.frame_count == INT32_MAX) fatal_error("Overflow");
    ++rf.frame_count;
    const Options& o = *rf.options;
    if (rf.trace.file && !write_trace_line(rf.trace.file, rf.frame_count, image_crc)) {
        output_failure(rf, m.module_name, output_error(rf.trace, errno));
        discard_output(rf.trace);
    }
    for (size_t i = 0; i < o.captures.size(); ++i)
        if (rf.capture_next[i] == rf.frame_count && rf.captures[i].file) save_capture(m, rf, i);
    if (rf.record && rf.frame_count >= o.record_from && (o.record_to == 0 || rf.frame_count <= o.record_to) &&
        (rf.frame_count - o.record_from) % o.record_every == 0)
        gif_record_frame(*rf.record, m, rf.frame_count);
    if (o.fps > 0) {
        const int64_t wait = pace_delay_ns(rf.pace, rf.frame_count, o.fps, console_monotonic_ns(*m.console));
        if (wait > 0) console_sleep_ns(*m.console, wait);
    }
    return rf.output_failed || (o.frames > 0 && rf.frame_count >= o.frames);
}

// After the loop: elapsed time, text mode, frames per second. The run is
// over with it: the console keeps the report, exit status 0.
static void speed_report(Machine& m, RunFrame& rf) {
    if (rf.trace.file) std::fprintf(rf.trace.file, "END frames=%d\n", rf.frame_count);
    // The screen as the run ends, before the text screen replaces it.
    for (size_t i = 0; i < rf.options->captures.size(); ++i)
        if (rf.options->captures[i].at_end && rf.captures[i].file) save_capture(m, rf, i);
    close_outputs(m, rf);
    rf.elapsed_seconds = double(timer_seconds(m)) - rf.start_seconds;
    // The clock restarts at midnight; a run across it would come out negative.
    if (rf.elapsed_seconds < 0) rf.elapsed_seconds += 86400;
    enter_text_mode(m);
    if (rf.elapsed_seconds == 0) fatal_error("Division by zero");
    errno = 0;
    print_number(m, double(rf.frame_count) / rf.elapsed_seconds);
    // A report that cannot be written (a full disk, a closed pipe or a
    // closed standard output) is a failure too.
    if (!m.console->text_sink && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        output_failure(rf, m.module_name, std::string("cannot write the report: ") + std::strerror(errno ? errno : EIO));
}

// --- Screen capture --------------------------------------------------------

#ifdef VESPERA_LIBPNG  // else screen_png_stored.cpp
// libpng's failures (a write that failed): the errno of the failed write is
// kept for the caller's message, and libpng prints nothing itself.
struct PngFailure {
    int error_number;
};

static void on_png_error(png_structp png, png_const_charp) {
    PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->error_number = errno ? errno : EIO;
    png_longjmp(png, 1);
}

static void on_png_warning(png_structp, png_const_charp) {}

bool write_screen_png(const Machine& m, FILE* file) {
    PngFailure failure{0};
    errno = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        errno = failure.error_number ? failure.error_number : ENOMEM;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = m.dac.rgb[i];
        palette[i] = png_color{widen_dac_component(c[0]), widen_dac_component(c[1]), widen_dac_component(c[2])};
    }
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (int y = 0; y < screen_height; ++y)
        png_write_row(png, const_cast<png_bytep>(m.screen + screen_width * y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
#endif

// --- Running a program -----------------------------------------------------

// A failure anywhere in the start-up, a frame or the report: the report and
// the end of the run. Output files not yet complete are removed.
static void end_by_fault(Run& run, const Fault& fault) {
    close_outputs(*run.machine, run.frame);
    run.status = report_fatal(*run.machine, fault);
    run.over = true;
}

static void free_state(unsigned char* state) { ::operator delete(state, std::align_val_t(demo_state_alignment)); }

bool run_begin(Run& run, const Demo& demo, const Options& options, Host& host, const Console& console) {
    run.demo = &demo;
    run.host = &host;
    RunFrame& rf = run.frame;
    rf.options = &options;
    for (const std::string& warning : key_script_warnings(options.keys))
        std::fprintf(stderr, "%s: %s\n", demo.name, warning.c_str());
    std::string error;
    bool ok = true;
    if (!options.trace_path.empty()) {
        ok = open_output(rf.trace, options.trace_path, error);
        if (ok) std::setvbuf(rf.trace.file, rf.trace_buffer, _IOFBF, sizeof rf.trace_buffer);
    }
    rf.captures.resize(options.captures.size());
    rf.capture_next.assign(options.captures.size(), 0);
    for (size_t i = 0; ok && i < options.captures.size(); ++i) {
        const CaptureRequest& c = options.captures[i];
        ok = open_output(rf.captures[i], capture_file_name(c, c.frame), error);
        rf.capture_next[i] = c.at_end ? 0 : c.frame;
    }
    if (ok && !options.record_path.empty()) {
        rf.record.reset(new GifRecording);
        ok = gif_record_open(*rf.record, options.record_path.c_str(), options.fps, error);
    }
    if (ok && !options.save_keys_path.empty()) {
        ok = open_output(rf.saved_keys, options.save_keys_path, error);
        if (ok) std::setvbuf(rf.saved_keys.file, rf.saved_keys_buffer, _IOFBF, sizeof rf.saved_keys_buffer);
        rf.key_log.file = rf.saved_keys.file;
    }
    if (!ok) {
        discard_output(rf.trace);
        for (OutputFile& c : rf.captures) discard_output(c);
        if (rf.record) gif_record_discard(*rf.record);
        discard_output(rf.saved_keys);
        std::fprintf(stderr, "%s: %s\n", demo.name, error.c_str());
        run.status = 2;
        run.over = true;
        return false;
    }

    run.machine.reset(new Machine);
    machine_init(*run.machine, demo.name, demo.data_list, &host, &console);
    if (!options.fire.empty()) fire_path_from_name(options.fire.c_str(), run.machine->fire_path);
    if (rf.key_log.file) run.machine->key_log = &rf.key_log;
    try {
        run.image = create_frame_image();
        // The demo's state is plain data, zero before its start-up.
        void* state = ::operator new(demo.state_size, std::align_val_t(demo_state_alignment));
        std::memset(state, 0, demo.state_size);
        run.state = {static_cast<unsigned char*>(state), free_state};
        demo.start(*run.machine, *run.image, run.state.get());
        if (rf.record) gif_record_start(*rf.record, *run.machine);
        take_start_time(*run.machine, rf);
    } catch (const Fault& fault) {
        end_by_fault(run, fault);
        return false;
    }
    return true;
}

bool run_step(Run& run) {
    if (run.over) return false;
    Machine& m = *run.machine;
    RunFrame& rf = run.frame;
    const Demo& demo = *run.demo;
    try {
        begin_frame(m, rf);
        bool exit_key = demo.frame(m, *run.image, run.state.get());
        // The trace's CRC is taken as the image is copied to the screen; the
        // image is not touched again before the frame is counted.
        uint32_t image_crc = 0;
        show_frame_image(m, *run.image, demo.show_x, demo.show_y, rf.trace.file ? &image_crc : nullptr);
        const bool last = count_frame(m, rf, image_crc);
        if (demo.any_key_ends) exit_key = !key_is_empty(poll_key(m));
        if (!exit_key && !last) return true;
        speed_report(m, rf);
        run.status = rf.output_missing || rf.output_failed ? 1 : 0;
    } catch (const Fault& fault) {
        end_by_fault(run, fault);
    }
    run.over = true;
    return false;
}

int run_end(Run& run) {
    if (run.machine) close_host(*run.machine);
    return run.status;
}

int run_program(const Demo& demo, const Options& options, Host& host, const Console& console) {
    return host.run([&] {
        Run run;
        if (run_begin(run, demo, options, host, console))
            while (run_step(run)) {
            }
        return run_end(run);
    });
}

int run_program(const Demo& demo, const Options& options, Host& host) {
    const Console console;
    return run_program(demo, options, host, console);
}

int program_main(const Demo& demo, int argc, char** argv) {
    reserve_standard_descriptors();
    // A write to a closed pipe or past the file size limit fails and is
    // named like any failed output, instead of ending the program unheard.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    Options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\n", demo.name, error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage_text(demo.name).c_str(), stdout);
        return 0;
    }
    // The fire path, from the command line or else the environment, chosen
    // here once: a bad value is refused like any other bad input.
    const char* fire_env = std::getenv("VESPERA_FIRE");
    if (options.fire.empty() && fire_env && *fire_env) {
        FirePath path;
        if (!fire_path_from_name(fire_env, path)) {
            std::fprintf(stderr, "%s: VESPERA_FIRE=%s: expected plain, portable or avx2\n", demo.name,
                         quoted_text(fire_env).c_str());
            return 2;
        }
        options.fire = fire_env;
    }
    if (!options.fire.empty()) {
        FirePath path;
        fire_path_from_name(options.fire.c_str(), path);
        if (!fire_path_available(path)) {
            std::fprintf(stderr, "%s: the fire path %s needs a processor with it; this one has not\n", demo.name,
                         options.fire.c_str());
            return 2;
        }
    }
    if (!use_screensaver_window(options, std::getenv("XSCREENSAVER_WINDOW"), error)) {
        std::fprintf(stderr, "%s: %s\n", demo.name, error.c_str());
        return 2;
    }
    if (options.version) {
        std::printf("%s %s\nreals: %s\n", demo.name, VESPERA_VERSION, real_type_name);
        return 0;
    }
    std::unique_ptr<Host> host = make_host(options, demo.name);
    const int status = run_program(demo, options, *host);
    std::fflush(stdout);
    return status;
}
