// The emulated machine's services. See machine.h.
#include "machine.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sys/stat.h>

#include "crc32.h"
#include "fire.h"
#include "frame_image.h"
#include "host.h"
#include "key_log.h"
#include "palette.h"

void machine_init(Machine& m, const char* module_name, const char* data_list, Host* host,
                  const Console* console) {
    std::memset(&m, 0, sizeof m);
    m.module_name = module_name;
    m.host = host;
    m.console = console;
    m.fire_path = fastest_fire_path();
    m.random_state = 327680;
    m.data_list = data_list;
}

// --- Screen ---------------------------------------------------------------

void enter_graphics_mode(Machine& m) {
    if (!m.host_open && !m.host->open(m)) fatal_error("Illegal function call");
    m.host_open = true;
    std::memset(m.screen, 0, sizeof m.screen);
    std::memcpy(m.dac.rgb, default_vga_palette, sizeof m.dac.rgb);
    m.dac.write_index = m.dac.write_component = 0;
    m.dac.read_index = m.dac.read_component = 0;
    m.grid_column = m.grid_row = 0;
    m.graphics_mode = true;
    m.host->present(m, true);
}

void enter_text_mode(Machine& m) {
    close_host(m);
    m.graphics_mode = false;
}

void show_frame_image(Machine& m, const FrameImage& image, int16_t x, int16_t y, uint32_t* image_crc) {
    const int w = frame_width_bits(image) / 8;
    const int h = frame_row_count(image);
    if (!m.graphics_mode || x < 0 || y < 0 || x + w > screen_width || y + h > screen_height)
        fatal_error("Illegal function call");
    const uint8_t* source = image.bytes + 4;
    const size_t shown = size_t(w) * h;
    uint8_t* target = m.screen + screen_width * y + x;
    // With a CRC asked for, it runs over the image in order: the header, then
    // the rest, whose shown rows are copied in the same pass when they are
    // whole rows (one straight run of bytes on the screen too).
    const uint32_t header_crc = image_crc ? crc32_update(0, image.bytes, 4) : 0;
    if (w == screen_width && image_crc) {
        *image_crc = crc32_copy(header_crc, target, source, shown, frame_image_size - 4);
    } else if (w == screen_width) {
        std::memcpy(target, source, shown);  // whole rows: one straight copy
    } else {
        for (int r = 0; r < h; ++r)
            std::memcpy(target + screen_width * r, source + w * r, size_t(w));
        if (image_crc) *image_crc = crc32_update(header_crc, source, frame_image_size - 4);
    }
    m.host->present(m, false);
}

// --- Palette registers ----------------------------------------------------

void port_out(Machine& m, uint16_t port, int16_t value) {
    const uint8_t byte = uint8_t(value);  // only the low 8 bits reach the port
    Dac& dac = m.dac;
    switch (port) {
    case 0x3C8:
        dac.write_index = byte;
        dac.write_component = 0;
        break;
    case 0x3C7:
        dac.read_index = byte;
        dac.read_component = 0;
        break;
    case 0x3C9:
        dac.rgb[dac.write_index][dac.write_component] = byte & 63;
        if (++dac.write_component == 3) {
            dac.write_component = 0;
            ++dac.write_index;  // after the blue the DAC moves on to the next entry
        }
        break;
    default:
        break;  // no other port is wired
    }
}

int16_t port_in(Machine& m, uint16_t port) {
    if (port != 0x3C9) return 0xFF;
    Dac& dac = m.dac;
    const uint8_t value = dac.rgb[dac.read_index][dac.read_component];
    if (++dac.read_component == 3) {
        dac.read_component = 0;
        ++dac.read_index;
    }
    return value;
}

// --- Keyboard -------------------------------------------------------------

