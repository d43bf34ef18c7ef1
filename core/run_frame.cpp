#include "run_frame.h"

#include <png.h>
#include <zlib.h>

#include <ctime>
#include <unistd.h>

#include "frame_image.h"
#include "output_file.h"
#include "host.h"
#include "host/hosts.h"

static void close_outputs(RunFrame& rf) {
    finish_output(rf.trace);
    for (OutputFile& c : rf.captures) discard_output(c);  // frames never reached
}

// --- The frame bookkeeping -------------------------------------------------

static int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void take_start_time(Machine& m, RunFrame& rf) {
    rf.start_seconds = timer_seconds(m);
    rf.pace_start_ns = monotonic_ns();
}

void begin_frame(Machine& m, RunFrame& rf) {
    const std::vector<ScriptedKey>& keys = rf.options->keys;
    const int32_t frame = rf.frame_count + 1;
    while (rf.next_scripted_key < keys.size() && keys[rf.next_scripted_key].frame <= frame)
        key_buffer_push(m, keys[rf.next_scripted_key++].key);
}

uint32_t frame_crc(const FrameImage& image) {
    return uint32_t(crc32(crc32(0, nullptr, 0), image.bytes, frame_image_size));
}

bool count_frame(Machine& m, RunFrame& rf, const FrameImage& image) {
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
        const int64_t wait = due - monotonic_ns();
        if (wait > 0) {
            timespec ts{time_t(wait / 1000000000), long(wait % 1000000000)};
            nanosleep(&ts, nullptr);
        }
    }
    return o.frames > 0 && rf.frame_count >= o.frames;
}

void speed_report(Machine& m, RunFrame& rf) {
    if (rf.trace.file) std::fprintf(rf.trace.file, "END frames=%d\n", rf.frame_count);
    close_outputs(rf);
    rf.elapsed_seconds = double(timer_seconds(m)) - rf.start_seconds;
    // The clock restarts at midnight; a run across it would come out negative.
    if (rf.elapsed_seconds < 0) rf.elapsed_seconds += 86400;
    enter_text_mode(m);
    if (rf.elapsed_seconds == 0) fatal_error("Division by zero");
    print_number(m, double(rf.frame_count) / rf.elapsed_seconds);
    end_program(m);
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
        // 6-bit DAC components widened to 8 bits so that 63 becomes 255.
        const uint8_t* c = m.dac.rgb[i];
        palette[i] = png_color{uint8_t(c[0] << 2 | c[0] >> 4), uint8_t(c[1] << 2 | c[1] >> 4),
                               uint8_t(c[2] << 2 | c[2] >> 4)};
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

int run_program(const ProgramInfo& program, const Options& options, Host& host) {
    RunFrame rf;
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
        std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
        return 2;
    }

    std::unique_ptr<Machine> m(new Machine);
    machine_init(*m, program.name, program.data_list, &host);
    int status;
    try {
        program.run(*m, rf);
        status = 0;  // a run always ends by end_program or fatal_error
    } catch (const ProgramEnd& end) {
        status = end.status;
    } catch (const Fault& fault) {
        close_outputs(rf);
        // A failure is reported as one; exit status 0 would say it went well.
        status = report_fatal(*m, fault);
    }
    host.shut_down();
    return status;
}

int program_main(const ProgramInfo& program, int argc, char** argv) {
    Options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage_text(program.name).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", program.name, VESPERA_VERSION);
        return 0;
    }
    std::unique_ptr<Host> host = make_host(options, program.name);
    const int status = run_program(program, options, *host);
    std::fflush(stdout);
    return status;
}
