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
// Exit status of a change written after which the system could not confirm
// it reached the disk (the message says so: nothing is to be retried).
constexpr int STATUS_WRITTEN_UNCONFIRMED = 4;
// "qiradic: PATH: REASON" on standard error; returns STATUS_WRITTEN_UNCONFIRMED
// for a fault of kind UNCONFIRMED, 1 otherwise.
int refuse_written(const char* path, FaultKind kind, const std::string& reason);
// The summary line of a command that wrote a file: "PATH: WHAT" on
// standard error.
void say_summary(const char* path, const std::string& what);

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
// may be null).  False with the reason, without the path, when it cannot be
// written.
bool write_output(const char* path, const std::string& bytes, const char* source, std::string* reason,
                  FaultKind* kind = nullptr);

// A listing's name in messages: "standard input" for -.
std::string input_name(const char* path);

// The command's status, after standard output is flushed: a full disk or a
// closed pipe there turns a success into a failure, with its message.
int finish_output(int status);

// "N ranges written": how much of a dictionary a change in place wrote.
std::string ranges_written(int ranges);
