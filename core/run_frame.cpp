#include "run_frame.h"

#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "fire.h"
#include "frame_image.h"
#include "host/hosts.h"
#include "palette.h"

static void close_outputs(RunFrame& rf) {
    finish_output(rf.trace);
    for (OutputFile& c : rf.captures) discard_output(c);  // frames never reached
}

// --- The frame bookkeeping -------------------------------------------------

static void take_start_time(Machine& m, RunFrame& rf) {
    rf.start_seconds = timer_seconds(m);
    rf.pace_start_ns = console_monotonic_ns(*m.console);
}

// Scripted keys due at this frame enter the keyboard buffer.
static void begin_frame(Machine& m, RunFrame& rf) {
    const std::vector<ScriptedKey>& keys = rf.options->keys;
    const int32_t frame = rf.frame_count + 1;
    while (rf.next_scripted_key < keys.size() && keys[rf.next_scripted_key].frame <= frame)
        key_buffer_push(m, keys[rf.next_scripted_key++].key);
}

uint32_t frame_crc(const FrameImage& image) {
    return uint32_t(crc32(crc32(0, nullptr, 0), image.bytes, frame_image_size));
}

// After the frame is shown: count it, write its trace line and captures, pace
// it when asked to. True when --frames says this was the last frame.
static bool count_frame(Machine& m, RunFrame& rf, const FrameImage& image) {
    ++rf.frame_count;
    const Options& o = *rf.options;
    if (rf.trace.file) std::fprintf(rf.trace.file, "%d %08x\n", rf.frame_count, frame_crc(image));
    for (size_t i = 0; i < o.captures.size(); ++i) {
        if (o.captures[i].frame != rf.frame_count || !rf.captures[i].file) continue;
        if (!write_screen_png(m, rf.captures[i].file)) {
            discard_output(rf.captures[i]);
            std::fprintf(stderr, "cannot write \"%s\"\n", o.captures[i].path.c_str());
        } else {
            finish_output(rf.captures[i]);
        }
    }
    if (o.fps > 0) {
        const int64_t due = rf.pace_start_ns + int64_t(rf.frame_count) * 1000000000 / o.fps;
        const int64_t wait = due - console_monotonic_ns(*m.console);
        if (wait > 0) console_sleep_ns(*m.console, wait);
    }
    return o.frames > 0 && rf.frame_count >= o.frames;
}

// After the loop: elapsed time, text mode, frames per second. The run is
// over with it: the console keeps the report, exit status 0.
static void speed_report(Machine& m, RunFrame& rf) {
    if (rf.trace.file) std::fprintf(rf.trace.file, "END frames=%d\n", rf.frame_count);
    close_outputs(rf);
    rf.elapsed_seconds = double(timer_seconds(m)) - rf.start_seconds;
    // The clock restarts at midnight; a run across it would come out negative.
    if (rf.elapsed_seconds < 0) rf.elapsed_seconds += 86400;
    enter_text_mode(m);
    if (rf.elapsed_seconds == 0) fatal_error("Division by zero");
    print_number(m, double(rf.frame_count) / rf.elapsed_seconds);
}

// --- Screen capture --------------------------------------------------------

bool write_screen_png(const Machine& m, FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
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

// --- Running a program -----------------------------------------------------

// A failure anywhere in the start-up, a frame or the report: the report and
// the end of the run. Output files not yet complete are removed.
static void end_by_fault(Run& run, const Fault& fault) {
    close_outputs(run.frame);
    run.status = report_fatal(*run.machine, fault);
    run.over = true;
}

static void free_state(unsigned char* state) { ::operator delete(state, std::align_val_t(demo_state_alignment)); }

bool run_begin(Run& run, const Demo& demo, const Options& options, Host& host, const Console& console) {
    run.demo = &demo;
    run.host = &host;
    RunFrame& rf = run.frame;
    rf.options = &options;
    std::string error;
    bool ok = true;
    if (!options.trace_path.empty()) {
        ok = open_output(rf.trace, options.trace_path, 0, error);
        if (ok) std::setvbuf(rf.trace.file, rf.trace_buffer, _IOFBF, sizeof rf.trace_buffer);
    }
    rf.captures.resize(options.captures.size());
    for (size_t i = 0; ok && i < options.captures.size(); ++i)
        ok = open_output(rf.captures[i], options.captures[i].path, int(i) + 1, error);
    if (!ok) {
        discard_output(rf.trace);
        for (OutputFile& c : rf.captures) discard_output(c);
        std::fprintf(stderr, "%s: %s\n", demo.name, error.c_str());
        run.status = 2;
        run.over = true;
        return false;
    }

    run.machine.reset(new Machine);
    machine_init(*run.machine, demo.name, demo.data_list, &host, &console);
    if (!options.fire.empty()) fire_path_from_name(options.fire.c_str(), run.machine->fire_path);
    use_fire_path(run.machine->fire_path);
    try {
        run.image = create_frame_image();
        // The demo's state is plain data, zero before its start-up.
        void* state = ::operator new(demo.state_size, std::align_val_t(demo_state_alignment));
        std::memset(state, 0, demo.state_size);
        run.state = {static_cast<unsigned char*>(state), free_state};
        demo.start(*run.machine, *run.image, run.state.get());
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
        show_frame_image(m, *run.image, demo.show_x, demo.show_y);
        const bool last = count_frame(m, rf, *run.image);
        if (demo.any_key_ends) exit_key = !key_is_empty(poll_key(m));
        if (!exit_key && !last) return true;
        speed_report(m, rf);
        run.status = 0;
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
    Run run;
    if (run_begin(run, demo, options, host, console))
        while (run_step(run)) {
        }
    return run_end(run);
}

int run_program(const Demo& demo, const Options& options, Host& host) {
    const Console console;
    return run_program(demo, options, host, console);
}

int program_main(const Demo& demo, int argc, char** argv) {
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
    if (options.version) {
        std::printf("%s %s\n", demo.name, VESPERA_VERSION);
        return 0;
    }
    std::unique_ptr<Host> host = make_host(options, demo.name);
    const int status = run_program(demo, options, *host);
    std::fflush(stdout);
    return status;
}
