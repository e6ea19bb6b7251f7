// The commands of qiradic: one table of them with their arguments and help,
// from which the usage text is made and main dispatches.  A new command is
// one row in the table (cli/commands.cc) and one function `run_NAME`
// declared here, in a file of its own (cli/cmd_NAME.cc) that reads its
// arguments with cli/options.h, calls the operation of ops/ and says what
// came of it with cli/output.h.
//
// Exit status of every command: the one table of cli/exit_status.h (find:
// 0 found, 1 nothing found, 2 usage or a dictionary it cannot read).
//
// The usage fits an 80-column terminal: each row's "qiradic NAME ARGS" on
// a line of its own, broken where longer only at spaces outside [...], the
// lines it goes on in indented to the column of its first argument; the help
// beneath it, indented less (four past "usage: "), broken at spaces.
//
// The synopsis (args) is read by the bash completion too: operands in upper
// case, those naming a file hold DIC, LISTING, FILE, OUT or SOURCE (or offer
// - as SOURCE|-); options [--flag], [--option VALUE], [--a VALUE | --b] or
// --option VALUE, a VALUE of fixed words in lower case as a|b|c; "..." after
// an operand repeats it; " | " between whole forms of the command.  Spaces
// single, and ASCII only (a byte is a column).
#pragma once

#include <string>

#include "cli/output.h"  // what the handlers share

struct QiradicCommand {
    const char* name;
    const char* args;  // operands, as the usage and "NAME takes ARGS" show them
    int min_args;      // operands after the name
    int max_args;      // -1: no limit
    // argv[0] is the command's name, argv[1..argc-1] its operands.
    int (*run)(int argc, char** argv);
    const char* help;  // one line
};

extern const QiradicCommand qiradic_commands[];  // ends with a row of null name
// The usage text: each command's synopsis and help, then the listing's summary.
std::string qiradic_usage();
// The table of exit statuses (cli/exit_status.h) as --help prints it.
std::string qiradic_exit_status_text();
// One command's synopsis and help, as `qiradic CMD --help` prints them.
std::string qiradic_command_usage(const QiradicCommand* c);
// The command of that name, or null.
const QiradicCommand* find_qiradic_command(const char* name);
// Runs the command line (argv[1] is the command): the exit status.
int run_qiradic(int argc, char** argv);

// ---- The handlers, a file each --------------------------------------------

int run_build(int argc, char** argv);
int run_dump(int argc, char** argv);
int run_check(int argc, char** argv);
int run_set(int argc, char** argv);
int run_find(int argc, char** argv);
int run_add(int argc, char** argv);
int run_remove(int argc, char** argv);
int run_edit(int argc, char** argv);
int run_codes(int argc, char** argv);
int run_export(int argc, char** argv);  // cli/cmd_exchange.cc
int run_import(int argc, char** argv);  // cli/cmd_exchange.cc
