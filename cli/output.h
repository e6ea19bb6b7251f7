// What every qiradic command says and how: the messages on standard error
// ("qiradic: FILE: reason"), the summary line, text for the terminal and
// from the command line, and outputs written whole.  The commands' files
// use these and nothing of each other; the command table (cli/commands.h)
// tells this module the usage to show after a usage error.
//
// Every message goes out as text only (text_only below): a path, a word or a
// line of a listing in it cannot act on the terminal.
#pragma once

#include <string>

#include "platform/fault.h"

// ---- Exit statuses ---------------------------------------------------------
//
// The one table of qiradic's exit statuses: every command ends with one of
// these (find keeps grep's: 0 found, 1 nothing found, 2 usage or a
// dictionary it cannot read), and --help and qiradic(1) print the table.
enum ExitStatus : int {
    EXIT_DONE = 0,
    EXIT_REFUSED = 1,      // refused: the input, a file that cannot be read or written, a file in use
    EXIT_USAGE = 2,        // the command line: an unknown command or option, an operand too many or too few
    EXIT_DAMAGED = 3,      // the dictionary is damaged (check found faults, dump listed raw bytes) or is no dictionary
    EXIT_NOT_FOUND = 4,    // the reading or word asked for is not in the dictionary
    EXIT_UNCONFIRMED = 5,  // written, but the system could not confirm that it reached the disk
};
// The table as --help prints it.
extern const char* const EXIT_STATUS_HELP;
// The status of a failure of that kind.
int exit_status_of(FaultKind kind);

// The usage shown after a usage error: the running command's, set by the
// command table before the command runs (empty: none known yet, every
// command's is shown, which is `everything`).
void set_usage_after_errors(const std::string& command_usage, const std::string& everything);

// "qiradic: WHAT" on standard error, then the running command's usage (every
// command's before one is known); returns 2.
int usage_error(const std::string& what);
// The usage error of an operand a command cannot take where it stands: an
// unknown option ("-..."), else one operand too many.
int unexpected_operand(const char* command, const char* arg);
// "qiradic: WHAT" on standard error; returns 1.
int refuse(const std::string& what);
// "qiradic: PATH: REASON" on standard error; returns 1.
int refuse_file(const char* path, const std::string& reason);
// "qiradic: PATH: REASON" for a fault; returns the status of its kind.
int refuse_fault(const char* path, const Fault& fault);
// The same for a fault in an input's text: "qiradic: SOURCE:LINE: REASON"
// (SOURCE alone when the fault has no line).
int refuse_fault_at(const std::string& source, const Fault& fault);
// The summary line of a command that wrote a file: "PATH: WHAT" on
// standard error.
void say_summary(const char* path, const std::string& what);

// The message with every control shown as '?': C0 controls and DEL, and in
// a UTF-8 locale also the C1 controls and bytes that are no UTF-8 character.
std::string text_only(const std::string& message);
// Text from the command line or for the terminal, between the locale's
// character set and UTF-8 (a character that does not convert becomes ?).
std::string from_terminal(const char* arg);
// The same, false when a character of arg does not convert; and the refusal
// that names the locale's character set (EXIT_REFUSED).
bool from_terminal_text(const char* arg, std::string* utf8);
int not_locale_text(const char* what, const char* arg);
std::string to_terminal(const std::string& utf8);

// Writes an output (a listing, an export): to standard output for "-",
// otherwise as a whole new file put in place of the old one
// (dic_write_new_file: never over source, the input it was made from, which
// may be null).  False with the reason, without the path, when it cannot be
// written.
bool write_output(const char* path, const std::string& bytes, const char* source, std::string* reason);

// A listing's name in messages: "standard input" for -.
std::string input_name(const char* path);

// The command's status, after standard output is flushed: a full disk or a
// closed pipe there turns a success into a failure, with its message.
int finish_output(int status);

// "N ranges written": how much of a dictionary a change in place wrote.
std::string ranges_written(int ranges);
