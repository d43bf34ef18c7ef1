#include "hosts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <termios.h>
#include <unistd.h>

#include "../clock.h"
#include "../machine.h"
#include "../options.h"

int32_t console_time_of_day(const Console& console) {
    return console.clock ? console.clock() : system_time_of_day_hundredths();
}

int64_t console_monotonic_ns(const Console& console) {
    return console.monotonic ? console.monotonic() : monotonic_ns();
}

void console_sleep_ns(const Console& console, int64_t ns) {
    if (console.sleep) return console.sleep(ns);
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    nanosleep(&ts, nullptr);
}

void console_write(const Console& console, const char* text, size_t length) {
    if (console.text_sink)
        console.text_sink->append(text, length);
    else
        std::fwrite(text, 1, length, stdout);
}

bool stdin_and_stdout_are_terminals() { return isatty(0) && isatty(1); }

void wait_for_terminal_key() {
    std::fflush(stdout);
    termios saved;
    if (tcgetattr(0, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
    tcflush(0, TCIFLUSH);  // keys typed before the prompt do not count
    char c;
    (void)!read(0, &c, 1);
    tcflush(0, TCIFLUSH);  // nor the rest of an escape sequence
    tcsetattr(0, TCSANOW, &saved);
}

bool HeadlessHost::can_wait_for_key() { return key_wait && stdin_and_stdout_are_terminals(); }

void HeadlessHost::wait_for_key(Machine&) { wait_for_terminal_key(); }

std::vector<HostKind> hosts_to_try(const Options& options, bool display_available, bool stdout_is_terminal) {
    if (options.host == "headless") return {HostKind::headless};
    if (options.host == "window") return {HostKind::window};
    if (options.host == "terminal") return {HostKind::terminal};
    std::vector<HostKind> kinds;
    if (display_available) kinds.push_back(HostKind::window);
    if (stdout_is_terminal) kinds.push_back(HostKind::terminal);
    return kinds;
}

static bool env_is_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

std::unique_ptr<Host> make_host(const Options& options, const char* program_name) {
    const bool display = env_is_set("DISPLAY") || env_is_set("WAYLAND_DISPLAY") || env_is_set("SDL_VIDEODRIVER");
    // By default the terminal only where escape sequences will be understood.
    const char* term = std::getenv("TERM");
    const bool terminal = isatty(1) && term && *term && std::strcmp(term, "dumb") != 0;
    for (HostKind kind : hosts_to_try(options, display, terminal)) {
        std::unique_ptr<Host> host;
        switch (kind) {
        case HostKind::headless: host = std::make_unique<HeadlessHost>(); break;
        case HostKind::window: host = make_window_host(options, program_name); break;
        case HostKind::terminal: host = make_terminal_host(options); break;
        }
        if (host) return host;
    }
    return std::make_unique<NoDisplayHost>();
}
