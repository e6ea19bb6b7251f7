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

// The usage shown after a usage error: every command's until the command is
// known, then that command's alone (set by the dispatcher).
void set_usage_after_errors(const std::string& usage);

// "qiradic: WHAT" on standard error, then the usage set above; returns 2.
int usage_error(const char* what);
// The usage error of an operand a command cannot take where it stands: an
// unknown option ("-..."), else one operand too many.
int unexpected_operand(const char* command, const char* arg);
// "qiradic: WHAT" on standard error; returns 1.
int refuse(const std::string& what);
// "qiradic: PATH: REASON" on standard error; returns 1.
int refuse_file(const char* path, const std::string& reason);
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
