// End-to-end sessions: a real program in a pseudo-terminal, with libvterm as
// the screen.  Output is pumped into the emulator while waiting; waits poll
// the pseudo-terminal and stop as soon as their condition holds.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

struct PtyOptions {
    std::vector<std::string> env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    std::string term_charset = "UTF-8";  // what the emulator decodes the output from
    int rows = 25;
    int cols = 80;
    std::string shell_text = "$ previous output";  // on the screen before the program starts
};

struct CellColor {
    int fg;  // palette index, -1 for the default colour
    int bg;
};

struct ScreenCell {
    std::string ch;  // UTF-8, empty for a blank cell
    int width;       // 1, or 2 for a wide character (its right half is skipped)
    CellColor color;
    bool reverse;
};

class PtySession {
public:
    PtySession(const std::vector<std::string>& argv, const PtyOptions& options = PtyOptions());
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void send(const std::string& bytes);      // as the terminal would send a key
    void send_text(const std::string& utf8);  // converted to the terminal's character set
    // Writes into the emulator directly, as if the terminal itself changed
    // its screen (a resize that lost its contents).
    void disturb_screen(const std::string& bytes);
    // The terminal takes a new size (the program gets SIGWINCH from the kernel).
    void resize(int rows, int cols);
    bool wait_for(const std::function<bool()>& condition, int timeout_ms = 5000);
    bool wait_row(int row, const std::string& text, int timeout_ms = 5000);  // row contains text
    bool wait_screen(const std::string& text, int timeout_ms = 5000);        // any row contains text

    std::string row(int r) const;  // 1-based, UTF-8, trailing blanks removed
    CellColor color_at(int r, int c) const;
    ScreenCell cell_at(int r, int c) const;
    int cursor_row() const;
    int cursor_col() const;
    bool alternate_screen() const { return altscreen_; }
    const std::string& transcript() const { return transcript_; }  // raw bytes from the program

    // Waits for the program to end; its wait status, or -1 on timeout.
    int wait_exit(int timeout_ms = 5000);
    pid_t pid() const { return pid_; }
    int master() const { return master_; }
    std::string dump() const;

    static int on_settermprop(int prop, void* value, void* user);

private:
    void pump(int timeout_ms);
    void feed(const char* bytes, size_t n);

    pid_t pid_ = -1;
    int master_ = -1;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool altscreen_ = false;
    int status_ = -1;
    bool exited_ = false;
    std::string transcript_;
    std::string charset_;
    std::string carry_;  // an unfinished character of a non-UTF-8 stream
};
