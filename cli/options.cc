#include "cli/options.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/output.h"
#include "dic/format.h"

namespace {

// The option of the table that arg names (as "--name" or "--name=VALUE"),
// or -1; *joined points at the value after '=' when there is one.
int option_named(const char* arg, const OptionSpec* specs, size_t count, const char** joined) {
    for (size_t k = 0; k < count; ++k) {
        const size_t n = strlen(specs[k].name);
        if (strncmp(arg, specs[k].name, n) != 0) continue;
        if (arg[n] == 0) {
            *joined = nullptr;
            return static_cast<int>(k);
        }
        if (arg[n] == '=' && specs[k].takes_value) {
            *joined = arg + n + 1;
            return static_cast<int>(k);
        }
    }
    return -1;
}

bool looks_like_option(const char* arg) { return arg[0] == '-' && arg[1] != 0; }

}  // namespace

int parse_args(int argc, char** argv, const OptionSpec* specs, size_t count, OptionPlace place, ParsedArgs* out) {
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options_end || !looks_like_option(arg)) {
            out->operands.push_back(arg);
            if (place == OptionPlace::BEFORE_OPERANDS) options_end = true;
            continue;
        }
        const char* joined = nullptr;
        const int k = option_named(arg, specs, count, &joined);
        if (k < 0 || static_cast<size_t>(k) >= MAX_OPTIONS) return usage_error((std::string("unknown option \"") + arg + "\"").c_str());
        if (!specs[k].takes_value) {
            out->value[k] = "";
        } else if (joined != nullptr) {
            out->value[k] = joined;
        } else if (i + 1 < argc) {
            out->value[k] = argv[++i];
        } else {
            return usage_error((std::string(arg) + " needs a value").c_str());
        }
    }
    return 0;
}

int check_operand_count(const char* command, const ParsedArgs& args, size_t min_count, int max_count) {
    if (args.operands.size() < min_count) return usage_error((std::string(command) + ": too few operands").c_str());
    if (max_count >= 0 && args.operands.size() > static_cast<size_t>(max_count)) {
        return usage_error((std::string(command) + ": too many operands").c_str());
    }
    return 0;
}

bool parse_hex_field(const char* arg, uint8_t* value) {
    const size_t n = strlen(arg);
    if (n < 1 || n > 2) return false;
    unsigned v = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = arg[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    *value = static_cast<uint8_t>(v);
    return true;
}

bool parse_word_number(const char* arg, int* n) {
    char* end = nullptr;
    const long v = strtol(arg, &end, 10);
    if (end == arg || *end != 0 || v < 1 || v > MAX_ENTRIES) return false;
    *n = static_cast<int>(v);
    return true;
}

int word_number_error() { return usage_error(("N must be a word number, 1 to " + std::to_string(MAX_ENTRIES)).c_str()); }
