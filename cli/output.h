// What every qiradic command says, in one place: the messages on standard
// error ("qiradic: FILE: reason"), the summary line of a change, the usage
// after a usage error, and text crossing the terminal (text_only,
// from_terminal, to_terminal).  A command prints nothing else on standard
// error.
//
// Every message goes out as text only (text_only below): a path, a word or a
// line of a listing in it cannot act on the terminal.
#pragma once

#include <cstddef>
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
// The table as --help prints it, a status a line.
extern const char* const EXIT_STATUS_HELP;
// The status of a failure of that kind.
int exit_status_of(FaultKind kind);

// The usage shown after a usage error: every command's until the command is
// known, then that command's alone (set by the dispatcher).
void set_usage_after_errors(const std::string& usage);

// "qiradic: WHAT" on standard error, then the usage set above; returns
// EXIT_USAGE.
int usage_error(const char* what);
// The usage error of an operand a command cannot take where it stands: an
// unknown option ("-..."), else one operand too many.
int unexpected_operand(const char* command, const char* arg);
// "qiradic: WHAT" on standard error; returns EXIT_REFUSED.
int refuse(const std::string& what);
// "qiradic: PATH: REASON" on standard error; returns EXIT_REFUSED.
int refuse_file(const char* path, const std::string& reason);
// "qiradic: PATH: REASON" for a fault; returns the status of its kind.
int refuse_fault(const char* path, const Fault& fault);
// The same for a fault in an input's text: "qiradic: SOURCE:LINE: REASON"
// (SOURCE alone when the fault has no line).
int refuse_fault_at(const std::string& source, const Fault& fault);
// The summary line of a command that wrote or built: "PATH: WHAT" on
// standard error (no "qiradic: ": it is no refusal).
void summary_line(const char* path, const std::string& what);
// "N ranges written", the part of a change's summary that says how many
// ranges of bytes went to the file.
std::string ranges_written(int n);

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
// may be null).
// False with the reason, without the path, when it cannot be written.
bool write_output(const char* path, const std::string& bytes, const char* source, std::string* reason);

// A command's status, with a full disk or a closed pipe on standard output
// made a failure instead of a silent success.
int finish_output(int status);
