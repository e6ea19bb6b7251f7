// A scripted console for in-process tests: keys are queued with their SHIFT
// state, lines are queued for the prompt, and everything the program writes
// is captured as the raw PC-98 stream.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

struct ScriptKey {
    uint8_t scan;
    bool shift = false;
};

// Thrown when the program waits for a key that the script does not have.
struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("the key script ran out") {}
};

void script_reset();
void script_keys(const std::vector<ScriptKey>& keys);
std::string script_output();  // everything written since the reset
size_t script_keys_left();
