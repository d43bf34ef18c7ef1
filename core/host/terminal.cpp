// The terminal host: the emulated screen in a text terminal, for a user on a
// remote machine or a server console.
//
// The screen goes on the terminal's alternate screen with the cursor hidden.
// At the start the terminal is asked what it can show (terminal_replies.h),
// with a short timeout: real pixels in the kitty graphics protocol
// (terminal_kitty.h) or in sixel (terminal_sixel.h), the picture scaled to
// the pane's pixel size in 4:3 (terminal_pixels.h); else two pixels to a
// character cell in coloured half blocks (terminal_screen.h), in as many
// colours as the terminal has (terminal_colours.h). Around the picture the
// pane is painted black. Keys are read raw, unechoed and without waiting, and
// decoded into PC key presses (terminal_keys.h).
//
// The frame loop never waits for the terminal: a picture is put out at most
// about 30 times a second (of half blocks only the cells that changed), in
// one write on a non-blocking descriptor of our own, between the brackets of
// synchronized output so that no terminal shows half of one. When the
// terminal has not yet taken the last picture the new one is dropped; the
// rest of the old one is sent first, so that an escape sequence is never cut.
//
// The terminal is given back as it was found on every way out: the normal
// end and the error report restore it in close(); Ctrl+C
// ends the program as its exit key does; SIGTERM, SIGHUP, SIGQUIT and the
// crash signals restore it from the signal handler, with async-signal-safe
// calls only, and then take their default action. Ctrl+Z and Ctrl+\ do what
// they do on a cooked terminal (the keys are read raw, so we send the
// signals ourselves): Ctrl+Z stops the program with the terminal restored,
// and on resume the host takes the terminal again and draws the whole
// picture; Ctrl+\ ends it as SIGQUIT does.
#include "hosts.h"

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "../clock.h"
#include "../machine.h"
#include "../options.h"
#include "../output_file.h"
#include "terminal_colours.h"
#include "terminal_keys.h"
#include "terminal_kitty.h"
#include "terminal_pixels.h"
#include "terminal_replies.h"
#include "terminal_screen.h"
#include "terminal_sixel.h"

