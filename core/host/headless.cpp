#include "hosts.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "../clock.h"
#include "../machine.h"
#include "../options.h"
#include "../output_file.h"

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

bool stdin_and_stdout_are_terminals() {
#ifdef __EMSCRIPTEN__
    // Under node the terminal cannot be read raw without blocking the
    // event loop, so nobody is asked to press a key.
    return false;
#else
    return isatty(0) && isatty(1);
#endif
}

// --- The key wait's signals ----------------------------------------------------
//
// The wait changes the terminal (no line editing, no echo), so every signal
// that can come meanwhile puts it back: Ctrl+C answers the prompt like any
// key, Ctrl+Z stops the program with the terminal as it was and takes it
// again on resume, and SIGTERM, SIGHUP and SIGQUIT (Ctrl+\) end the program
// with the terminal restored. Async-signal-safe calls only.

namespace {

termios key_wait_saved, key_wait_raw;  // set before the handlers are in place
volatile sig_atomic_t key_wait_interrupted;

void on_key_wait_interrupt(int) { key_wait_interrupted = 1; }

void on_key_wait_deadly(int sig) {
    tcsetattr(0, TCSANOW, &key_wait_saved);
    remove_temp_outputs_now();
    signal(sig, SIG_DFL);
    raise(sig);  // delivered as the handler returns: the default action
}

void on_key_wait_stop(int sig) {
    const int saved_errno = errno;
    tcsetattr(0, TCSANOW, &key_wait_saved);
    stop_as_by_default(sig);
    tcsetattr(0, TCSANOW, &key_wait_raw);  // in the background this waits for the foreground
    errno = saved_errno;
}

constexpr int key_wait_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int key_wait_signal_count = int(sizeof key_wait_signals / sizeof key_wait_signals[0]);

}  // namespace

void stop_as_by_default(int sig) {
    struct sigaction ours, stop{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(sig, &stop, &ours);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    kill(getpid(), sig);  // stopped here until continued
    sigaction(sig, &ours, nullptr);
}

void wait_for_terminal_key() {
    std::fflush(stdout);
    if (tcgetattr(0, &key_wait_saved) != 0) return;
    key_wait_raw = key_wait_saved;
    key_wait_raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    key_wait_raw.c_cc[VMIN] = 1;
    key_wait_raw.c_cc[VTIME] = 0;
    key_wait_interrupted = 0;

    struct sigaction old[key_wait_signal_count];
    for (int i = 0; i < key_wait_signal_count; ++i) {
        const int sig = key_wait_signals[i];
        sigaction(sig, nullptr, &old[i]);
        if (old[i].sa_handler == SIG_IGN) continue;  // nohup and the like: it cannot come
        struct sigaction sa{};
        sa.sa_handler = sig == SIGINT ? on_key_wait_interrupt : sig == SIGTSTP ? on_key_wait_stop : on_key_wait_deadly;
        sa.sa_flags = sig == SIGTSTP ? SA_RESTART : 0;  // after a stop the wait goes on
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }

    tcsetattr(0, TCSANOW, &key_wait_raw);
    tcflush(0, TCIFLUSH);  // keys typed before the prompt do not count
    char c;
    while (read(0, &c, 1) < 0 && errno == EINTR && !key_wait_interrupted) {
    }
    tcflush(0, TCIFLUSH);  // nor the rest of an escape sequence
    tcsetattr(0, TCSANOW, &key_wait_saved);
    for (int i = 0; i < key_wait_signal_count; ++i) sigaction(key_wait_signals[i], &old[i], nullptr);
}

// --- The headless host -----------------------------------------------------------

namespace {

// Ctrl+C ends the run as the exit key does, with the report; a second one
// before the loop has taken the first means it is not coming round.
volatile sig_atomic_t headless_interrupted;

void on_headless_interrupt(int sig) {
    if (!headless_interrupted) {
        headless_interrupted = 1;
        return;
    }
    remove_temp_outputs_now();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

bool HeadlessHost::open(const Machine&) {
    if (handling_interrupt) return true;
    sigaction(SIGINT, nullptr, &old_interrupt);
    if (old_interrupt.sa_handler == SIG_IGN) return true;  // started in the background: leave it so
    headless_interrupted = 0;
    struct sigaction sa{};
    sa.sa_handler = on_headless_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    handling_interrupt = true;
    return true;
}

void HeadlessHost::pump_keys(Machine& m) {
    if (!headless_interrupted) return;
    headless_interrupted = 0;
    key_buffer_push_quit(m);
}

void HeadlessHost::close() {
    if (!handling_interrupt) return;
    sigaction(SIGINT, &old_interrupt, nullptr);
    handling_interrupt = false;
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

// Why no host could be had, on stderr before the machine's own "Illegal
// function call": what was missing, and which --host would work.
static void explain_no_host(const Options& options, const char* program_name) {
    const char* term = std::getenv("TERM");
    const bool dumb_term = !term || !*term || std::strcmp(term, "dumb") == 0;
    if (options.host == "window") return;  // the window host has said why
    if (options.host == "terminal") {
        std::fprintf(stderr, "%s: --host terminal: standard output is not a terminal\n", program_name);
        return;
    }
    const char* display = std::getenv("DISPLAY");
    std::string window = "no display (DISPLAY is not set)";
    if (display && *display)
        window = std::string("no window on display \"") + display + "\" (--host window says why)";
    else if (env_is_set("WAYLAND_DISPLAY"))
        window = "no window on the Wayland display (--host window says why)";
    std::string terminal = "standard output is not a terminal";
    if (isatty(1) && dumb_term)
        terminal = std::string(term && *term ? "TERM is \"dumb\"" : "TERM is not set") +
                   " (--host terminal draws there anyway)";
    std::fprintf(stderr, "%s: nothing to show the screen on: %s, and %s; --host headless runs without a screen\n",
                 program_name, window.c_str(), terminal.c_str());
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
        case HostKind::terminal: host = make_terminal_host(options, program_name); break;
        }
        if (host) return host;
    }
    explain_no_host(options, program_name);
    return std::make_unique<NoDisplayHost>();
}
