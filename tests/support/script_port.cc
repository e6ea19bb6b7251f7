/*
 * Implements the console port in memory: port_read_key() takes from a queue that script_keys()
 * fills, and port_write() appends to the string script_output() returns. This state is shared by
 * the whole process, so call script_reset() before each script.
 */
#include "tests/support/script_port.h"

#include <cstring>

#include "console/console_port.h"

namespace {
std::deque<ScriptKey> keys;
std::string output;
uint8_t last_shift = 0;
}  // namespace

void script_reset() {
    keys.clear();
    output.clear();
    last_shift = 0;
}

void script_keys(const std::vector<ScriptKey>& more) { keys.insert(keys.end(), more.begin(), more.end()); }
std::string script_output() { return output; }
size_t script_keys_left() { return keys.size(); }

void port_init() {}
void port_write(const char* bytes, size_t n) { output.append(bytes, n); }
void port_flush() {}

uint16_t port_read_key() {
    // Throwing instead of waiting keeps a script that is too short from hanging the test.
    if (keys.empty()) throw ScriptExhausted();
    const ScriptKey k = keys.front();
    keys.pop_front();
    // Kept for port_shift_state(), which reports the last key read, not the next one queued.
    last_shift = k.shift ? 1 : 0;
    // The scan code goes in the high byte, with 0 below: 0x62 returns 0x6200.
    return static_cast<uint16_t>(k.scan << 8);
}

uint8_t port_shift_state() { return last_shift; }
uint8_t port_crt_mode() { return 0; }
LineRead port_read_line(char*, size_t) { return LINE_END_OF_INPUT; }
// The script types no lines: the prompt meets the end of its input.
bool port_line_from_keys() { return false; }
LineKey port_read_line_key() { return LineKey{LK_CTRL_D, {0, 0}, 0}; }
int port_columns() { return 80; }
void port_bell() {}
void port_sleep_ms(int) {}
void port_text_to_sjis(const char* text, char* out, size_t cap) {
    strncpy(out, text, cap - 1);
    // strncpy adds no terminator when the text fills the room.
    out[cap - 1] = 0;
}
void port_fatal(const char* msg) { throw std::runtime_error(msg); }