namespace {

// CAN and ST first: they end any escape sequence a cut-off write may have
// left open (CAN a sixel image or a CSI; kitty reads on to an ST in a
// graphics command, and a lone ST is ignored elsewhere); then the end of
// synchronized output, in case a picture was cut.
constexpr char cut_sequence_end[] = "\x18\x1b\\";
constexpr char restore_sequence[] = "\x18\x1b\\\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// Alternate screen, cursor hidden, no line wrap (so that writing the last cell
// never scrolls), default colours, cleared.
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr char clear_sequence[] = "\x1b[0m\x1b[2J";

constexpr int64_t present_interval_ns = 1000000000 / 32;  // "about 30" with room for jitter
constexpr int64_t drain_timeout_ns = 1000000000;          // the most a presentation `now` waits
constexpr int64_t probe_timeout_ns = 400000000;           // the most the terminal's answers are waited for
constexpr char sync_begin[] = "\x1b[?2026h";
constexpr char sync_end[] = "\x1b[?2026l";
// A guess at a cell's pixels when the terminal does not say and pixels are asked for.
constexpr int guessed_cell_width = 8, guessed_cell_height = 16;
// The output buffer: the biggest picture of half blocks with the margins of
// the biggest pane painted, or of pixels.
constexpr int max_margin_columns = 2048, max_margin_rows = 1024;
constexpr size_t blocks_out_capacity =
    terminal_max_cells * terminal_max_cell_bytes + terminal_black_bytes(max_margin_columns, max_margin_rows) + 256;
constexpr size_t pixels_out_capacity = 16u << 20;

// --- What the signal handlers see ----------------------------------------------

// Set before the terminal is changed and read by the handlers: the descriptor
// and the settings to put back.
struct SignalRestore {
    volatile sig_atomic_t active;
    int fd;
    termios saved;
};

SignalRestore signal_restore;
volatile sig_atomic_t interrupt_requested;  // SIGINT: end as the exit key does
volatile sig_atomic_t resize_pending;       // SIGWINCH: lay the picture out again
volatile sig_atomic_t resume_pending;       // SIGCONT: take the terminal again and redraw

// Async-signal-safe: tcflush, write and tcsetattr only. The pending output is
// thrown away first so that the restore sequence finds room.
void restore_from_signal() {
    if (!signal_restore.active) return;
    signal_restore.active = 0;
    tcflush(signal_restore.fd, TCOFLUSH);
    (void)!write(signal_restore.fd, restore_sequence, sizeof restore_sequence - 1);
    tcsetattr(signal_restore.fd, TCSANOW, &signal_restore.saved);
}

void on_deadly_signal(int sig) {
    const int saved_errno = errno;
    restore_from_signal();
    remove_temp_outputs_now();
    signal(sig, SIG_DFL);
    raise(sig);  // delivered as the handler returns: the default action
    errno = saved_errno;
}

// A second SIGINT before the loop has taken the first means the loop is not
// coming round: give the terminal back and die of it.
void on_interrupt(int sig) {
    if (interrupt_requested)
        on_deadly_signal(sig);
    else
        interrupt_requested = 1;
}

void on_resize(int) { resize_pending = 1; }

void on_continue(int) { resume_pending = 1; }

// SIGTSTP (Ctrl+Z, kill -TSTP): the terminal as it was, then the stop
// itself; the handler goes on when the program is continued.
void on_stop(int sig) {
    const int saved_errno = errno;
    const bool had_terminal = signal_restore.active;
    restore_from_signal();
    stop_as_by_default(sig);
    if (had_terminal) resume_pending = 1;
    errno = saved_errno;
}

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT,
                                   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int handled_signal_count = int(sizeof handled_signals / sizeof handled_signals[0]);

// --- The host's state -----------------------------------------------------------

enum class GraphicsMode { blocks, sixel, kitty };

struct TerminalState {
    int fd = -1;           // our own descriptor on the terminal, non-blocking
    TerminalColours colours = terminal_256_colours;
    bool half_blocks = true;        // the locale can show U+2580
    std::string requested_mode;     // --terminal-graphics
    GraphicsMode mode = GraphicsMode::blocks;
    TerminalReplies replies{};
    bool probe_outstanding = false; // asked, and not all answered yet: answers may still come
    uint8_t early_input[256];       // keys typed while the answers were awaited
    size_t early_input_length = 0;
    bool graphics = false; // the alternate screen is on and the terminal raw
    bool lost = false;     // the terminal has gone away: write nothing more
    bool lost_told = false;  // ... and the program has been told to end
    bool handlers_installed = false;
    struct sigaction old_actions[handled_signal_count];
    termios raw{};         // the settings while the picture is up

    TerminalLayout layout;
    bool redraw = true;    // clear the terminal and send every cell
    std::unique_ptr<TerminalCell[]> shown;  // what the terminal has been sent
    std::unique_ptr<TerminalCell[]> next;   // the picture being put out
    std::unique_ptr<char[]> out;            // one presentation
    size_t out_capacity = 0;
    size_t out_length = 0, out_sent = 0;

    // Pixels (sixel and kitty).
    std::unique_ptr<PixelLayout> pixel_layout;
    bool pixel_layout_ok = false;
    std::unique_ptr<uint8_t[]> picture;     // the scaled picture's palette indices
    std::unique_ptr<SixelScratch> sixel;
    SixelPalette sixel_palette;
    std::unique_ptr<KittyEncoder> kitty;
    int64_t last_present_ns = 0;

