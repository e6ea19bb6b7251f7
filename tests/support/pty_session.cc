/*
 * Runs a program on a pseudo-terminal and keeps a libvterm screen of what it writes. The
 * constructor starts the program; pump() reads a piece of output, and feed() records it raw,
 * converts it to UTF-8 where needed and hands it to the emulator, which row(), cell_at() and the
 * cursor calls then query. Nothing reads in the background: output reaches the screen only inside
 * wait_for(), the waits built on it, and wait_exit(). A test therefore has to wait before it
 * looks.
 */
#include "tests/support/pty_session.h"

#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Encodes one code point in one to four bytes, six bits to each byte after the first: U+4EEE (仮)
// becomes E4 BB AE.
std::string to_utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

int settermprop_cb(VTermProp prop, VTermValue* val, void* user) {
    return PtySession::on_settermprop(static_cast<int>(prop), val, user);
}

// The slots go by position, the fourth being settermprop. libvterm keeps the pointer, so the table
// must outlive every session.
const VTermScreenCallbacks callbacks = {
    nullptr, nullptr, nullptr, settermprop_cb, nullptr, nullptr, nullptr, nullptr,
};

// The steady clock keeps deadlines right when the system time is changed.
long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Converts *carry followed by in, and leaves in *carry a character cut off at the end. A full buf
// is no special case: what was converted is appended and the loop goes round with an empty one.
std::string convert(const std::string& in, const char* to, const char* from, std::string* carry) {
    iconv_t cd = iconv_open(to, from);
    std::string src = *carry + in;
    carry->clear();
    std::string out;
    char* p = src.data();
    size_t left = src.size();
    while (left > 0) {
        char buf[1024];
        char* d = buf;
        size_t room = sizeof buf;
        const size_t r = iconv(cd, &p, &left, &d, &room);
        out.append(buf, static_cast<size_t>(d - buf));
        if (r == static_cast<size_t>(-1)) {
            // The input ends inside a character, such as after the first byte of a Shift-JIS pair;
            // the rest comes with the next piece.
            if (errno == EINVAL) {
                carry->assign(p, left);
                break;
            }
            // An invalid byte shows as ? and is stepped over, or the loop would stay on it.
            if (errno == EILSEQ) {
                out += "?";
                ++p;
                --left;
            }
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

int PtySession::on_settermprop(int prop, void* value, void* user) {
    auto* self = static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) self->altscreen_ = static_cast<VTermValue*>(value)->boolean != 0;
    return 1;
}

PtySession::PtySession(const std::vector<std::string>& argv, const PtyOptions& options) : charset_(options.term_charset) {
    vt_ = vterm_new(options.rows, options.cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Without this libvterm has no alternate buffer and refuses the switch, so altscreen_ would
    // stay false.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
    // This text does not pass through a terminal driver that would add the carriage return, so it
    // is given here.
    const std::string shell = options.shell_text + "\r\n";
    vterm_input_write(vt_, shell.data(), shell.size());

    struct winsize ws = {static_cast<unsigned short>(options.rows), static_cast<unsigned short>(options.cols), 0, 0};
    // The size goes in with the fork, so the program finds it right from its start. The child has
    // the pseudo-terminal as its standard input, output and error.
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // The program gets only options.env and TERM, nothing from the environment of the tests.
        std::vector<std::string> env_strings = options.env;
        env_strings.push_back("TERM=xterm-256color");
        std::vector<char*> env;
        for (std::string& e : env_strings) env.push_back(e.data());
        env.push_back(nullptr);
        // execve does not search PATH, so argv[0] has to be a path.
        execve(args[0], args.data(), env.data());
        // _exit skips the exit handlers and static destructors the child has copied from the test
        // process.
        _exit(127);
    }
}

PtySession::~PtySession() {
    // Once wait_exit() has reaped the program its pid may belong to another process, so it is
    // neither killed nor waited for again.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
}

void PtySession::feed(const char* bytes, size_t n) {
    transcript_.append(bytes, n);
    std::string data(bytes, n);
    if (charset_ != "UTF-8") data = convert(data, "UTF-8", charset_.c_str(), &carry_);
    vterm_input_write(vt_, data.data(), data.size());
}

void PtySession::pump(int timeout_ms) {
    struct pollfd pfd = {master_, POLLIN, 0};
    // Zero is a timeout and a negative value an error; either way the caller's loop decides
    // whether to try again.
    if (poll(&pfd, 1, timeout_ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) feed(buf, static_cast<size_t>(n));
}

void PtySession::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // The terminal may take only part of the bytes; the loop goes on from there.
        const ssize_t w = write(master_, bytes.data() + done, bytes.size() - done);
        if (w <= 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        done += static_cast<size_t>(w);
    }
}

// Not added to transcript_, which holds only what the program wrote.
void PtySession::disturb_screen(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void PtySession::resize(int rows, int cols) {
    // The emulator changes first, so that the redraw the signal brings lands on a grid of the new
    // size.
    vterm_set_size(vt_, rows, cols);
    struct winsize ws = {static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
}

void PtySession::send_text(const std::string& utf8) {
    std::string carry;
    send(charset_ == "UTF-8" ? utf8 : convert(utf8, charset_.c_str(), "UTF-8", &carry));
}

// The condition is tested before the deadline, so it is tried at least once, even with a timeout
// of 0. Each pump waits 50 ms at most, or what is left: with 30 ms to go, 30. Output ends the pump
// early and the condition is tried again.
bool PtySession::wait_for(const std::function<bool()>& condition, int timeout_ms) {
    const long end = now_ms() + timeout_ms;
    for (;;) {
        if (condition()) return true;
        const long left = end - now_ms();
        if (left <= 0) return false;
        pump(static_cast<int>(left < 50 ? left : 50));
    }
}

bool PtySession::wait_row(int r, const std::string& text, int timeout_ms) {
    return wait_for([&] { return row(r).find(text) != std::string::npos; }, timeout_ms);
}

bool PtySession::wait_screen(const std::string& text, int timeout_ms) {
    return wait_for(
        [&] {
            for (int r = 1; r <= 25; ++r) {
                if (row(r).find(text) != std::string::npos) return true;
            }
            return false;
        },
        timeout_ms);
}

std::string PtySession::row(int r) const {
    int rows, cols;
    vterm_get_size(vt_, &rows, &cols);
    if (r < 1 || r > rows) return "";
    std::string out;
    for (int c = 0; c < cols;) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{r - 1, c}, &cell);
        if (cell.chars[0] == 0) out += ' ';
        else
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) out += to_utf8(cell.chars[i]);
        // A wide character takes two columns, so its right half is stepped over; the 1 keeps the
        // loop moving should a width be 0.
        c += cell.width > 0 ? cell.width : 1;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Only palette colours give an index; a direct RGB colour reads as -1, like the default.
CellColor PtySession::color_at(int r, int c) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
    CellColor cc{-1, -1};
    if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) cc.fg = cell.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) cc.bg = cell.bg.indexed.idx;
    return cc;
}

