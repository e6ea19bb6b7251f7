// What every qiradic command says and how: the messages on standard error
// ("qiradic: FILE: reason"), the summary line, text for the terminal and
// from the command line, and outputs written whole.  The commands' files
// use these and nothing of each other; the command table (cli/commands.h)
// tells this module the usage to show after a usage error.
//
// Every message goes out as text only (text_only below): a path, a word or a
// line of a listing in it cannot act on the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/exit_status.h"

// The usage shown after a usage error: the running command's, set by the
// command table before the command runs (null: none known yet, every
// command's is shown, which everything makes).  The texts are made only
// when an error shows them.
struct QiradicCommand;
void set_usage_after_errors(const QiradicCommand* command, std::string (*command_usage)(const QiradicCommand*),
                            std::string (*everything)());

// "qiradic: WHAT" on standard error, then the running command's usage (every
// command's before one is known); returns EXIT_USAGE.
int usage_error(const std::string& what);
// The usage error of an operand a command cannot take where it stands: an
// unknown option ("-..."), else one operand too many.
int unexpected_operand(const char* command, const char* arg);
// "qiradic: WHAT" on standard error; returns status (cli/exit_status.h).
int refuse(const std::string& what, int status = EXIT_REFUSED);
// "qiradic: PATH: REASON" on standard error; returns status.
int refuse_file(const char* path, const std::string& reason, int status = EXIT_REFUSED);
// The summary line of a command that wrote a file: "PATH: WHAT" on
// standard error.
void say_summary(const char* path, const std::string& what);

// Standard output and standard error as every command writes them: through
// the C library's streams, standard output buffered and standard error not,
// standard output flushed before anything goes to standard error (so that
// the two keep their order on one terminal or file).  A write to standard
// output that fails is remembered: out_flush is false from then on.
void out_write(std::string_view text);
void err_write(std::string_view text);
bool out_flush();

// The message with every control shown as '?': C0 controls and DEL, and in
// a UTF-8 locale also the C1 controls and bytes that are no UTF-8 character.
std::string text_only(const std::string& message);
// Text for the terminal, from UTF-8 into the locale's character set (a
// character that does not convert becomes ?).
std::string to_terminal(const std::string& utf8);
// An operand's text (a reading, a word, find's TEXT) in UTF-8: 0, or, when
// the locale's character set cannot read it, the message naming that set
// and the status `status`.
int operand_text(const char* arg, std::string* utf8, int status = EXIT_REFUSED);

// Writes an output (a listing, an export): to standard output for "-",
// otherwise as a whole new file put in place of the old one
// (dic_write_new_file: never over source, the input it was made from, which
// may be null).  False with the reason, without the path, when it cannot be
// written.
// *kind (when given) gets the failure's kind: UNCONFIRMED when the new file
// is in place but the system could not confirm it on disk.
bool write_output(const char* path, const std::string& bytes, const char* source, std::string* reason,
                  FaultKind* kind = nullptr);

// A listing's name in messages: "standard input" for -.
std::string input_name(const char* path);

// The command's status, after standard output is flushed: a full disk or a
// closed pipe there turns a success into a failure, with its message.
int finish_output(int status);

// Why a word may not carry these codes (too many, or one without a label,
// with the command that lists the labels); empty when it may.
std::string codes_refusal(const std::vector<uint8_t>& codes);

// "N ranges written": how much of a dictionary a change in place wrote.
std::string ranges_written(int ranges);