    KeyDecoder keys{};
    int64_t last_key_byte_ns = 0;
};

// The pane in cells, and a cell in pixels (0 when nobody says).
void terminal_size(const TerminalState& t, int& columns, int& rows, int& cell_width, int& cell_height) {
    winsize ws{};
    cell_width = cell_height = 0;
    if (ioctl(t.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
        // Some terminals count a border in: whole cells only.
        if (ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
            cell_width = ws.ws_xpixel / ws.ws_col;
            cell_height = ws.ws_ypixel / ws.ws_row;
        }
    } else {
        columns = 80;
        rows = 24;
    }
    if (cell_width == 0 && t.replies.cell_width > 0 && t.replies.cell_height > 0) {
        cell_width = t.replies.cell_width;
        cell_height = t.replies.cell_height;
    }
    if (cell_width == 0 && t.replies.text_width >= columns && t.replies.text_height >= rows) {
        cell_width = t.replies.text_width / columns;
        cell_height = t.replies.text_height / rows;
    }
}


// One write of what is left of the presentation; never waits.
void send_pending(TerminalState& t) {
    if (t.out_sent >= t.out_length) return;
    const ssize_t n = write(t.fd, t.out.get() + t.out_sent, t.out_length - t.out_sent);
    if (n > 0) {
        t.out_sent += size_t(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        t.lost = true;  // hung up or otherwise broken: nothing more will get through
        t.out_length = t.out_sent = 0;
    }
    if (t.out_sent >= t.out_length) t.out_length = t.out_sent = 0;
}

// Sends the rest of the presentation, waiting for the terminal at most until
// `deadline_ns`. False when it is still not all out.
bool drain(TerminalState& t, int64_t deadline_ns) {
    for (;;) {
        send_pending(t);
        if (t.out_length == 0 || t.lost) return true;
        const int64_t left = deadline_ns - monotonic_ns();
        if (left <= 0) return false;
        pollfd p{t.fd, POLLOUT, 0};
        poll(&p, 1, int(left / 1000000) + 1);
    }
}

// Writes a short control sequence whole (the enter and restore sequences),
// waiting for the terminal a bounded time.
void write_control(TerminalState& t, const char* text, size_t length) {
    if (t.lost) return;
    std::memcpy(t.out.get(), text, length);
    t.out_length = length;
    t.out_sent = 0;
    drain(t, monotonic_ns() + drain_timeout_ns);
}

void install_handlers(TerminalState& t) {
    if (t.handlers_installed) return;
    for (int i = 0; i < handled_signal_count; ++i) {
        struct sigaction sa{};
        sigemptyset(&sa.sa_mask);
        const int sig = handled_signals[i];
        sa.sa_handler = sig == SIGINT    ? on_interrupt
                        : sig == SIGWINCH ? on_resize
                        : sig == SIGTSTP  ? on_stop
                        : sig == SIGCONT  ? on_continue
                                          : on_deadly_signal;
        sa.sa_flags = sig == SIGWINCH || sig == SIGTSTP || sig == SIGCONT ? SA_RESTART : 0;
        sigaction(sig, nullptr, &t.old_actions[i]);
        // A signal that whoever started us ignores (nohup, a background job)
        // stays ignored: it cannot end the program, so there is nothing to restore.
        const bool may_be_ignored =
            sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT || sig == SIGTSTP;
        if (may_be_ignored && t.old_actions[i].sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
    t.handlers_installed = true;
}

void remove_handlers(TerminalState& t) {
    if (!t.handlers_installed) return;
    for (int i = 0; i < handled_signal_count; ++i) sigaction(handled_signals[i], &t.old_actions[i], nullptr);
    t.handlers_installed = false;
}

// Reads the terminal's answers to `question` (which ends with the primary
// device attributes) until they have come or a short time has passed.
// The rest of the input (keys typed meanwhile) goes to `rest`, of
// answer_buffer_size bytes. Returns its length.
constexpr size_t answer_buffer_size = 2048;

size_t ask_terminal(TerminalState& t, const char* question, size_t question_length, TerminalReplies& replies,
                    uint8_t* rest) {
    replies = TerminalReplies{};
    write_control(t, question, question_length);
    uint8_t bytes[answer_buffer_size];
    size_t length = 0;
    const int64_t deadline = monotonic_ns() + probe_timeout_ns;
    while (!t.lost && length < sizeof bytes) {
        const int64_t left = deadline - monotonic_ns();
        if (left <= 0) break;
        pollfd p{t.fd, POLLIN, 0};
        if (poll(&p, 1, int(left / 1000000) + 1) <= 0) continue;
        const ssize_t n = read(t.fd, bytes + length, sizeof bytes - length);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
        if (n < 0) continue;
        length += size_t(n);
        parse_terminal_replies(bytes, length, replies, rest);
        if (replies.attributes) break;
    }
    replies = TerminalReplies{};
    return parse_terminal_replies(bytes, length, replies, rest);
}

// Asks the terminal what it can show; keys typed meanwhile are kept for the
// first look at the keys. The Linux console is known to show no pixels.
void probe_terminal(TerminalState& t, const char* term) {
    t.replies = TerminalReplies{};
    t.early_input_length = 0;
    t.probe_outstanding = false;
    if (t.requested_mode == "blocks") return;
    if (t.requested_mode == "auto" && term && std::strncmp(term, "linux", 5) == 0) return;
    uint8_t rest[answer_buffer_size];
    const size_t rest_length = ask_terminal(t, terminal_probe, terminal_probe_length, t.replies, rest);
    if (t.replies.attributes) {
        t.early_input_length = std::min(rest_length, sizeof t.early_input);
        std::memcpy(t.early_input, rest, t.early_input_length);
    } else {
        // A terminal that is slow to answer: its answers must not read as keys
        // when they come (what came so far cannot be told from them).
        t.probe_outstanding = true;
    }
}

// Pixels when asked for or when the terminal says it has them (and its
// cells' size is known), else half blocks.
void choose_graphics_mode(TerminalState& t) {
    const std::string& asked = t.requested_mode;
    t.mode = GraphicsMode::blocks;
    if (asked == "kitty" || (asked == "auto" && t.replies.kitty))
        t.mode = GraphicsMode::kitty;
    else if (asked == "sixel" || (asked == "auto" && t.replies.sixel))
        t.mode = GraphicsMode::sixel;
    if (t.mode == GraphicsMode::blocks) return;
    if (asked == "auto") {
        int columns, rows, cell_width, cell_height;
        terminal_size(t, columns, rows, cell_width, cell_height);
        if (cell_width == 0) {
            t.mode = GraphicsMode::blocks;
            return;
        }
    }
    // Everything a picture needs, once.
    if (!t.picture) {
        t.picture.reset(new uint8_t[pixel_picture_max_size]);
        t.pixel_layout.reset(new PixelLayout);
    }
    if (t.mode == GraphicsMode::sixel && !t.sixel) {
        t.sixel.reset(new SixelScratch);
        sixel_scratch_init(*t.sixel);
    }
    if (t.mode == GraphicsMode::kitty && !t.kitty) {
        t.kitty.reset(new KittyEncoder);
        if (!kitty_encoder_init(*t.kitty)) {
            t.kitty.reset();
            t.mode = GraphicsMode::blocks;
        }
    }
}

// Lays the picture out on the pane as it is now.
void lay_out_picture(TerminalState& t) {
    int columns, rows, cell_width, cell_height;
    terminal_size(t, columns, rows, cell_width, cell_height);
    layout_terminal_picture(t.layout, columns, rows, t.half_blocks);
    if (t.mode == GraphicsMode::blocks) return;
    if (cell_width == 0) {
        cell_width = guessed_cell_width;
        cell_height = guessed_cell_height;
    }
    int max_width = 0, max_height = 0;
    int spare_rows = 0;
    if (t.mode == GraphicsMode::sixel) {
        max_width = t.replies.sixel_max_width;
        max_height = t.replies.sixel_max_height;
        // A sixel image that reaches the last row scrolls the screen.
        spare_rows = 1;
    }
    t.pixel_layout_ok =
        layout_pixel_picture(*t.pixel_layout, columns, rows, cell_width, cell_height, max_width, max_height, spare_rows);
}

bool enter_terminal_graphics(TerminalState& t) {
    if (t.fd < 0) return false;
    termios saved;
    if (tcgetattr(t.fd, &saved) != 0) return false;
    if (!t.out) {
        t.shown.reset(new TerminalCell[terminal_max_cells]);
        t.next.reset(new TerminalCell[terminal_max_cells]);
        t.out_capacity = blocks_out_capacity;
        t.out.reset(new char[t.out_capacity]);
    }
    // The handlers must know what to put back before anything is changed.
    signal_restore.fd = t.fd;
    signal_restore.saved = saved;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the settings are in place before `active` says so
    signal_restore.active = 1;
    interrupt_requested = 0;
    resize_pending = 0;
    resume_pending = 0;
    install_handlers(t);

    // Raw: no echo, no line editing, Ctrl+C/Z/\ and Ctrl+S/Q as plain keys,
    // Enter as CR. No output processing either: the pictures hold no line
    // ends, and the kernel then passes them on without looking at each byte.
    termios raw = saved;
    raw.c_oflag &= tcflag_t(~OPOST);
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= tcflag_t(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(t.fd, TCSANOW, &raw);
    t.raw = raw;

    t.keys = KeyDecoder{};
    t.out_length = t.out_sent = 0;
    // Asked on the alternate screen, so that a terminal which shows a
    // question it does not know leaves nothing on the user's screen.
    write_control(t, enter_sequence, sizeof enter_sequence - 1);
    probe_terminal(t, std::getenv("TERM"));
    choose_graphics_mode(t);
    if (t.mode != GraphicsMode::blocks && t.out_capacity < pixels_out_capacity) {
        t.out_capacity = pixels_out_capacity;
        t.out.reset(new char[t.out_capacity]);
    }
    lay_out_picture(t);
    t.redraw = true;
    t.last_present_ns = 0;
    t.graphics = true;
    return true;
}

void leave_terminal_graphics(TerminalState& t) {
    if (!t.graphics) return;
    t.graphics = false;
    // The last picture is let out if the terminal takes it soon; otherwise it
    // is thrown away (the CAN of the restore sequence ends a cut sequence).
    if (!t.lost && !drain(t, monotonic_ns() + drain_timeout_ns)) {
        tcflush(t.fd, TCOFLUSH);
        t.out_length = t.out_sent = 0;
    }
    if (t.mode == GraphicsMode::kitty) write_control(t, kitty_delete_images, sizeof kitty_delete_images - 1);
    if (t.mode == GraphicsMode::sixel && t.replies.colour_registers > 0 && !t.lost) {
        // The 256 colour registers asked for at the start go back to the
        // terminal's own number; its answer is read here, not by the shell.
        static const char reset_registers[] = "\x1b[?1;2;0S\x1b[c";
        TerminalReplies replies;
        uint8_t rest[answer_buffer_size];
        ask_terminal(t, reset_registers, sizeof reset_registers - 1, replies, rest);
    }
    write_control(t, restore_sequence, sizeof restore_sequence - 1);
    tcflush(t.fd, TCIFLUSH);  // what was typed for the demo does not go to the shell
    tcsetattr(t.fd, TCSANOW, &signal_restore.saved);
    signal_restore.active = 0;
}

// After a stop (or a SIGSTOP and SIGCONT, after which the shell may have
// changed the settings): raw again, the alternate screen, the whole picture.
// In the background the first tcsetattr stops us until we are in front.
void retake_terminal(TerminalState& t) {
    if (!resume_pending) return;
    resume_pending = 0;
    if (!t.graphics || t.lost) return;
    tcsetattr(t.fd, TCSANOW, &t.raw);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    signal_restore.active = 1;
    t.keys = KeyDecoder{};
    t.out_length = t.out_sent = 0;
    write_control(t, enter_sequence, sizeof enter_sequence - 1);
    resize_pending = 1;  // the size may have changed meanwhile
    t.redraw = true;
    t.last_present_ns = 0;
}

// Ctrl+Z and Ctrl+\, read as bytes: the signal a cooked terminal would send
// to the programs in front.
void send_terminal_signal(TerminalState& t, int sig) {
    const pid_t group = tcgetpgrp(t.fd);
    if (group > 0)
        kill(-group, sig);
    else
        raise(sig);
    retake_terminal(t);
}

// The pixel picture at its place: a cursor move, then the sixel image or the
// kitty graphics commands. Returns its length, 0 when it does not fit in
// `room` (the picture is then dropped).
size_t encode_pixel_picture(TerminalState& t, const Machine& m, char* out, size_t room) {
    const PixelLayout& l = *t.pixel_layout;
    if (!t.pixel_layout_ok || room < 64) return 0;
    scale_screen_to_picture(m.screen, l, t.picture.get());
    uint8_t rgb[256][3];
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) rgb[i][c] = widen_dac_component(m.dac.rgb[i][c]);
    const int move = std::snprintf(out, 32, "\x1b[%d;%dH", l.origin_row + 1, l.origin_column + 1);
    size_t n = 0;
    if (t.mode == GraphicsMode::sixel) {
        make_sixel_palette(rgb, t.replies.colour_registers, t.sixel_palette);
        n = encode_sixel(*t.sixel, t.picture.get(), l.width, l.height, l.offset_x, l.offset_y, t.sixel_palette,
                         out + move, room - size_t(move));
    } else {
        const size_t png = encode_indexed_png(*t.kitty, t.picture.get(), l.width, l.height, rgb);
        if (png) n = encode_kitty_image(*t.kitty, png, l.offset_x, l.offset_y, out + move, room - size_t(move));
    }
    return n ? size_t(move) + n : 0;
}

void present_picture(TerminalState& t, const Machine& m, bool now) {
    retake_terminal(t);
    if (!t.graphics || t.lost) return;
    const int64_t start = monotonic_ns();
    send_pending(t);
    if (!now && start - t.last_present_ns < present_interval_ns) return;
    if (t.out_length != 0) {
        if (!now) return;  // the terminal is behind: this picture is dropped
        if (!drain(t, start + drain_timeout_ns)) {
            // It takes nothing: throw the rest away and paint afresh.
            tcflush(t.fd, TCOFLUSH);
            t.out_length = t.out_sent = 0;
            t.redraw = true;
        }
    }
    if (resize_pending) {
        resize_pending = 0;
        lay_out_picture(t);
        t.redraw = true;
    }

    char* out = t.out.get();
    size_t length = 0;
    const TerminalLayout& l = t.layout;
    const int cells = l.cell_columns * l.cell_rows;
    const bool pixels = t.mode != GraphicsMode::blocks;
    // After a resize or a thrown-away picture nothing on the terminal is
    // known: whatever a cut sequence left open is ended, and inside the
    // brackets the pane is cleared, all black but the half blocks' picture.
    if (t.redraw) {
        std::memcpy(out + length, cut_sequence_end, sizeof cut_sequence_end - 1);
        length += sizeof cut_sequence_end - 1;
    }
    std::memcpy(out + length, sync_begin, sizeof sync_begin - 1);
    length += sizeof sync_begin - 1;
    const size_t picture_start = length;
    if (t.redraw) {
        std::memcpy(out + length, clear_sequence, sizeof clear_sequence - 1);
        length += sizeof clear_sequence - 1;
        length += encode_black_outside(std::min(l.columns, max_margin_columns), std::min(l.rows, max_margin_rows),
                                       l.origin_column, l.origin_row, pixels ? 0 : l.cell_columns,
                                       pixels ? 0 : l.cell_rows, t.colours.depth, out + length);
        for (int i = 0; i < cells; ++i) t.shown[i] = terminal_cell_unknown;
        t.redraw = false;
    }
    if (pixels)
        length += encode_pixel_picture(t, m, out + length, t.out_capacity - length - (sizeof sync_end - 1));
    else {
        sample_terminal_cells(m.screen, m.dac.rgb, l, t.colours, t.next.get());
        length += encode_changed_cells(t.shown.get(), t.next.get(), l, t.colours.depth, out + length);
    }
    if (length == picture_start) {
        length = 0;  // nothing to show: no brackets either
    } else {
        std::memcpy(out + length, sync_end, sizeof sync_end - 1);
        length += sizeof sync_end - 1;
    }
    t.out_length = length;
    t.out_sent = 0;
    send_pending(t);
    t.last_present_ns = start;
    if (now) drain(t, monotonic_ns() + drain_timeout_ns);
}

// Puts one decoded key into the machine; Ctrl+C ends the program as the exit
// key does. False when the rest of the input no longer matters.
bool deliver_key(TerminalState& t, Machine& m, KeyPress key) {
    if (key.char_code == 3) {
        key_buffer_push_quit(m);
        return false;
    }
    if (key.char_code == 26 || key.char_code == 28) {  // Ctrl+Z, Ctrl+\ (when it comes back at all)
        send_terminal_signal(t, key.char_code == 26 ? SIGTSTP : SIGQUIT);
        return false;  // what was typed before the stop is dropped with the rest of the read
    }
    key_buffer_push(m, key);
    return true;
}

void pump_terminal_keys(TerminalState& t, Machine& m) {
    retake_terminal(t);
    if (interrupt_requested) {
        interrupt_requested = 0;
        key_buffer_push_quit(m);
        return;
    }
    if (!t.graphics) return;
    if (t.lost) {
        // Hung up without a SIGHUP reaching us: end as the exit key does.
        if (!t.lost_told) key_buffer_push_quit(m);
        t.lost_told = true;
        return;
    }
    bool any = false;
    // A few reads at most: a flood of input must not keep the frame waiting.
    for (int reads = 0; reads < 5; ++reads) {
        uint8_t bytes[256];
        ssize_t n;
        if (reads == 0) {  // first what came with the terminal's answers at the start
            n = ssize_t(t.early_input_length);
            std::memcpy(bytes, t.early_input, t.early_input_length);
            t.early_input_length = 0;
            if (n == 0) continue;
        } else {
            n = read(t.fd, bytes, sizeof bytes);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                t.lost = true;  // end of file on a terminal: it has hung up
                break;
            }
            if (n < 0) break;
        }
        any = true;
        if (t.probe_outstanding) {  // late answers of the terminal are no keys
            TerminalReplies late{};
            uint8_t rest[sizeof bytes];
            n = ssize_t(parse_terminal_replies(bytes, size_t(n), late, rest));
            std::memcpy(bytes, rest, size_t(n));
            if (late.attributes) t.probe_outstanding = false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            KeyPress keys[key_decoder_max_keys_per_byte];
            const int count = key_decoder_push_byte(t.keys, bytes[i], keys);
            for (int k = 0; k < count; ++k)
                if (!deliver_key(t, m, keys[k])) {
                    t.keys = KeyDecoder{};
                    return;
                }
        }
        if (reads > 0 && n < ssize_t(sizeof bytes)) break;
    }
    if (!key_decoder_pending(t.keys)) return;
    const int64_t now = monotonic_ns();
    if (any) {
        t.last_key_byte_ns = now;
    } else if (now - t.last_key_byte_ns >= int64_t(key_decoder_esc_timeout_ms) * 1000000) {
        KeyPress keys[key_decoder_max_keys_per_byte];
        const int count = key_decoder_flush(t.keys, keys);
        for (int k = 0; k < count; ++k)
            if (!deliver_key(t, m, keys[k])) return;
    }
}

// The error report's wait: any key, Ctrl+C included. Keys already typed and
// the rest of the key's escape sequence are discarded.
void wait_for_terminal_key_raw(TerminalState& t, Machine& m) {
    tcflush(t.fd, TCIFLUSH);
    t.keys = KeyDecoder{};
    key_buffer_clear(m);
    while (!t.lost) {
        if (interrupt_requested) {
            interrupt_requested = 0;
            return;
        }
        if (resize_pending || resume_pending) present_picture(t, m, true);
        pollfd p{t.fd, POLLIN, 0};
        const int ready = poll(&p, 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;  // a signal: look at the flags again
            return;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
        uint8_t byte;
        const ssize_t n = read(t.fd, &byte, 1);
        if (n == 1) break;
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return;
    }
    const timespec rest{0, key_decoder_esc_timeout_ms * 1000000L};
    nanosleep(&rest, nullptr);
    tcflush(t.fd, TCIFLUSH);
}

class TerminalHost : public Host {
public:
    TerminalState t;

    ~TerminalHost() override {
        leave_terminal_graphics(t);
        remove_handlers(t);
        if (t.fd >= 0) ::close(t.fd);
    }

    bool open(const Machine&) override { return enter_terminal_graphics(t); }
    void present(const Machine& m, bool now) override { present_picture(t, m, now); }
    void pump_keys(Machine& m) override { pump_terminal_keys(t, m); }
    void close() override { leave_terminal_graphics(t); }
    bool can_wait_for_key() override { return stdin_and_stdout_are_terminals(); }
    void wait_for_key(Machine& m) override {
        if (t.graphics)
            wait_for_terminal_key_raw(t, m);
        else
            wait_for_terminal_key();
    }
};

}  // namespace

std::unique_ptr<Host> make_terminal_host(const Options& options, const char* program_name) {
    const bool asked = options.host == "terminal";
    if (!isatty(1)) {
        if (asked) std::fprintf(stderr, "%s: cannot use the terminal: standard output is not a terminal\n", program_name);
        return nullptr;
    }
    // Chosen by default only where escape sequences will be understood.
    if (options.host.empty()) {
        const char* term = std::getenv("TERM");
        if (!term || !*term || std::strcmp(term, "dumb") == 0) return nullptr;
    }
    // A descriptor of our own, so that non-blocking writes do not change the
    // stdout and stdin the shell shares with us.
    const char* path = ttyname(1);
    const int fd = path ? open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        if (asked)
            std::fprintf(stderr, "%s: cannot use the terminal: %s\n", program_name,
                         path ? std::strerror(errno) : "it has no name to open");
        return nullptr;
    }
    std::unique_ptr<TerminalHost> host(new TerminalHost);
    host->t.fd = fd;
    const char* term = std::getenv("TERM");
    TerminalColours& colours = host->t.colours;
    colours.depth = choose_colour_depth(options.colors.c_str(), std::getenv("COLORTERM"), term,
                                        options.colors.empty() ? terminfo_colours_for(term) : -1);
    // The Linux console shows the VGA's own 16 colours.
    colours.ansi = term && std::strncmp(term, "linux", 5) == 0 ? linux_16_colours : xterm_16_colours;
    host->t.half_blocks = locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    host->t.requested_mode = options.terminal_graphics;
    return host;
}
