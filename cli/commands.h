// The commands of qiradic: one table of them with their arguments and help,
// from which the usage text is made and main dispatches.  A new command is
// one row in the table (cli/commands.cc) and one function `run_NAME`
// declared here.
//
// Exit status of every command: 0 done, 1 refused or faults found, 2 usage
// (find: 0 found, 1 nothing found, 2 usage or a dictionary it cannot read).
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

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// One command's synopsis and help, as `qiradic CMD --help` prints them.
std::string qiradic_command_usage(const QiradicCommand* c);
// The command of that name, or null.
const QiradicCommand* find_qiradic_command(const char* name);
// Runs the command line (argv[1] is the command): the exit status.
int run_qiradic(int argc, char** argv);

// ---- The handlers --------------------------------------------------------

int run_build(int argc, char** argv);
int run_dump(int argc, char** argv);
int run_check(int argc, char** argv);
int run_set(int argc, char** argv);
int run_find(int argc, char** argv);
int run_add(int argc, char** argv);
extern const char* const ADD_ARGS;
int run_remove(int argc, char** argv);
int run_edit(int argc, char** argv);
int run_export(int argc, char** argv);  // cli/cmd_exchange.cc
int run_import(int argc, char** argv);

// ---- Shared by the handlers ----------------------------------------------

// Every message goes out as text only (text_only below): a path, a word or a
// line of a listing in it cannot act on the terminal.
// "qiradic: WHAT" on standard error, then the running command's usage (every
// command's before one is known); returns 2.
int usage_error(const char* what);
// The usage error of an operand a command cannot take where it stands: an
// unknown option ("-..."), else one operand too many.
int unexpected_operand(const char* command, const char* arg);
// "qiradic: WHAT" on standard error; returns 1.
int refuse(const std::string& what);
// Exit status of a change written after which the system could not confirm
// it reached the disk (the message says so; nothing is to be retried).
constexpr int STATUS_WRITTEN_UNCONFIRMED = 4;
// "qiradic: PATH: REASON" and STATUS_WRITTEN_UNCONFIRMED.
int written_unconfirmed(const char* path, const std::string& reason);
// "qiradic: PATH: REASON" on standard error; returns 1.
int refuse_file(const char* path, const std::string& reason);
// The message with every control shown as '?': C0 controls and DEL, and in
// a UTF-8 locale also the C1 controls and bytes that are no UTF-8 character.
std::string text_only(const std::string& message);
// Text from the command line or for the terminal, between the locale's
// character set and UTF-8 (a character that does not convert becomes ?).
std::string from_terminal(const char* arg);
std::string to_terminal(const std::string& utf8);
// The bytes that build makes of an exact listing's text: as its layout lines
// say, or afresh with repack; the header's other bytes from kept when given.
// (A plain listing is run_build's own.)  False with the line and reason.
struct Fault;
struct BuildStats;
// The header a build keeps (--header-from): the old dictionary's header bytes
// and where its index ends, the room the new index has.
struct KeptHeader {
    std::vector<uint8_t> bytes;  // the old header, DIC_HEADER_SIZE bytes
    int index_end = 0;
    std::string whose;  // the old dictionary's path, for the refusal
};
// Reads the dictionary at old_path once for the header it gives; false with
// the reason (for "qiradic: OLD.DIC: reason").
bool read_kept_header(const char* old_path, KeptHeader* out, std::string* why);
bool make_dictionary_bytes(const std::string& text, const KeptHeader* kept, bool repack, std::vector<uint8_t>* file,
                           Fault* err, BuildStats* stats);
// Puts the kept header's other bytes into a built file; refused when the
// file's index needs more room than the old one had.
bool take_kept_header(std::vector<uint8_t>* file, const KeptHeader& kept, Fault* err);
// Writes an output (a listing, an export): to standard output for "-",
// otherwise as a whole new file put in place of the old one
// (dic_write_new_file: never over source, the input it was made from, which
// may be null).
// False with the reason, without the path, when it cannot be written.
bool write_output(const char* path, const std::string& bytes, const char* source, std::string* reason,
                  bool* unconfirmed = nullptr);
