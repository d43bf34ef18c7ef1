#include "hosts.h"

#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "../clock.h"
#include "../machine.h"
#include "../options.h"

int32_t console_time_of_day(const Console& console) {
    return console.clock ? console.clock() : system_time_of_day_hundredths();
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

std::unique_ptr<Host> make_host(const Options& options, const char* program_name) {
    if (options.host == "headless") return std::make_unique<HeadlessHost>();
    std::unique_ptr<Host> host;
    if (options.host == "window" || options.host.empty()) host = make_window_host(options, program_name);
    if (!host && (options.host == "terminal" || options.host.empty())) host = make_terminal_host(options);
    if (!host) host = std::make_unique<NoDisplayHost>();
    return host;
}
