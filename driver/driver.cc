// Start-up, the reading prompt cycle and the way out.
//
// Ways out:  empty line or end of input at the prompt  status 0, no message
//            the dictionary cannot be opened           status 1, the reason, then
//                                                      "<path>をオープンできません: <code>"
//            a block cannot be read                    status 1, "Read error"
//            a block cannot be written                 status 1, "Write error"
//            a break (Ctrl-C) or another ending signal  the signal, no message
// The exit handler runs on each of them.
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "dic/dic.h"
#include "kana/kana.h"
#include "platform/file.h"
#include "console/console_port.h"
#include "console/line_edit.h"
#include "screen/screen.h"

int16_t start_lines = 25;
const char* exit_message = nullptr;

namespace {

constexpr int LINE_BUFFER_SIZE = 232;
constexpr const char* DEFAULT_PATH = "\\QIRA.DIC";
constexpr size_t SHOWN_PATH_MAX = 768;    // bytes of the path kept for the message
constexpr size_t SHOWN_REASON_MAX = 512;  // and of the reason
// The reason's line, then the path, "をオープンできません: " and the code.
// Also the reason's line and "Write error".
char failure_text[SHOWN_REASON_MAX + SHOWN_PATH_MAX + 64];

char line_buffer[LINE_BUFFER_SIZE];
DicHandle* dic = nullptr;
const char* dic_path = nullptr;  // as given, or the default

// The prompt's line where it is typed at the terminal: edited here, so that
// the row shows the line that is looked up; the readings of this run are its
// history.
constexpr const char* PROMPT_TEXT = "読み？ ";
constexpr int PROMPT_WIDTH = 7;
LineEditor line_editor;
LineHistory line_history;

int32_t seconds_clock() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int32_t>(ts.tv_sec);
}

// given: the path came from the command line (else it is the default).
int open_failure(const char* path, bool given) {
    char shown[SHOWN_PATH_MAX];
    char reason[SHOWN_REASON_MAX];
    port_text_to_sjis(path, shown, sizeof shown);
    if (given) {
        port_text_to_sjis(dic_error_reason(), reason, sizeof reason);
    } else {
        // Without an argument: which file was tried, and how to name one.
        char native[32];  // of the default path
        file_native_path(native, sizeof native, path);
        char text[SHOWN_REASON_MAX + 96];
        snprintf(text, sizeof text, "%s: %s, the default; name one: qirapos DICTIONARY", dic_error_reason(), native);
        port_text_to_sjis(text, reason, sizeof reason);
    }
    snprintf(failure_text, sizeof failure_text, "%s%s%sをオープンできません: %d", reason,
             reason[0] != 0 ? "\r\n" : "", shown, dic_error);
    exit_message = failure_text;
    return 1;
}

// "Write error", after the reason on a line of its own when the store gives
// one (the file no longer the one at its path, no journal could be made).
int write_failure() {
    char reason[SHOWN_REASON_MAX];
    port_text_to_sjis(dic_error_reason(), reason, sizeof reason);
    snprintf(failure_text, sizeof failure_text, "%s%sWrite error\r\n", reason,
             reason[0] != 0 ? "\r\n" : "");
    exit_message = failure_text;
    return 1;
}

void show_transient(const char* msg) {
    console_printf("%s", msg);
    wait_seconds(1);
}

// The line under the not-found message when the reading's block is
// damaged (the store's reason says which): where to look, within 80
// columns (the path is left out where it would not fit).
void show_not_found() {
    char note[SHOWN_PATH_MAX + 128] = "";
    if (dic_error_reason()[0] != 0) {
        char shown[SHOWN_PATH_MAX];
        port_text_to_sjis(dic_path, shown, sizeof shown);
        char text[sizeof note - 2];
        const int width = snprintf(text, sizeof text, "%s; qiradic check %s shows where", dic_error_reason(), shown);
        if (width < 0 || width >= 80) snprintf(text, sizeof text, "%s; qiradic check DICTIONARY shows where", dic_error_reason());
        snprintf(note, sizeof note, "%s\r\n", text);
    }
    // The spelling 「見つかりませんしでした」 is the system's own message, kept as it is.
    console_printf("単語が見つかりませんしでした\r\n%s", note);
    wait_seconds(1);
}

void show_prompt_screen() {
    console_printf("\033*ＱＩＲＡ品詞変更プログラム\r\n");
    console_printf("　　　　ひらがな・半角カタカナ・アスキー(ローマ字は不可)で読み、リターンで終了\r\n%s", PROMPT_TEXT);
}

void draw_prompt_row() {
    char row[512];
    const size_t n = line_edit_render(&line_editor, PROMPT_TEXT, PROMPT_WIDTH, port_columns(), row, sizeof row);
    port_write(row, n);
}

// Reads the reading into line_buffer: key by key at the terminal, one update
// of the row a key; whole lines from anything else.
LineRead read_reading() {
    if (!port_line_from_keys()) return port_read_line(line_buffer, sizeof line_buffer);
    line_edit_start(&line_editor, LINE_BUFFER_SIZE - 1);
    for (;;) {
        const LineEditResult r = line_edit_key(&line_editor, &line_history, port_read_line_key());
        switch (r) {
            case EDIT_END_OF_INPUT: return LINE_END_OF_INPUT;
            case EDIT_BELL: port_bell(); continue;
            case EDIT_REDRAW_SCREEN: show_prompt_screen(); break;
            case EDIT_DRAW:
            case EDIT_DONE: break;
        }
        draw_prompt_row();
        if (r == EDIT_DONE) {
            console_printf("\r\n");
            return line_edit_text(&line_editor, line_buffer, sizeof line_buffer) == 0 ? LINE_EMPTY : LINE_TYPED;
        }
    }
}

}  // namespace

void wait_seconds(int16_t n) {
    const int32_t end = seconds_clock() + static_cast<int32_t>(n);
    while (seconds_clock() <= end) {
        // Sleep to just past the next change of the seconds value.
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        port_sleep_ms(static_cast<int>(1000 - now.tv_nsec / 1000000) + 1);
    }
}

void exit_handler() {
    dic_close();
    if (start_lines != 20) put_string("\033[>3l");
    if (exit_message != nullptr) console_printf("%s\r\n", exit_message);
}

int qirapos_main(int argc, char** argv) {
    atexit(exit_handler);
    if (crt_mode() & 1) start_lines = 20;
    put_string("\033[>3h");
    const char* path = argc > 1 ? argv[1] : DEFAULT_PATH;
    dic_path = path;
    dic = dic_open(path);
    if (dic == nullptr) return open_failure(path, argc > 1);

    LookupContext* ctx = &lookup_context;
    for (;;) {
        show_prompt_screen();
        // Only a line empty as typed ends the cycle: one whose characters
        // all lack a reading code is looked up as an empty reading.
        if (read_reading() != LINE_TYPED) return 0;
        kana_from_input(ctx->reading, line_buffer);
        const int16_t found = dic_lookup(ctx, dic);
        if (found == DIC_READ_FAILED) {
            exit_message = "Read error\r\n";
            return 1;
        }
        if (found == DIC_NOT_FOUND) {
            show_not_found();
            continue;
        }
        if (edit_word_list() == 0) continue;
        const int16_t stored = store_record(ctx, dic);
        if (stored == STORE_WRITE_FAILED) return write_failure();
        if (stored == STORE_DOES_NOT_FIT) show_transient("登録数が多すぎます\r\n");
    }
}
