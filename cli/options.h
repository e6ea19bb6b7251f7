// The one reading of a qiradic command's arguments: its options (by the
// command's table of them) and its operands, as every command takes them.
//
//   --name VALUE and --name=VALUE   an option with a value
//   --name                          a flag
//   -                               an operand (standard input or output)
//   -x, --x                         an option the command does not take:
//                                   a usage error ("unknown option")
//
// Options may stand before, among or after the operands; after a command's
// `operands_only_after` operands every argument is an operand (so that a
// word of `add` may begin with -).  A command without options takes every
// argument as an operand.  Errors are usage errors (cli/output.h), status 2.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One option a command takes.
struct CliOption {
    const char* name;  // "--header-from"
    bool takes_value;
};

constexpr size_t CLI_MAX_OPTIONS = 8;  // options of one command

struct CliArgs {
    // By the option's row: its value, "" for a flag given, null when absent
    // (the last one given counts).
    const char* values[CLI_MAX_OPTIONS] = {};
    std::vector<const char*> operands;
    bool given(size_t option) const { return values[option] != nullptr; }
};

struct CliForm {
    const char* command;        // for "COMMAND: too many operands"
    const CliOption* options;   // option_count rows
    size_t option_count;
    int max_operands;           // -1: no limit
    int operands_only_after;    // -1: options anywhere
};

// argv[0] is the command's name.  0, or the status of the usage error
// already reported.
int parse_cli_args(const CliForm& form, int argc, char** argv, CliArgs* out);

// "COMMAND: too few operands" unless at least n operands were given: 0 or 2.
int need_operands(const CliForm& form, const CliArgs& args, size_t n);

// The option --romaji of the commands that take a READING (find: TEXT): a
// flag.
inline const CliOption ROMAJI_OPTION = {"--romaji", false};

// A READING (or find's TEXT) given as romaji: the hiragana it reads as, in
// UTF-8, through the prompt's romaji table (kana/romaji.h).  0 with *utf8,
// or the status of the usage error.
int romaji_operand(const char* arg, std::string* utf8);

// A READING (or find's TEXT) in UTF-8: as romaji with romaji, else as the
// locale's text (operand_text of cli/output.h, whose refusal gives status).
int reading_operand(const char* arg, bool romaji, std::string* utf8, int status = 1);

// A word number N (1 to the most words a reading has): 0 with *n, or the
// status of the usage error.
int word_number_operand(const char* arg, int* n);
