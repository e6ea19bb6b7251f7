// The terminal/ room (qira_terminal): the console port over a real POSIX
// terminal.  It uses console/ and platform/ (the file layer, whose reads an
// ending signal stops).
//
// The console on a POSIX terminal.
//
// Output: the PC-98 stream goes through the translator into one buffer,
// written to standard output when the program waits (for a key, a line or
// the clock) and at exit.
//
// Keys: read from the controlling terminal (/dev/tty) in raw mode, decoded
// into scan codes for the screens and into characters and editing keys for
// the reading prompt, from one buffer: what is typed ahead of one reader
// stays for the next.  When standard input is not that terminal, the
// prompt's lines are read from standard input in the terminal's line mode
// with echo.  Raw mode is entered only in enter_raw_mode and left only in
// leave_raw_mode; the terminal's own settings come back in shutdown, on
// every way out including the terminating signals, and while suspended.
//
// Signals: those in ENDING_SIGNALS are only recorded by their handler (a
// byte into a pipe that every wait polls; a read of the file layer gives up).
// The waiting code then ends the program through exit, so the exit handlers
// run once; shutdown restores the signal's default action and raises it
// again, and the caller sees a program ended by that signal.  SIGPIPE is
// ignored (a write to a closed terminal fails instead); the faults (SEGV,
// BUS, FPE, ILL) keep their default actions; SIGWINCH draws the screens
// again.
//
// Size: the screens need 80 columns and 20 rows.  While the terminal is
// smaller, the word list and the editor give way to a one-line notice; the
// keys typed are dropped (the terminal's input is flushed when the notice
// goes up and when it comes down), and once the terminal is large enough
// the screen is drawn again.  The prompt works at any size: it scrolls its
// line within the terminal's width.
//
// Suspending (Ctrl-Z, SIGTSTP) in raw mode leaves the alternate screen and
// restores the terminal's settings before the program stops; when it is
// continued, raw mode and the alternate screen come back and the screen is
// drawn again: the screens from the translator's model, the prompt by its
// reader (LK_REDRAW), with the line and the cursor where they were.  Where
// the prompt reads whole lines in line mode, the suspend character is off
// and SIGTSTP does nothing: the terminal holds the half-typed line there,
// which could not be drawn again.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "text/charset.h"
#include "console/console_port.h"
#include "platform/file.h"
#include "console/keys.h"
#include "console/translate.h"

namespace {

constexpr int ESCAPE_TIMEOUT_MS = 25;
constexpr int SIZE_CHECK_MS = 500;  // how often a too-small terminal is measured again
constexpr int NEEDED_COLUMNS = 80;
constexpr int NEEDED_ROWS = 20;

// The signals that end the program, each the same way.
constexpr int ENDING_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr size_t FLUSH_THRESHOLD = TRANSLATOR_OUT_CAP - 4 * TRANSLATOR_MAX_EXPANSION;
constexpr size_t LINE_RAW_MAX = 4096;  // bytes of a typed line kept before conversion

Translator translator;
TermCharset charset = CHARSET_UTF8;

int tty_fd = -1;
bool tty_tried = false;
struct termios tty_saved;  // the terminal's settings at start-up
struct termios tty_line;   // line mode while the program runs (no suspend character)
bool tty_saved_valid = false;
bool raw_mode = false;
bool notice_shown = false;  // the screens have given way to the size notice
bool line_from_keys = false;  // standard input is the terminal of the keys
bool at_prompt = false;       // the prompt's reader is the one waiting
bool prompt_redraw = false;   // the prompt's screen is to be drawn again

int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t pending_signal = 0;
volatile sig_atomic_t pending_continue = 0;
volatile sig_atomic_t pending_resize = 0;
volatile sig_atomic_t pending_suspend = 0;
int dying_signal = 0;
const char* fatal_message = nullptr;

uint8_t key_buf[256];
size_t key_len = 0;
uint8_t last_shift = 0;

char line_in[LINE_RAW_MAX];  // bytes read from standard input past the current line
size_t line_in_len = 0;
bool input_ended = false;

void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            struct pollfd pfd = {fd, POLLOUT, 0};
            poll(&pfd, 1, 100);
            continue;
        }
        if (w <= 0) return;  // the terminal is gone: nothing more can be shown
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Wakes the wait in progress (async-signal-safe).
void wake_waiter() {
    const int saved_errno = errno;
    const char b = 1;
    if (signal_pipe[1] >= 0) (void)!::write(signal_pipe[1], &b, 1);
    errno = saved_errno;
}

