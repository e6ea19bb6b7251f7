// The one reader of a command's arguments: its options (from a table of
// them) and its operands, and the fields every command reads alike (a word
// number).  A command states its options once, reads them here into its own
// request and checks its operand count; every usage error is said here or by
// the command through usage_error (cli/output.h).
//
// An option is "--name", or "--name VALUE" / "--name=VALUE" for one that
// takes a value.  "-" alone is an operand (standard input or output).  Where
// options may stand:
//   BEFORE_OPERANDS  from the first argument up to the first operand; every
//                    argument after it is an operand (build, dump)
//   ANYWHERE         between operands too (export, import)
// An argument that begins with '-' where an option may stand and is none of
// the table's is refused as an unknown option.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct OptionSpec {
    const char* name;  // "--header-from"
    bool takes_value;
};

enum class OptionPlace { BEFORE_OPERANDS, ANYWHERE };

constexpr size_t MAX_OPTIONS = 8;  // options of one command

struct ParsedArgs {
    // For each option of the table, in its order: null when not given, its
    // value when given ("" for one that takes none).  The last one given wins.
    const char* value[MAX_OPTIONS] = {};
    std::vector<const char*> operands;
};

// Reads argv[1..argc-1] (argv[0] is the command's name, used in messages)
// against count options of specs.  0, or the status of the usage error it
// has shown ("unknown option", "--name needs a value").
int parse_args(int argc, char** argv, const OptionSpec* specs, size_t count, OptionPlace place, ParsedArgs* out);

// "CMD: too few operands" / "CMD: too many operands" when out of
// [min_count, max_count] (max_count < 0: no limit); 0 when within.
int check_operand_count(const char* command, const ParsedArgs& args, size_t min_count, int max_count);

// A hex field of the command line (a code, an attribute): one or two hex
// digits, as the editor reads a token ("1" is 01); false for anything else.
bool parse_hex_field(const char* arg, uint8_t* value);

// A word number N, 1 to the most a reading holds; false for anything else.
bool parse_word_number(const char* arg, int* n);
// The usage error of a word number that is none.
int word_number_error();