ScreenCell PtySession::cell_at(int r, int c) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
    ScreenCell out{"", cell.width > 0 ? cell.width : 1, color_at(r, c), cell.attrs.reverse != 0};
    // libvterm marks the right half of a wide character with 0xFFFFFFFF, so asking for that cell
    // gives empty text.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0 && cell.chars[i] != 0xFFFFFFFF; ++i) {
        out.ch += to_utf8(cell.chars[i]);
    }
    return out;
}

int PtySession::cursor_row() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    // libvterm counts from 0, the tests from 1.
    return pos.row + 1;
}

int PtySession::cursor_col() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

// The status is as waitpid gives it, to be taken apart with WIFEXITED and the like. It is kept,
// since a process can be reaped only once, and later calls return it at once.
int PtySession::wait_exit(int timeout_ms) {
    if (exited_) return status_;
    const long end = now_ms() + timeout_ms;
    while (now_ms() < end) {
        int st;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            status_ = st;
            // Output can still sit in the pseudo-terminal after the program has ended; twenty
            // rounds of up to 10 ms bring it to the screen.
            for (int i = 0; i < 20; ++i) pump(10);  // what it wrote last
            return status_;
        }
        // Reading while waiting keeps the program from blocking on a full terminal buffer and
        // never ending.
        pump(20);
    }
    return -1;
}

std::string PtySession::dump() const {
    std::string s;
    // row() is empty past the last row, so a smaller screen shows bare numbers there.
    for (int r = 1; r <= 25; ++r) s += std::to_string(r) + "|" + row(r) + "\n";
    return s;
}