void on_ending_signal(int sig) {
    if (pending_signal == 0) pending_signal = sig;
    file_stop_signal = pending_signal;
    wake_waiter();
}

void on_resize(int) {
    pending_resize = 1;
    wake_waiter();
}

void on_suspend(int) {
    pending_suspend = 1;
    wake_waiter();
}

void on_continue(int) {
    pending_continue = 1;
    wake_waiter();
}

void install_handler(int sig, void (*fn)(int), int flags) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = fn;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void set_tty_mode(const struct termios* mode) {
    if (tty_fd >= 0) tcsetattr(tty_fd, TCSANOW, mode);
}

void open_tty() {
    if (tty_tried) return;
    tty_tried = true;
    tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_fd < 0) return;
    if (tcgetattr(tty_fd, &tty_saved) != 0) {
        ::close(tty_fd);
        tty_fd = -1;
        return;
    }
    tty_saved_valid = true;
    // Standard input is the terminal of the keys when it is this session's
    // controlling terminal, the one /dev/tty opened.
    line_from_keys = isatty(STDIN_FILENO) && tcgetsid(STDIN_FILENO) == getsid(0);
    tty_line = tty_saved;
    tty_line.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    tty_line.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    set_tty_mode(&tty_line);
}

void enter_raw_mode() {
    if (raw_mode || tty_fd < 0) return;
    struct termios raw = tty_line;
    raw.c_cc[VSUSP] = tty_saved.c_cc[VSUSP];  // Ctrl-Z suspends the screens
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);  // ISIG stays: Ctrl-C breaks
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    set_tty_mode(&raw);
    raw_mode = true;
}

void leave_raw_mode() {
    if (!raw_mode) return;
    set_tty_mode(&tty_line);
    raw_mode = false;
}

// Sets the terminal to the mode the program is in again, after something
// else (a shell, while the program was stopped) may have changed it.
void reapply_tty_mode() {
    if (raw_mode) {
        raw_mode = false;
        enter_raw_mode();
    } else {
        set_tty_mode(&tty_line);
    }
}

void drain_signal_pipe() {
    char sink[64];
    while (::read(signal_pipe[0], sink, sizeof sink) > 0) {
    }
}

