// The key decoder: what terminals send, as a table of key names and bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/keys.h"

namespace {

struct KeyName {
    const char* name;
    const char* bytes;
    uint8_t scan;
    bool shift;
};

const KeyName key_names[] = {
    {"Escape", "\x1b", SCAN_ESC, false},
    {"Return", "\r", SCAN_RETURN, false},
    {"Ctrl-J", "\n", SCAN_RETURN, false},
    {"Backspace", "\x7f", SCAN_BS, false},
    {"Ctrl-H", "\x08", SCAN_BS, false},
    {"Delete", "\x1b[3~", SCAN_DEL, false},
    {"Shift-Delete", "\x1b[3;2~", SCAN_DEL, true},
    {"Ctrl-Delete", "\x1b[3;5~", SCAN_DEL, false},
    {"Up", "\x1b[A", SCAN_UP, false},
    {"Down", "\x1b[B", SCAN_DOWN, false},
    {"Right", "\x1b[C", SCAN_RIGHT, false},
    {"Left", "\x1b[D", SCAN_LEFT, false},
    {"Up (application)", "\x1bOA", SCAN_UP, false},
    {"Down (application)", "\x1bOB", SCAN_DOWN, false},
    {"Right (application)", "\x1bOC", SCAN_RIGHT, false},
    {"Left (application)", "\x1bOD", SCAN_LEFT, false},
    {"Shift-Up", "\x1b[1;2A", SCAN_UP, true},
    {"Shift-Down", "\x1b[1;2B", SCAN_DOWN, true},
    {"Shift-Right", "\x1b[1;2C", SCAN_RIGHT, true},
    {"Shift-Left", "\x1b[1;2D", SCAN_LEFT, true},
    {"Ctrl-Shift-Left", "\x1b[1;6D", SCAN_LEFT, true},
    {"Alt-Left", "\x1b[1;3D", SCAN_LEFT, false},
    {"Space", " ", SCAN_SPACE, false},
    {"0", "0", SCAN_0, false},
    {"1", "1", 0x01, false},
    {"5", "5", 0x05, false},
    {"9", "9", 0x09, false},
    {"a", "a", SCAN_A, false},
    {"A", "A", SCAN_A, false},
    {"b", "b", SCAN_B, false},
    {"C", "C", SCAN_C, false},
    {"d", "d", SCAN_D, false},
    {"E", "E", SCAN_E, false},
    {"f", "f", SCAN_F, false},
    {"g", "g", SCAN_NONE, false},
    {"Keypad 0", "\x1bOp", SCAN_PAD_0, false},
    {"Keypad 1", "\x1bOq", SCAN_PAD_1, false},
    {"Keypad 5", "\x1bOu", SCAN_PAD_5, false},
    {"Keypad 9", "\x1bOy", SCAN_PAD_9, false},
    {"Keypad Enter", "\x1bOM", SCAN_RETURN, false},
};

KeyResult decode(const std::string& s) { return decode_key(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(Keys, EveryNamedKeyDecodesAtOnce) {
    for (const KeyName& k : key_names) {
        const std::string bytes = k.bytes;
        const KeyResult r = decode(bytes);
        EXPECT_EQ(r.status, k.scan == SCAN_ESC && bytes.size() == 1 ? KEY_NEED_MORE : KEY_FOUND) << k.name;
        if (r.status != KEY_FOUND) continue;
        EXPECT_EQ(r.consumed, bytes.size()) << k.name;
        EXPECT_EQ(r.scan, k.scan) << k.name;
        EXPECT_EQ(r.shift, k.shift) << k.name;
        // Followed by more keys, it still takes only its own bytes.
        const KeyResult r2 = decode(bytes + "1");
        EXPECT_EQ(r2.consumed, bytes.size()) << k.name;
    }
}

TEST(Keys, LoneEscapeWaitsForTheTimer) {
    EXPECT_EQ(decode("\x1b").status, KEY_NEED_MORE);
    const KeyResult t = decode_key_timeout(reinterpret_cast<const uint8_t*>("\x1b"), 1);
    EXPECT_EQ(t.status, KEY_FOUND);
    EXPECT_EQ(t.scan, SCAN_ESC);
    // ESC pressed twice is two ESC keys; ESC before another key is Alt+key,
    // which no loop knows.
    const KeyResult twice = decode("\x1b\x1b");
    EXPECT_EQ(twice.status, KEY_FOUND);
    EXPECT_EQ(twice.scan, SCAN_ESC);
    EXPECT_EQ(twice.consumed, 1u);
    const KeyResult alt = decode("\x1b" "1");
    EXPECT_EQ(alt.status, KEY_IGNORED);
    EXPECT_EQ(alt.consumed, 2u);
    EXPECT_EQ(decode("\x1b\xe3\x81\x82").consumed, 4u);  // Alt+あ
}

TEST(Keys, UnfinishedSequencesNeedMore) {
    for (const char* s : {"\x1b[", "\x1b[1", "\x1b[1;", "\x1b[1;2", "\x1b[3", "\x1bO", "\xe3", "\xe3\x81", "\x1b]0;t", "\x1b]0;t\x1b"}) {
        EXPECT_EQ(decode(s).status, KEY_NEED_MORE) << s;
        // Once the timer runs out they are swallowed, not split into keys.
        const KeyResult t = decode_key_timeout(reinterpret_cast<const uint8_t*>(s), strlen(s));
        EXPECT_EQ(t.status, KEY_IGNORED) << s;
        EXPECT_EQ(t.consumed, strlen(s)) << s;
    }
}

TEST(Keys, UnknownSequencesAreSwallowedWhole) {
    struct Case {
        const char* bytes;
        size_t consumed;
    } cases[] = {
        {"\x1b[15~", 5},           // F5
        {"\x1b[1;5P", 6},          // Ctrl+F1
        {"\x1b[?1;2c", 7},         // a device attributes answer
        {"\x1b[200~", 6},          // bracketed paste start
        {"\x1b[H", 3},             // Home
        {"\x1b[2 q", 5},           // with an intermediate byte
        {"\x1bOP", 3},             // F1 (SS3)
        {"\xe3\x81\x82", 3},       // あ typed in raw mode
        {"\x01", 1},               // Ctrl-A
        {"g", 1},                  // a letter no loop knows
        {"\x1b[1;2Q", 6},
        {"\x1b]0;title\x07", 10},       // OSC ended by BEL
        {"\x1b]52;c;aGk=\x1b\\", 13},  // ... and by ST
        {"\x1bP+q544e\x1b\\", 10},     // DCS
    };
    for (const Case& c : cases) {
        const KeyResult r = decode(c.bytes);
        if (r.status == KEY_FOUND) {
            EXPECT_EQ(r.scan, SCAN_NONE) << c.bytes;
        } else {
            EXPECT_EQ(r.status, KEY_IGNORED) << c.bytes;
        }
        EXPECT_EQ(r.consumed, c.consumed) << c.bytes;
    }
    // A sequence broken off by a control byte drops what came before it.
    const KeyResult r = decode("\x1b[1\r");
    EXPECT_EQ(r.status, KEY_IGNORED);
    EXPECT_EQ(r.consumed, 3u);
    // An endless parameter run is swallowed once it passes the bound.
    const std::string endless = "\x1b[" + std::string(40, '1');
    EXPECT_EQ(decode(endless).status, KEY_IGNORED);
    const std::string endless_string = "\x1b]" + std::string(250, 'x');
    EXPECT_EQ(decode(endless_string).status, KEY_IGNORED);
}

TEST(Keys, BurstDecodesKeyByKey) {
    const std::string burst = "12\x1b[D\x1b[1;2C\x1b[3;2~\r\x7f";
    const uint8_t expected[] = {0x01, 0x02, SCAN_LEFT, SCAN_RIGHT, SCAN_DEL, SCAN_RETURN, SCAN_BS};
    size_t at = 0;
    for (uint8_t scan : expected) {
        const KeyResult r = decode(burst.substr(at));
        ASSERT_EQ(r.status, KEY_FOUND);
        EXPECT_EQ(r.scan, scan);
        at += r.consumed;
    }
    EXPECT_EQ(at, burst.size());
}

}  // namespace
