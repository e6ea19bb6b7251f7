// Dictionary fixtures and text helpers for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

std::string sjis(const std::string& utf8);
// A string of the given byte values.
std::string bytes_of(std::initializer_list<int> bytes);
std::string utf8(const std::string& sjis);

// A fresh directory under the system's temporary one, removed at exit.
std::string temp_dir();
// The same, reachable by every user (0755 on the way down from /tmp): for
// a program run as another user, whatever the folder the checkout sits in.
std::string shared_temp_dir();
// A copy of the program in a shared_temp_dir(), that the user of uid may
// run; empty, with the reason in *why, when that user cannot run it there.
std::string program_for_user(const std::string& program, int uid, std::string* why);

// Builds the listing into a dictionary file in a fresh temporary directory
// and returns its path; the test fails when the listing does not build.
std::string build_dictionary_file(const std::string& listing);
std::vector<uint8_t> dictionary_bytes(const std::string& listing);

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string write_temp_file(const std::vector<uint8_t>& bytes);

// A listing whose one record, かな, fills its block to exactly 1022 bytes: 29
// words of 29 codes and a 30th, word 30, of 26; one more code cannot be stored.
std::string full_block_listing();

// 20480 readings of four kana, two words each: a dictionary of over 300
// blocks, enough for the tools to work it on several threads.
std::string large_listing();

// Reading codes of a hiragana reading (UTF-8).
std::vector<uint8_t> codes_of(const std::string& reading_utf8);

// The reading prompt, as the screen shows it.
inline const char* const PROMPT = "読み？";

// The small dictionary most tests use: かな with two words (the reading
// itself, and 仮名 with two codes), then かなり.
inline const char* const KANA_LISTING =
    "かな\t@hira\t00\t01\n"
    "かな\t仮名\t05\t20 21\n"
    "かなり\t可成り\t00\t22\n";
