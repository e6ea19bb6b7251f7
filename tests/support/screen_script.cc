/*
 * Turns key names into scan codes, builds a dictionary entry, and rebuilds the screen from
 * captured output. screen_now() consumes nothing: it replays the whole stream into a new screen,
 * so a test may call it repeatedly between keys.
 */
#include "tests/support/screen_script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "tests/support/fixtures.h"

std::vector<ScriptKey> keys(const std::vector<std::string>& names) {
    static const std::map<std::string, uint8_t> named = {
        {"ESC", SCAN_ESC},   {"RET", SCAN_RETURN}, {"BS", SCAN_BS},     {"DEL", SCAN_DEL},
        {"SPC", SCAN_SPACE}, {"UP", SCAN_UP},      {"DOWN", SCAN_DOWN}, {"LEFT", SCAN_LEFT},
        {"RIGHT", SCAN_RIGHT}, {"F1", 0x62},       {"PAD5", SCAN_PAD_5}, {"Q", 0x10},
    };
    std::vector<ScriptKey> out;
    for (std::string n : names) {
        bool shift = false;
        // Matches only at the start: "S-UP" becomes UP with SHIFT held.
        if (n.rfind("S-", 0) == 0) {
            shift = true;
            n = n.substr(2);
        }
        uint8_t scan;
        // Scan codes of 1 to 9 equal the digit, so "7" gives 7; "0" has its own constant.
        if (n.size() == 1 && n[0] >= '1' && n[0] <= '9') scan = static_cast<uint8_t>(n[0] - '0');
        else if (n == "0") scan = SCAN_0;
        else if (n == "A") scan = SCAN_A;
        else if (n == "B") scan = SCAN_B;
        else if (n == "C") scan = SCAN_C;
        else if (n == "D") scan = SCAN_D;
        else if (n == "E") scan = SCAN_E;
        else if (n == "F") scan = SCAN_F;
        else {
            const auto it = named.find(n);
            EXPECT_NE(it, named.end()) << n;
            // EXPECT_NE does not stop the test, so an unknown name still needs a defined scan
            // code.
            scan = it == named.end() ? 0xFF : it->second;
        }
        out.push_back(ScriptKey{scan, shift});
    }
    return out;
}

WordEntry word_entry(const std::string& word_utf8, const std::string& codes) {
    WordEntry e;
    memset(&e, 0, sizeof e);
    const std::string s = sjis(word_utf8);
    memcpy(e.display_text, s.c_str(), s.size() + 1);
    // The width is the Shift-JIS byte count: "か" takes 2 bytes and 2 columns.
    e.display_width = static_cast<int16_t>(s.size());
    e.number = 1;
    memcpy(e.pos_codes, codes.c_str(), codes.size() + 1);
    return e;
}

Pc98Screen screen_now() {
    Pc98Screen s;
    s.feed(script_output());
    return s;
}