bool terminal_too_small() {
    struct winsize ws;
    if (tty_fd < 0 || ioctl(tty_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    return ws.ws_col < NEEDED_COLUMNS || ws.ws_row < NEEDED_ROWS;
}

// Drops what has been typed and not yet acted on.
void flush_typed_keys() {
    if (tty_fd >= 0) tcflush(tty_fd, TCIFLUSH);
    key_len = 0;
}

// The notice in place of the screens, on one line cut to the terminal's
// width.  Keys typed up to its going up are dropped, as are those typed
// while it stands (draw_screens).
void show_size_notice() {
    struct winsize ws;
    if (ioctl(tty_fd, TIOCGWINSZ, &ws) != 0) return;
    if (!notice_shown) flush_typed_keys();
    char notice[128];
    int n = snprintf(notice, sizeof notice, "\x1b[m\x1b[H\x1b[2J");
    const int head = n;
    n += snprintf(notice + n, sizeof notice - static_cast<size_t>(n), "Make the terminal at least %dx%d (now %dx%d)",
                  NEEDED_COLUMNS, NEEDED_ROWS, ws.ws_col, ws.ws_row);
    if (n - head > ws.ws_col) n = head + ws.ws_col;
    translator.out_len = 0;  // what the screens drew lives on in the model
    write_all(STDOUT_FILENO, notice, static_cast<size_t>(n));
    notice_shown = true;
}

// Draws the screens again from the translator's model, or the notice while
// the terminal is too small for them.
void draw_screens() {
    if (terminal_too_small()) {
        show_size_notice();
        return;
    }
    if (notice_shown) flush_typed_keys();
    notice_shown = false;
    translator_repaint(&translator);
    port_flush();
}

// After the terminal lost what was drawn: the screens are drawn again from
// the model; the prompt's reader is told to draw its screen again.
void draw_lost_screen() {
    if (at_prompt) prompt_redraw = true;
    else draw_screens();
}

// Stops the program with the terminal as the user had it, and brings the
// screens back when it is continued.
void suspend_screens() {
    static const char leave[] = "\x1b[m\x1b[?1049l";
    static const char enter[] = "\x1b[?1049h";
    port_flush();
    write_all(STDOUT_FILENO, leave, sizeof leave - 1);
    set_tty_mode(&tty_saved);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stopped here until continued
    install_handler(SIGTSTP, on_suspend, 0);
    reapply_tty_mode();
    write_all(STDOUT_FILENO, enter, sizeof enter - 1);
    draw_lost_screen();
}

// Acts on what the signal handlers recorded.  A terminating signal ends the
// program here, through exit.
void act_on_signals() {
    if (pending_continue) {
        pending_continue = 0;
        reapply_tty_mode();
    }
    if (pending_signal != 0) {
        dying_signal = pending_signal;
        exit(128 + dying_signal);
    }
    if (pending_suspend) {
        pending_suspend = 0;
        if (raw_mode) suspend_screens();
    }
    // After a resize the terminal may have lost what was drawn, and the
    // prompt's line its room: drawn again in raw mode; a prompt in line mode
    // is left to the terminal, which holds the line being typed.
    if (pending_resize) {
        pending_resize = 0;
        if (raw_mode) draw_lost_screen();
    }
}

// Waits until fd is readable, or the timeout (ms, -1 none) runs out: 1
// readable, 0 timed out or the prompt's screen to be drawn again.  Signals
// are acted on while waiting.
int wait_readable(int fd, int timeout_ms) {
    for (;;) {
        act_on_signals();
        if (at_prompt && prompt_redraw) return 0;
        struct pollfd pfd[2] = {{fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
        const int n = poll(pfd, 2, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        if (pfd[1].revents & POLLIN) {
            drain_signal_pipe();
            continue;
        }
        return 1;
    }
}

void shutdown() {
    // A signal that came while nothing waited (the open of the dictionary,
    // say) still ends the program as itself.
    if (dying_signal == 0) dying_signal = pending_signal;
    if (translator.alternate_screen) port_write("\x1b[>3l", 5);
    if (fatal_message != nullptr) {
        port_write(fatal_message, strlen(fatal_message));
        port_write("\r\n", 2);
    }
    port_flush();
    leave_raw_mode();
    if (tty_saved_valid) set_tty_mode(&tty_saved);
    if (dying_signal != 0) {
        signal(dying_signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, dying_signal);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(dying_signal);
    }
}

uint16_t key_value(const KeyResult& r) {
    last_shift = r.shift ? 1 : 0;
    return static_cast<uint16_t>(r.scan << 8 | r.ch);
}

void consume_keys(size_t n) {
    memmove(key_buf, key_buf + n, key_len - n);
    key_len -= n;
}

// Length of the line held at the start of line_in (without its end), or -1
// when no line end has arrived yet.
long take_line_end() {
    const void* nl = memchr(line_in, '\n', line_in_len);
    if (nl == nullptr) return -1;
    return static_cast<const char*>(nl) - line_in;
}

// Waits, keys left unread, while the notice stands in for the screens;
// signals are acted on meanwhile (a break ends the program).
void wait_for_room() {
    while (notice_shown) {
        struct pollfd pfd = {signal_pipe[0], POLLIN, 0};
        if (poll(&pfd, 1, SIZE_CHECK_MS) > 0) drain_signal_pipe();
        act_on_signals();
        if (notice_shown && !terminal_too_small()) draw_screens();
    }
}

}  // namespace

void port_init() {
    file_guard_standard_fds();  // before anything here opens a file
    setlocale(LC_ALL, "");
    charset = charset_from_codeset(nl_langinfo(CODESET));
    // Widths of characters are judged by the C library, which needs a UTF-8
    // locale for them: the terminal gets UTF-8 also where the locale's own
    // set holds no Japanese.
    if (charset == CHARSET_UTF8 && strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
    translator_init(&translator, charset);
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) signal_pipe[0] = signal_pipe[1] = -1;
    for (int sig : ENDING_SIGNALS) install_handler(sig, on_ending_signal, 0);
    install_handler(SIGCONT, on_continue, SA_RESTART);
    install_handler(SIGWINCH, on_resize, SA_RESTART);
    install_handler(SIGTSTP, on_suspend, 0);
    signal(SIGPIPE, SIG_IGN);
    open_tty();
    atexit(shutdown);
}

void port_write(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (translator.out_len >= FLUSH_THRESHOLD) port_flush();
        translator_feed(&translator, static_cast<uint8_t>(bytes[i]));
    }
}

void port_flush() {
    if (translator.out_len == 0) return;
    write_all(STDOUT_FILENO, translator.out, translator.out_len);
    translator.out_len = 0;
}

uint16_t port_read_key() {
    if (tty_fd < 0) port_fatal("No terminal to read keys from (/dev/tty)");
    at_prompt = false;
    // The mode first, then the screen: a key pressed once the screen is
    // seen arrives in the mode that reads it.
    enter_raw_mode();
    if (terminal_too_small()) show_size_notice();
    else if (notice_shown) draw_screens();
    else port_flush();
    for (;;) {
        wait_for_room();
        if (key_len > 0) {
            const KeyResult r = decode_key(key_buf, key_len);
            if (r.status != KEY_NEED_MORE) {
                consume_keys(r.consumed);
                if (r.status == KEY_FOUND) return key_value(r);
                continue;
            }
        }
        if (key_len == sizeof key_buf || wait_readable(tty_fd, key_len > 0 ? ESCAPE_TIMEOUT_MS : -1) == 0) {
            const KeyResult r = decode_key_timeout(key_buf, key_len);
            consume_keys(r.consumed);
            if (r.status == KEY_FOUND) return key_value(r);
            continue;
        }
        const ssize_t got = ::read(tty_fd, key_buf + key_len, sizeof key_buf - key_len);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            // The terminal has hung up: leave as on SIGHUP.
            pending_signal = SIGHUP;
            act_on_signals();
        }
        key_len += static_cast<size_t>(got);
    }
}

bool port_line_from_keys() { return line_from_keys; }

LineKey port_read_line_key() {
    // The mode first, then the prompt seen: a key typed once the prompt is
    // seen arrives in the mode that reads it.
    enter_raw_mode();
    at_prompt = true;
    port_flush();
    for (;;) {
        if (prompt_redraw) {
            prompt_redraw = false;
            return LineKey{LK_REDRAW, {0, 0}, 0};
        }
        LineKeyResult r{KEY_NEED_MORE, 0, LK_CHAR};
        if (key_len > 0) r = decode_line_key(charset, key_buf, key_len);
        if (r.status == KEY_NEED_MORE) {
            if (key_len < sizeof key_buf && wait_readable(tty_fd, key_len > 0 ? ESCAPE_TIMEOUT_MS : -1) == 1) {
                const ssize_t got = ::read(tty_fd, key_buf + key_len, sizeof key_buf - key_len);
                if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (got <= 0) {
                    // The terminal has hung up: leave as on SIGHUP.
                    pending_signal = SIGHUP;
                    act_on_signals();
                }
                key_len += static_cast<size_t>(got);
                continue;
            }
            if (prompt_redraw) continue;
            r = decode_line_key_timeout(key_buf, key_len);
        }
        LineKey key{r.kind, {0, 0}, 0};
        if (r.status == KEY_FOUND && r.kind == LK_CHAR) {
            char sjis[3];
            const size_t n = charset_to_sjis(charset, reinterpret_cast<const char*>(key_buf), r.consumed, sjis, sizeof sjis);
            if (n == 1 || n == 2) {
                memcpy(key.bytes, sjis, n);
                key.len = static_cast<uint8_t>(n);
            } else {
                r.status = KEY_IGNORED;
                port_bell();  // no Shift-JIS form: no reading can hold it
            }
        }
        consume_keys(r.consumed);
        if (r.status == KEY_FOUND) return key;
    }
}

int port_columns() {
    struct winsize ws;
    if (tty_fd < 0 || ioctl(tty_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return NEEDED_COLUMNS;
    return ws.ws_col;
}

void port_bell() {
    port_flush();
    write_all(STDOUT_FILENO, "\a", 1);
}

uint8_t port_shift_state() { return last_shift; }

uint8_t port_crt_mode() { return 0; }  // 25-line mode: the exit handler restores the screen

LineRead port_read_line(char* buf, size_t cap) {
    at_prompt = false;
    leave_raw_mode();  // before the prompt is seen, so a Return typed at once ends the line
    port_flush();
    char raw[LINE_RAW_MAX];
    size_t raw_len = 0;
    bool have_any = false;
    for (;;) {
        const long end = take_line_end();
        const size_t chunk = end >= 0 ? static_cast<size_t>(end) : line_in_len;
        if (chunk > 0 || end >= 0) have_any = true;
        const size_t keep = chunk < sizeof raw - raw_len ? chunk : sizeof raw - raw_len;
        memcpy(raw + raw_len, line_in, keep);
        raw_len += keep;
        const size_t used = end >= 0 ? chunk + 1 : chunk;
        memmove(line_in, line_in + used, line_in_len - used);
        line_in_len -= used;
        if (end >= 0) break;
        if (input_ended) {
            if (!have_any) return LINE_END_OF_INPUT;
            break;
        }
        if (wait_readable(STDIN_FILENO, -1) == 0) continue;
        const ssize_t got = ::read(STDIN_FILENO, line_in + line_in_len, sizeof line_in - line_in_len);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) input_ended = true;
        else line_in_len += static_cast<size_t>(got);
    }
    if (raw_len > 0 && raw[raw_len - 1] == '\r') --raw_len;
    // A NUL is a character without a reading code: it goes, the line stays.
    size_t kept = 0;
    for (size_t i = 0; i < raw_len; ++i) {
        if (raw[i] != 0) raw[kept++] = raw[i];
    }
    charset_to_sjis(charset, raw, kept, buf, cap);
    translator_at_line_start(&translator);
    return raw_len == 0 ? LINE_EMPTY : LINE_TYPED;
}

void port_sleep_ms(int ms) {
    port_flush();
    // Sleeping on the signal pipe: a break ends the wait at once.
    if (signal_pipe[0] >= 0) {
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            act_on_signals();
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (elapsed >= ms) return;
            struct pollfd pfd = {signal_pipe[0], POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(ms - elapsed)) > 0) drain_signal_pipe();
        }
    }
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
    act_on_signals();
}

void port_text_to_sjis(const char* text, char* out, size_t cap) {
    // Each character Shift-JIS lacks shows as '?', as a control byte does.
    const size_t n = charset_to_sjis(charset, text, strlen(text), out, cap, '?');
    // Trail bytes are 0x40 or more: every byte below 0x20 is a control.
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<uint8_t>(out[i]);
        if (b < 0x20 || b == 0x7F) out[i] = '?';
    }
}

void port_fatal(const char* msg) {
    fatal_message = msg;
    exit(1);
}
