/*
 * Carries text between the program and its surroundings: messages to standard error, results to
 * standard output or a file, and operands from the locale's character set into UTF-8. Messages
 * pass through text_only on their way to err_write, which flushes standard output first. One flag,
 * out_failed, collects failures of standard output from out_write, err_write and out_flush, and
 * finish_output turns it into the exit status, so it belongs at the end of a command.
 */
#include "cli/output.h"

#include <cstdint>
#include <cstring>
#include <cstdio>

#include "dic/dic.h"
#include "dic/journal.h"
#include "listing/plain.h"
#include "ops/dic_tools.h"
#include "text/charset.h"
#include "text/convert.h"
#include "text/utf8.h"

namespace {

const QiradicCommand* running_command = nullptr;  // null before one is known
std::string (*usage_of_command)(const QiradicCommand*) = nullptr;
std::string (*usage_of_all)() = nullptr;

bool locale_is_utf8() { return strcmp(locale_iconv_name(), "UTF-8") == 0; }

bool is_control(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The status of convert_text is dropped on purpose of display: what cannot be converted shows as
// ?, and the text is still returned.
std::string recode(const std::string& in, const char* to, const char* from) {
    std::string out;
    convert_text(to, from, in, &out, "?");
    return out;
}

// Once set it is not cleared, so a later flush that succeeds cannot hide output already lost.
bool out_failed = false;  // a write to standard output failed

}  // namespace

void out_write(std::string_view text) {
    if (out_failed || text.empty()) return;
    // A short count is a failure too. Buffered text may fail only later, at a flush, which is why
    // out_flush tests again.
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size()) out_failed = true;
}

void err_write(std::string_view text) {
    if (fflush(stdout) != 0) out_failed = true;
    if (!text.empty()) fwrite(text.data(), 1, text.size(), stderr);
}

bool out_flush() {
    if (fflush(stdout) != 0) out_failed = true;
    return !out_failed;
}

void set_usage_after_errors(const QiradicCommand* command, std::string (*command_usage)(const QiradicCommand*),
                            std::string (*everything)()) {
    running_command = command;
    usage_of_command = command_usage;
    usage_of_all = everything;
}

// A usage error of a command is followed by that command's usage, so that
// the reason stays on the screen; without a known command, by every one.
int usage_error(const std::string& what) {
    // The newline is added after text_only, which would turn it into a ?.
    err_write("qiradic: " + text_only(what) + "\n");
    if (running_command != nullptr && usage_of_command != nullptr) {
        err_write(usage_of_command(running_command) + "(qiradic --help lists every command)\n");
    } else if (usage_of_all != nullptr) {
        err_write(usage_of_all());
    }
    return EXIT_USAGE;
}

int unexpected_operand(const char* command, const char* arg) {
    if (arg[0] == '-' && arg[1] != 0) return usage_error(std::string("unknown option \"") + arg + "\"");
    return usage_error(std::string(command) + ": too many operands");
}

int refuse(const std::string& what, int status) {
    err_write("qiradic: " + text_only(what) + "\n");
    return status;
}

int refuse_file(const char* path, const std::string& reason, int status) { return refuse(std::string(path) + ": " + reason, status); }

void say_summary(const char* path, const std::string& what) { err_write(text_only(std::string(path) + ": " + what) + "\n"); }

// Walks the message one character at a time, or one byte at a time outside UTF-8. In UTF-8 the
// bytes C2 9B decode to the control U+009B and become a single ?, while a stray 9B decodes to
// nothing and becomes a ? of its own.
std::string text_only(const std::string& message) {
    std::string out;
    const bool utf8 = locale_is_utf8();
    for (size_t i = 0; i < message.size();) {
        uint32_t cp = static_cast<uint8_t>(message[i]);
        // Outside UTF-8 a byte of 0x80 or more belongs to a multibyte
        // character of the locale's set (Shift-JIS trail bytes are 0x40 up).
        const size_t n = !utf8 || cp < 0x80 ? 1 : utf8_decode(message.data() + i, message.size() - i, &cp);
        if (n == 0 || (is_control(cp) && (utf8 || cp < 0x80))) {
            out += '?';
            // A failed decode has length 0, so one byte is skipped to keep the loop moving.
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(message, i, n);
        i += n;
    }
    return out;
}


int operand_text(const char* arg, std::string* utf8, int status) {
    const std::string in(arg);
    bool read = true;
    // In a UTF-8 locale nothing is converted, only checked: the loop stops at the first sequence
    // that does not decode. *utf8 is filled even when the check fails, so only the status tells
    // whether it may be used.
    if (locale_is_utf8()) {
        *utf8 = in;
        for (size_t i = 0; i < in.size() && read;) {
            uint32_t cp = 0;
            const size_t n = utf8_decode(in.data() + i, in.size() - i, &cp);
            read = n > 0;
            i += n;
        }
    } else {
        utf8->clear();
        read = convert_text("UTF-8", locale_iconv_name(), in, utf8, "?");
    }
    if (read) return 0;
    return refuse("\"" + in + "\" cannot be read in the locale's character set, " + locale_iconv_name() +
                      " (LC_ALL or LANG names the locale)",
                  status);
}

std::string to_terminal(const std::string& utf8) {
    return locale_is_utf8() ? utf8 : recode(utf8, locale_iconv_name(), "UTF-8");
}

bool write_output(const char* path, const std::string& bytes, const char* source, std::string* reason,
                  FaultKind* kind) {
    if (strcmp(path, "-") == 0) {
        out_write(bytes);
        // The flush brings out a write error now, while the caller can still report it as this
        // output's failure.
        if (!out_flush()) {
            *reason = "standard output: cannot write";
            return false;
        }
        return true;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    Fault fault;
    if (dic_write_new_file(path, data, bytes.size(), source != nullptr ? source : "", &fault)) return true;
    *reason = fault.reason;
    // A false return does not always mean there is no new file, so a caller that must tell the
    // cases apart has to pass kind.
    if (kind != nullptr) *kind = fault.kind;
    return false;
}

std::string input_name(const char* path) { return strcmp(path, "-") == 0 ? "standard input" : path; }

int finish_output(int status) {
    // out_flush stands first in the test so that the flush happens for a failed command as well.
    if (!out_flush() && status == 0) {  // a command that failed has said why
        err_write("qiradic: standard output: cannot write\n");
        return EXIT_REFUSED;
    }
    return status;
}

std::string ranges_written(int ranges) { return counted(static_cast<size_t>(ranges), "range") + " written"; }

std::string codes_refusal(const std::vector<uint8_t>& codes) {
    Fault fault;
    // An empty result means the codes are valid, so callers test the string for emptiness.
    if (word_codes_valid(codes, &fault)) return "";
    std::string why = fault.reason;
    // Not too many: then a code without a label.
    if (codes.size() <= static_cast<size_t>(MAX_POS_CODES)) why += " (qiradic codes lists every code and its label)";
    return why;
}
