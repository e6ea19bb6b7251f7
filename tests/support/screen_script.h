// Helpers for screen tests: key scripts by name and the screen they leave.
#pragma once

#include <string>
#include <vector>

#include "dic/dic.h"
#include "console/scan_codes.h"
#include "tests/support/pc98_screen.h"
#include "tests/support/script_port.h"

// Keys of a script: digits and hex letters by their character, the rest by
// name.  "S-" before a name holds SHIFT.
std::vector<ScriptKey> keys(const std::vector<std::string>& names);

// A WordEntry for the editor: the word (UTF-8) and its codes.
WordEntry word_entry(const std::string& word_utf8, const std::string& codes);

// The screen after playing everything written since the script was reset.
Pc98Screen screen_now();