bool scan_code_is_standard(uint8_t s) {
    return s == 3 || (s >= 15 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50) ||
           (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 || s == 77 ||
           (s >= 79 && s <= 140);
}

void key_buffer_push(Machine& m, KeyPress key) {
    KeyBuffer& kb = m.keyboard;
    if (kb.count == key_buffer_size) return;  // full: the key is lost
    const int slot = (kb.head + kb.count) % key_buffer_size;
    kb.keys[slot] = key;
    ++kb.count;
    if (m.key_log) key_log_entered(*m.key_log, slot);
}

void key_buffer_clear(Machine& m) { m.keyboard.head = m.keyboard.count = 0; }

void key_buffer_push_quit(Machine& m) {
    key_buffer_clear(m);
    key_buffer_push(m, KeyPress{27, 1});
}

KeyText poll_key(Machine& m) {
    m.host->pump_keys(m);
    KeyBuffer& kb = m.keyboard;
    KeyText text{};
    if (kb.count == 0) return text;
    const KeyPress key = kb.keys[kb.head];
    if (m.key_log) key_log_taken(*m.key_log, kb.head, key);
    kb.head = (kb.head + 1) % key_buffer_size;
    --kb.count;
    if (key.char_code != 0) {
        text.length = 1;
        text.bytes[0] = key.char_code;
    } else if (scan_code_is_standard(key.scan_code)) {
        text.length = 2;
        text.bytes[0] = 0;
        text.bytes[1] = key.scan_code;
    }
    return text;  // a key with a non-standard extended code is taken and dropped
}

// --- Clock and random numbers ---------------------------------------------

float seconds_from_time_of_day(int hours, int minutes, int seconds, int hundredths) {
    const Real total = ((Real(hours) * 60 + minutes) * 60 + seconds) * 100 + hundredths;
    return float(total / 100);
}

float timer_seconds(Machine& m) {
    int32_t t = console_time_of_day(*m.console);
    t = ((t % 8640000) + 8640000) % 8640000;
    return seconds_from_time_of_day(t / 360000, t / 6000 % 60, t / 100 % 60, t % 100);
}

uint32_t random_draw(Machine& m) {
    m.random_state = (m.random_state * 16598013u + 12820163u) & 0xFFFFFFu;
    return m.random_state;
}

float random_unit(Machine& m) {
    return float(random_draw(m)) / 16777216.0f;  // exact: 24 bits fit a single
}

// --- Numbers --------------------------------------------------------------

int16_t round_checked(Real x, CodeLocation where) {
    // Exactly the x that round to -32768..32767, halves to even: -32768.5
    // gives -32768, 32767.5 gives 32768. NaN fails the test too.
    if (!(x >= -32768.5 && x < 32767.5)) fatal_error("Overflow", where);
    // A whole number of at most 16 bits converts exactly through double,
    // whose conversion to int needs no change of the x87 rounding mode.
    return int16_t(int(double(real_nearest_whole(x))));
}

size_t format_number(double value, char* out) {
    char* p = out;
    *p++ = std::signbit(value) && value != 0 ? '-' : ' ';
    if (!std::isfinite(value)) {  // never printed by the programs: such a result is an Overflow
        const char* word = std::isnan(value) ? "NaN" : "Inf";
        std::memcpy(p, word, 3);
        p += 3;
        *p++ = ' ';
        *p = 0;
        return size_t(p - out);
    }

    // The exact decimal expansion of the double (at most 767 significant
    // digits), rounded by hand to 16 digits with halves away from zero.
    char exact[800];
    std::snprintf(exact, sizeof exact, "%.766e", std::fabs(value));
    char digits[17];
    digits[0] = exact[0];
    std::memcpy(digits + 1, exact + 2, 15);
    int exponent = std::atoi(std::strchr(exact, 'e') + 1);  // of the first digit
    if (exact[2 + 15] >= '5') {
        int i = 15;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = '1';
            ++exponent;
        }
    }
    int n = 16;
    while (n > 1 && digits[n - 1] == '0') --n;
    int e = exponent - (n - 1);  // power of ten of the last digit
    if (value == 0) n = 1, e = 0;

    if (std::abs(e) <= 16 && e + n <= 16) {
        if (e >= 0) {
            std::memcpy(p, digits, size_t(n));
            p += n;
            for (int i = 0; i < e; ++i) *p++ = '0';
        } else if (e + n > 0) {
            std::memcpy(p, digits, size_t(e + n));
            p += e + n;
            *p++ = '.';
            std::memcpy(p, digits + (e + n), size_t(-e));  // digits + e alone would point before the array
            p += -e;
        } else {
            *p++ = '.';
            for (int i = 0; i < -(e + n); ++i) *p++ = '0';
            std::memcpy(p, digits, size_t(n));
            p += n;
        }
    } else {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, size_t(n - 1));
            p += n - 1;
        }
        const int shown = e + n - 1;
        p += std::sprintf(p, "D%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
    }
    *p++ = ' ';
    *p = 0;
    return size_t(p - out);
}

void print_number(Machine& m, double value) {
    if (!std::isfinite(value)) fatal_error("Overflow");
    char text[40];
    size_t length = format_number(value, text);
    text[length++] = '\n';
    console_write(*m.console, text, length);
}

// --- Built-in data list ---------------------------------------------------

