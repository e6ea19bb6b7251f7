/*
 * Sorts a command's arguments into option values and operands, and turns single operands into
 * checked values. The order is parse_cli_args first, then need_operands, then the converters on
 * the operands found. CliArgs is complete only after parse_cli_args returns 0, because an error
 * stops the scan with the earlier arguments already stored. An error has been printed by the time
 * its status comes back, so a caller only has to pass the status on.
 */
#include "cli/options.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/output.h"
#include "dic/dic.h"
#include "kana/romaji.h"
#include "text/convert.h"

namespace {

// The row of the option arg names (with its value joined by = when value
// is set), or -1.
int option_row(const CliForm& form, const char* arg, const char** value) {
    *value = nullptr;
    for (size_t i = 0; i < form.option_count; ++i) {
        const CliOption& o = form.options[i];
        const size_t n = strlen(o.name);
        if (strncmp(arg, o.name, n) != 0) continue;
        // The whole name must match: --head and --header-fromx both miss --header-from, and a flag
        // written --romaji=x ends at -1.
        if (arg[n] == 0) return static_cast<int>(i);
        if (arg[n] == '=' && o.takes_value) {
            *value = arg + n + 1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

int parse_cli_args(const CliForm& form, int argc, char** argv, CliArgs* out) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool options_end = form.operands_only_after >= 0 &&
                                 static_cast<int>(out->operands.size()) >= form.operands_only_after;
        const bool looks_like_option = arg[0] == '-' && arg[1] != 0;
        if (form.option_count == 0 || options_end || !looks_like_option) {
            if (form.max_operands >= 0 && static_cast<int>(out->operands.size()) >= form.max_operands) {
                return unexpected_operand(form.command, arg);
            }
            out->operands.push_back(arg);
            continue;
        }
        const char* joined = nullptr;
        const int row = option_row(form, arg, &joined);
        // The argument begins with - and has more after it, so this reports an unknown option, not
        // too many operands.
        if (row < 0) return unexpected_operand(form.command, arg);
        // row also indexes out->values, so option_count must not exceed CLI_MAX_OPTIONS.
        const CliOption& o = form.options[row];
        if (!o.takes_value) {
            out->values[row] = "";
        } else if (joined != nullptr) {
            out->values[row] = joined;
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like: --header-from --romaji makes
            // --romaji the value.
            out->values[row] = argv[++i];
        } else {
            return usage_error(std::string(arg) + " needs a value");
        }
    }
    return 0;
}

int need_operands(const CliForm& form, const CliArgs& args, size_t n) {
    return args.operands.size() >= n ? 0 : usage_error(std::string(form.command) + ": too few operands");
}

int word_number_operand(const char* arg, int* n) {
    char* end = nullptr;
    const long v = strtol(arg, &end, 10);
    // 12x fails on *end, and a number too large for long is clamped by strtol, so the range test
    // refuses it.
    if (end == arg || *end != 0 || v < 1 || v > MAX_ENTRIES) {
        return usage_error("N must be a word number, 1 to " + std::to_string(MAX_ENTRIES));
    }
    *n = static_cast<int>(v);
    return 0;
}

int romaji_operand(const char* arg, std::string* utf8) {
    char sjis[2 * ROMAJI_MAX];
    size_t len = 0;
    if (!romaji_to_hiragana(arg, strlen(arg), sjis, sizeof sjis, &len) || !sjis_to_utf8(std::string(sjis, len), utf8)) {
        return usage_error(std::string("--romaji: \"") + arg + "\" is not romaji");
    }
    return 0;
}

int reading_operand(const char* arg, bool romaji, std::string* utf8, int status) {
    return romaji ? romaji_operand(arg, utf8) : operand_text(arg, utf8, status);
}