int16_t next_data_value(Machine& m) {
    const char* list = m.data_list;
    size_t p = m.data_position;
    // Line ends between values (and blank lines) hold no value.
    while (list[p] == '\n' || list[p] == '\r') ++p;
    if (list[p] == 0) fatal_error("Out of DATA");

    const size_t start = p;
    while (list[p] == ' ' || list[p] == '\t') ++p;
    if (list[p] == '+' || list[p] == '-') ++p;
    int digit_count = 0;
    while (list[p] >= '0' && list[p] <= '9') ++p, ++digit_count;
    if (list[p] == '.') {
        ++p;
        while (list[p] >= '0' && list[p] <= '9') ++p, ++digit_count;
    }
    while (list[p] == ' ' || list[p] == '\t') ++p;
    const char next = list[p];
    if (digit_count == 0 || (next != ',' && next != '\n' && next != '\r' && next != 0))
        fatal_error("Syntax error");

    // The text from start is checked above to be blanks, a sign and
    // digits with at most one point, followed by a blank or a separator, so
    // the decimal reading takes exactly it, however long it is ("000...012" is 12).
    const Real value = real_from_decimal(list + start);
    if (next == ',') ++p;
    m.data_position = p;
    return round_checked(value);
}

// --- Ending ---------------------------------------------------------------

void close_host(Machine& m) {
    if (!m.host_open) return;
    m.host_open = false;
    m.host->close();
}

static uint16_t location_segment(const char* file) {
    const char* name = std::strrchr(file, '/');
    name = name ? name + 1 : file;
    uint32_t h = 2166136261u;  // FNV-1a of the source file name
    for (; *name; ++name) h = (h ^ uint8_t(*name)) * 16777619u;
    return uint16_t(h ^ (h >> 16));
}

void fatal_error(const char* message, CodeLocation where) {
    throw Fault{message, location_segment(where.file), uint16_t(where.line)};
}

size_t format_fatal_report(const Machine& m, const Fault& fault, char* out, size_t capacity) {
    const int n = std::snprintf(out, capacity, "\n%s in module %s at address %04X:%04X\n", fault.message,
                                m.module_name, fault.segment, fault.offset);
    return n < 0 ? 0 : std::min(size_t(n), capacity - 1);
}

// The character grid over the graphics screen, as the BIOS teletype writes it:
// each character fills its 8 x 8 cell, a line end or the 41st column moves to
// the next row, and the screen scrolls up a row below the last.
static void grid_newline(Machine& m) {
    m.grid_column = 0;
    if (++m.grid_row < text_grid_rows) return;
    m.grid_row = text_grid_rows - 1;
    std::memmove(m.screen, m.screen + 8 * screen_width, size_t(screen_width) * (screen_height - 8));
    std::memset(m.screen + screen_width * (screen_height - 8), 0, size_t(screen_width) * 8);
}

static void grid_write(Machine& m, const char* text, uint8_t colour) {
    for (; *text; ++text) {
        if (*text == '\n') {
            grid_newline(m);
            continue;
        }
        const int code = uint8_t(*text) & 127;
        for (int row = 0; row < 8; ++row) {
            const uint8_t bits = rom_font_byte(code, row);
            uint8_t* pixel = m.screen + screen_width * (8 * m.grid_row + row) + 8 * m.grid_column;
            for (int col = 0; col < 8; ++col) pixel[col] = (bits & (0x80 >> col)) ? colour : 0;
        }
        if (++m.grid_column == text_grid_columns) grid_newline(m);
    }
}

// The report is drawn in the brightest colour of the palette in force: the
// fire palettes put their dim reds where the text colour usually is.
static uint8_t brightest_colour(const Machine& m) {
    int best = 0, best_sum = -1;
    for (int i = 0; i < 256; ++i) {
        const int sum = m.dac.rgb[i][0] + m.dac.rgb[i][1] + m.dac.rgb[i][2];
        if (sum > best_sum) best = i, best_sum = sum;
    }
    return uint8_t(best);
}

static bool same_file(int fd_a, int fd_b) {
    struct stat a, b;
    if (fstat(fd_a, &a) != 0 || fstat(fd_b, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

int report_fatal(Machine& m, const Fault& fault) {
    char report[256];
    const size_t length = format_fatal_report(m, fault, report, sizeof report);
    static const char prompt[] = "\nHit any key to return to system";
    const bool on_graphics = m.graphics_mode;
    const bool text_on_stderr_too = on_graphics || !same_file(1, 2);

    if (on_graphics) {
        const uint8_t colour = brightest_colour(m);
        grid_write(m, report, colour);
        m.host->present(m, true);
        if (m.host->can_wait_for_key()) {
            grid_write(m, prompt, colour);
            m.host->present(m, true);
            usleep(300000);  // a short pause, so a key already on its way is discarded
            m.host->wait_for_key(m);
            grid_write(m, "\n", colour);
        }
    } else {
        console_write(*m.console, report, length);
        if (m.host->can_wait_for_key()) {
            console_write(*m.console, prompt, sizeof prompt - 1);
            usleep(300000);
            m.host->wait_for_key(m);
            console_write(*m.console, "\n", 1);
        }
    }
    close_host(m);
    // The report also goes to stderr, after the host has given the console
    // back, so that it stays readable when the window or screen is gone.
    if (text_on_stderr_too) {
        fflush(stdout);
        (void)!write(2, report, length);
    }
    return 1;
}
