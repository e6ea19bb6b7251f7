// The rollback journal: a change fails, comes up short or is cut at each of
// its file calls in turn, and the next open finds the old file or the new
// one; the recovery's decisions on whole, unfinished and foreign journals;
// the changes that are refused before anything is written.
#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "dic/dic.h"
#include "dic/journal.h"
#include "dic/sha256.h"
#include "platform/alloc.h"
#include "platform/file.h"
#include "tests/support/fixtures.h"
#include "tests/support/raw_dic.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

TEST(Sha256, KnownAnswers) {
    struct Case {
        std::string in;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: the length needs a second block
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        uint8_t out[SHA256_SIZE];
        sha256(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), out);
        EXPECT_EQ(hex(out, sizeof out), c.digest) << c.in.size();
    }
}

// Three blocks; the change rewrites blocks 0 and 2 (two ranges, so that a
// cut between them is tried too).
std::vector<uint8_t> old_file() {
    const std::string b0 = raw_record(0, bytes_of({0x0C, 0x2B}), bytes_of({0x81, 0x01, 0x00, 0x01}));
    const std::string b1 = raw_record(0, bytes_of({0x16, 0x10, 0x4A}), bytes_of({0x8D, 0xF7, 0x00, 0x20}));
    const std::string b2 = raw_record(0, bytes_of({0x2B, 0x25}), bytes_of({0x89, 0xC4, 0x00, 0x20}));
    return raw_dictionary({{0, "\x0C"}, {1, "\x16"}, {2, "\x2B"}}, {b0, b1, b2});
}

constexpr int32_t RANGE_A = DIC_HEADER_SIZE + 100;  // inside block 0
constexpr int32_t RANGE_B = DIC_HEADER_SIZE + 2 * DIC_BLOCK_SIZE;  // block 2 whole

struct Change {
    std::vector<uint8_t> a = std::vector<uint8_t>(300, 0x5A);
    std::vector<uint8_t> b = std::vector<uint8_t>(DIC_BLOCK_SIZE, 0xA5);
    int write() const {
        const DicChange c[2] = {{RANGE_B, static_cast<int32_t>(b.size()), b.data()},  // out of order on purpose
                                {RANGE_A, static_cast<int32_t>(a.size()), a.data()}};
        return dic_write_changes(c, 2);
    }
    std::vector<uint8_t> applied(std::vector<uint8_t> f) const {
        std::copy(a.begin(), a.end(), f.begin() + RANGE_A);
        std::copy(b.begin(), b.end(), f.begin() + RANGE_B);
        return f;
    }
};

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

size_t entries_in(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

// How a refusal names the process that holds the lock: " (NAME, process
// PID)", NAME as the system keeps it.
std::string held_by(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return " (" + name + ", process " + std::to_string(pid) + ")";
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        dic_close();
        file_fault_clear();
        mem_fault_clear();
        old_bytes = old_file();
        new_bytes = change.applied(old_bytes);
        fresh();
    }
    void TearDown() override {
        dic_close();
        file_fault_clear();
        mem_fault_clear();
    }
    // A fresh copy of the old file in a directory of its own.
    void fresh() {
        path = write_temp_file(old_bytes);
        dir = path.substr(0, path.rfind('/'));
        journal = path + "-journal";
        char named[4096];
        ASSERT_TRUE(dic_journal_path(path.c_str(), named, sizeof named));
        ASSERT_EQ(journal, named);  // the temporary directory holds no link
    }
    // Runs the change in a child process with the fault armed; its wait
    // status.
    int change_in_child(FileCall call, int nth, FileFault how) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (dic_open(path.c_str()) == nullptr) _exit(3);
            file_fault_set(call, nth, how);
            _exit(change.write() == 0 ? 0 : 1);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        return status;
    }
    // Calls of each kind in one change that succeeds.
    void count_calls(int counts[FILE_CALL_KINDS]) {
        ASSERT_NE(dic_open(path.c_str()), nullptr);
        file_fault_clear();
        ASSERT_EQ(change.write(), 0);
        for (int k = 0; k < FILE_CALL_KINDS; ++k) counts[k] = file_call_count(static_cast<FileCall>(k));
        dic_close();
        fresh();
    }
    // Opens, and expects the old file or the new one and no journal.
    void expect_after_open(const std::vector<uint8_t>& expected, const std::string& what) {
        ASSERT_NE(dic_open(path.c_str()), nullptr) << what << ": " << dic_error_reason();
        dic_close();
        EXPECT_TRUE(read_bytes(path) == expected) << what << (read_bytes(path) == new_bytes ? ": new" : ": not new");
        EXPECT_FALSE(exists(journal)) << what;
    }
    std::vector<uint8_t> old_bytes;
    std::vector<uint8_t> new_bytes;
    std::string path;
    std::string dir;
    std::string journal;
    Change change;
};

const char* const CALL_NAMES[FILE_CALL_KINDS] = {"open", "seek", "read", "write", "sync", "create", "remove", "rename"};

TEST_F(JournalTest, ChangeIsWrittenAndNothingIsLeftBeside) {
    int counts[FILE_CALL_KINDS];
    count_calls(counts);
    // Old bytes read, the journal created and written, the two ranges
    // written; journal, directory, file, directory flushed; journal removed.
    EXPECT_EQ(counts[FILE_CALL_READ], 2);
    EXPECT_EQ(counts[FILE_CALL_CREATE], 1);
    EXPECT_EQ(counts[FILE_CALL_WRITE], 3);
    EXPECT_EQ(counts[FILE_CALL_SYNC], 4);
    EXPECT_EQ(counts[FILE_CALL_REMOVE], 1);
    ASSERT_NE(dic_open(path.c_str()), nullptr);
    EXPECT_EQ(change.write(), 0);
    EXPECT_EQ(read_bytes(path), new_bytes);
    EXPECT_EQ(entries_in(dir), 1u);  // the dictionary alone
    dic_close();
    expect_after_open(new_bytes, "reopened");
}

// Each call of a change fails, or moves half of what it was asked: the change
// is reported failed, the file is old at once (rolled back in place), and
// stays old at the next open.  Only a failed flush of the directory after
// the journal was removed leaves the new file.
TEST_F(JournalTest, EachCallOfAChangeFailsOrComesUpShort) {
    int counts[FILE_CALL_KINDS];
    count_calls(counts);
    int tried = 0;
    for (int k = FILE_CALL_SEEK; k < FILE_CALL_KINDS; ++k) {
        const auto call = static_cast<FileCall>(k);
        for (int nth = 1; nth <= counts[k]; ++nth) {
            for (FileFault how : {FILE_FAULT_FAIL, FILE_FAULT_SHORT}) {
                if (how == FILE_FAULT_SHORT && call != FILE_CALL_READ && call != FILE_CALL_WRITE) continue;
                const std::string what = std::string(CALL_NAMES[k]) + " " + std::to_string(nth) +
                                         (how == FILE_FAULT_SHORT ? " short" : " fails");
                fresh();
                ASSERT_NE(dic_open(path.c_str()), nullptr) << what;
                file_fault_set(call, nth, how);
                EXPECT_EQ(change.write(), -1) << what;
                const int16_t want = call == FILE_CALL_SEEK ? DIC_ERR_SEEK : call == FILE_CALL_READ ? DIC_ERR_READ
                                                                                                     : DIC_ERR_WRITE;
                EXPECT_EQ(dic_error, want) << what;
                file_fault_clear();
                const bool last_flush = call == FILE_CALL_SYNC && nth == counts[k];
                const std::vector<uint8_t>& expected = last_flush ? new_bytes : old_bytes;
                EXPECT_TRUE(read_bytes(path) == expected) << what;
                EXPECT_FALSE(exists(journal)) << what;
                dic_close();
                expect_after_open(expected, what);
                ++tried;
            }
        }
    }
    EXPECT_EQ(tried, 4 + 2 * 2 + 3 * 2 + 4 + 1 + 1);
}

// The process is cut at each call of a change (in the middle of a write or
// read, before any other call): the next open finds the old file, rolled
// back from the journal where the dictionary was touched, or the new one
// once the journal's removal has been made.
TEST_F(JournalTest, EachCallOfAChangeCutsTheProcess) {
    int counts[FILE_CALL_KINDS];
    count_calls(counts);
    int journals_left = 0;
    int torn = 0;
    for (int k = FILE_CALL_SEEK; k < FILE_CALL_KINDS; ++k) {
        const auto call = static_cast<FileCall>(k);
        for (int nth = 1; nth <= counts[k]; ++nth) {
            const std::string what = std::string("cut at ") + CALL_NAMES[k] + " " + std::to_string(nth);
            fresh();
            const int status = change_in_child(call, nth, FILE_FAULT_KILL);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what << " status " << status;
            journals_left += exists(journal) ? 1 : 0;
            const std::vector<uint8_t> left = read_bytes(path);
            torn += left != old_bytes && left != new_bytes ? 1 : 0;
            const bool after_removal = call == FILE_CALL_SYNC && nth == counts[k];
            expect_after_open(after_removal ? new_bytes : old_bytes, what);
            // And the dictionary still takes the change.
            ASSERT_NE(dic_open(path.c_str()), nullptr) << what;
            EXPECT_EQ(change.write(), 0) << what;
            dic_close();
            EXPECT_EQ(read_bytes(path), new_bytes) << what;
        }
    }
    // The cuts inside the two range writes and between them left the
    // dictionary neither old nor new, and every cut from the journal's first
    // write to its removal left a journal (three writes, three flushes, two
    // seeks, the removal).
    EXPECT_EQ(torn, 3);
    EXPECT_EQ(journals_left, 3 + 3 + 2 + 1);
}

class RecoveryTest : public JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        // A whole journal beside the new file: cut just before its removal.
        const int status = change_in_child(FILE_CALL_REMOVE, 1, FILE_FAULT_KILL);
        ASSERT_TRUE(WIFSIGNALED(status));
        whole = read_bytes(journal);
        ASSERT_EQ(read_bytes(path), new_bytes);
        ASSERT_GT(whole.size(), 2u * (300 + DIC_BLOCK_SIZE));
    }
    // The file and a journal beside it, nothing else in the directory.  The
    // file keeps its inode, so that a whole journal is this file's (a
    // version 2 journal names its file's device and inode).
    void lay_out(const std::vector<uint8_t>& file, const std::vector<uint8_t>& j) {
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            if (e.path() != path) std::filesystem::remove_all(e.path());
        }
        write_bytes(path, file);
        write_bytes(journal, j);
    }
    std::vector<uint8_t> whole;
};

TEST_F(RecoveryTest, WholeJournalsRollBackUnfinishedOnesAreDiscarded) {
    std::vector<uint8_t> torn = old_bytes;
    std::copy(change.a.begin(), change.a.end(), torn.begin() + RANGE_A);
    std::copy(change.b.begin(), change.b.begin() + 100, torn.begin() + RANGE_B);  // a write cut short
    std::vector<uint8_t> flipped = whole;
    flipped[whole.size() / 2] ^= 0x01;
    struct Case {
        std::string what;
        std::vector<uint8_t> file;
        std::vector<uint8_t> journal;
    } cases[] = {
        {"whole, file new", new_bytes, whole},
        {"whole, file old", old_bytes, whole},
        {"whole, file torn", torn, whole},
        {"empty", old_bytes, {}},
        {"first byte", old_bytes, {whole.begin(), whole.begin() + 1}},
        {"header only", old_bytes, {whole.begin(), whole.begin() + 24}},
        {"half", old_bytes, {whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)}},
        {"all but its last byte", old_bytes, {whole.begin(), whole.end() - 1}},
        {"a byte flipped", old_bytes, flipped},
        {"longer", old_bytes, [&] {
             std::vector<uint8_t> j = whole;
             j.push_back(0);
             return j;
         }()},
    };
    for (const Case& c : cases) {
        for (bool read_only : {false, true}) {
            const std::string what = c.what + (read_only ? ", read-only open" : "");
            lay_out(c.file, c.journal);
            DicHandle* dic = read_only ? dic_open_read_only(path.c_str()) : dic_open(path.c_str());
            ASSERT_NE(dic, nullptr) << what << ": " << dic_error_reason();
            EXPECT_STREQ(dic_error_reason(), "") << what;
            dic_close();
            EXPECT_EQ(read_bytes(path), old_bytes) << what;
            EXPECT_FALSE(exists(journal)) << what;
        }
    }
}

// Every byte of a journal damaged, and the journal cut at every length: each
// is not whole, and is discarded without reading past it.
TEST_F(RecoveryTest, EveryDamageOfTheJournalIsDiscarded) {
    // Every byte of the header, of the first range's head and of the
    // checksum; a sample of the bytes between.
    const size_t n = whole.size();
    for (size_t i = 0; i < n; i += i < 96 || i + 32 >= n ? 1 : 41) {
        std::vector<uint8_t> damaged = whole;
        damaged[i] ^= static_cast<uint8_t>(1u << (i % 8));
        for (const std::vector<uint8_t>& j : {damaged, std::vector<uint8_t>(whole.begin(), whole.begin() + i)}) {
            write_bytes(path, old_bytes);
            write_bytes(journal, j);
            ASSERT_NE(dic_open(path.c_str()), nullptr) << i << ": " << dic_error_reason();
            dic_close();
            ASSERT_FALSE(exists(journal)) << i;
            // Kept aside, never deleted (an empty one holds nothing to keep).
            const std::string kept = journal + ".damaged";
            if (j.empty()) {
                EXPECT_FALSE(exists(kept)) << i;
            } else {
                ASSERT_TRUE(read_bytes(kept) == j) << i;
                EXPECT_NE(strstr(dic_open_note(), kept.c_str()), nullptr) << i << ": " << dic_open_note();
                unlink(kept.c_str());
            }
        }
    }
    EXPECT_EQ(read_bytes(path), old_bytes);
}

// A journal that does not fit the file is left alone, and so is the file.
TEST_F(RecoveryTest, ForeignJournalsRefuseTheOpen) {
    std::vector<uint8_t> longer = new_bytes;
    longer.push_back(0xFF);
    std::vector<uint8_t> changed = new_bytes;
    changed[RANGE_B + 7] = 0x11;  // neither old (0xFF) nor new (0xA5)
    struct Case {
        std::string what;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"another size", longer, "another size"},
        {"a byte neither old nor new", changed, "are not those its journal"},
    };
    for (const Case& c : cases) {
        for (bool read_only : {false, true}) {
            const std::string what = c.what + (read_only ? ", read-only open" : "");
            lay_out(c.file, whole);
            DicHandle* dic = read_only ? dic_open_read_only(path.c_str()) : dic_open(path.c_str());
            EXPECT_EQ(dic, nullptr) << what;
            EXPECT_EQ(dic_error, DIC_ERR_OPEN) << what;
            EXPECT_NE(strstr(dic_error_reason(), c.reason), nullptr) << what << ": " << dic_error_reason();
            dic_close();
            EXPECT_EQ(read_bytes(path), c.file) << what;
            EXPECT_EQ(read_bytes(journal), whole) << what;
        }
    }
    // Whole by its checksum, yet breaking the format's invariants: a count
    // past the ranges, ranges out of order, a range past the file's end, a
    // hash that does not match its bytes.
    const auto resealed = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> j = whole;
        for (int k = 0; k < 4; ++k) j[at + k] = static_cast<uint8_t>(value >> (8 * k));
        sha256(j.data(), j.size() - SHA256_SIZE, j.data() + j.size() - SHA256_SIZE);
        return j;
    };
    const size_t second = 24 + 72 + 2 * 300;  // the second range's head
    std::vector<uint8_t> bad_hash = whole;
    bad_hash[24 + 8 + SHA256_SIZE] ^= 1;
    sha256(bad_hash.data(), bad_hash.size() - SHA256_SIZE, bad_hash.data() + bad_hash.size() - SHA256_SIZE);
    for (const std::vector<uint8_t>& j : {resealed(16, 3), resealed(second, RANGE_A), resealed(second, 0x7FFFFF00),
                                          bad_hash}) {
        lay_out(new_bytes, j);
        EXPECT_EQ(dic_open(path.c_str()), nullptr);
        EXPECT_NE(strstr(dic_error_reason(), "not well formed"), nullptr) << dic_error_reason();
        EXPECT_EQ(read_bytes(path), new_bytes);
        EXPECT_EQ(read_bytes(journal), j);
    }
    // Something else in the journal's place: a link is not followed, a
    // directory not entered.
    fresh();
    write_bytes(path, new_bytes);
    const std::string elsewhere = temp_dir() + "/other";
    write_bytes(elsewhere, whole);
    ASSERT_EQ(symlink(elsewhere.c_str(), journal.c_str()), 0);
    EXPECT_EQ(dic_open(path.c_str()), nullptr);
    EXPECT_NE(strstr(dic_error_reason(), "not a plain file"), nullptr) << dic_error_reason();
    EXPECT_EQ(read_bytes(elsewhere), whole);
    unlink(journal.c_str());
    ASSERT_EQ(mkdir(journal.c_str(), 0755), 0);
    EXPECT_EQ(dic_open_read_only(path.c_str()), nullptr);
    EXPECT_EQ(read_bytes(path), new_bytes);
}

// The device and inode a version-2 journal names, and the same journal
// sealed again after a change of its bytes.
constexpr size_t OWNER_AT_END = SHA256_SIZE + 16;

std::vector<uint8_t> resealed_journal(std::vector<uint8_t> j) {
    for (int k = 0; k < 4; ++k) j[20 + k] = static_cast<uint8_t>(j.size() >> (8 * k));
    sha256(j.data(), j.size() - SHA256_SIZE, j.data() + j.size() - SHA256_SIZE);
    return j;
}

// A journal is applied only when it is this dictionary's.  A version-1
// journal (no device and inode) is still rolled back as before; a version-2
// one made for another file is stale and kept aside; one of two names or of
// another user is left as it is and refuses every open.
TEST_F(RecoveryTest, OnlyThisDictionarysJournalIsUsed) {
    ASSERT_EQ(whole[8], 2);  // what a change writes
    std::vector<uint8_t> v1(whole.begin(), whole.end() - OWNER_AT_END);
    v1[8] = 1;
    v1.insert(v1.end(), SHA256_SIZE, 0);
    v1 = resealed_journal(v1);
    std::vector<uint8_t> stale = whole;
    stale[stale.size() - OWNER_AT_END + 8] ^= 0x01;  // another inode
    stale = resealed_journal(stale);
    struct Case {
        const char* what;
        std::vector<uint8_t> journal;
        const std::vector<uint8_t>& after;  // the dictionary after the open
        const char* kept;                   // where the journal is kept ("" removed)
    } cases[] = {
        {"version 1", v1, old_bytes, ""},
        {"version 2 of this file", whole, old_bytes, ""},
        {"version 2 of another file", stale, new_bytes, "-journal.stale"},
    };
    for (const Case& c : cases) {
        for (bool read_only : {false, true}) {
            const std::string what = std::string(c.what) + (read_only ? ", read-only open" : "");
            lay_out(new_bytes, c.journal);
            DicHandle* dic = read_only ? dic_open_read_only(path.c_str()) : dic_open(path.c_str());
            ASSERT_NE(dic, nullptr) << what << ": " << dic_error_reason();
            dic_close();
            EXPECT_EQ(read_bytes(path), c.after) << what;
            EXPECT_FALSE(exists(journal)) << what;
            if (c.kept[0] != 0) {
                EXPECT_TRUE(read_bytes(path + c.kept) == c.journal) << what;
                EXPECT_NE(strstr(dic_open_note(), (path + c.kept).c_str()), nullptr) << what << ": " << dic_open_note();
            } else {
                EXPECT_STREQ(dic_open_note(), "") << what;
            }
        }
    }
    // A second name of the journal: it may be another dictionary's.
    for (bool read_only : {false, true}) {
        lay_out(new_bytes, whole);
        const std::string other = dir + "/OTHER.DIC-journal";
        ASSERT_EQ(link(journal.c_str(), other.c_str()), 0);
        EXPECT_EQ(read_only ? dic_open_read_only(path.c_str()) : dic_open(path.c_str()), nullptr);
        EXPECT_EQ(dic_error, DIC_ERR_OPEN);
        EXPECT_NE(strstr(dic_error_reason(), (journal + " has 2 names (hard links)").c_str()), nullptr) << dic_error_reason();
        EXPECT_EQ(read_bytes(path), new_bytes);
        EXPECT_EQ(read_bytes(journal), whole);
    }
    // Planted by another user in a folder both may write (as root only: no
    // one else can give a file away).
    if (geteuid() != 0) GTEST_SKIP() << "giving the journal to another user needs root";
    for (bool read_only : {false, true}) {
        lay_out(new_bytes, whole);
        ASSERT_EQ(chown(journal.c_str(), 65534, 65534), 0);
        EXPECT_EQ(read_only ? dic_open_read_only(path.c_str()) : dic_open(path.c_str()), nullptr);
        EXPECT_NE(strstr(dic_error_reason(), (journal + " belongs to user 65534").c_str()), nullptr) << dic_error_reason();
        EXPECT_EQ(read_bytes(path), new_bytes);
        EXPECT_EQ(read_bytes(journal), whole);
    }
    // The dictionary's own owner's journal is used, whoever opens it.
    lay_out(new_bytes, whole);
    ASSERT_EQ(chown(journal.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    expect_after_open(old_bytes, "journal of the dictionary's owner");
}

// A dictionary of two names is not opened for writing: a change cut short
// through one name would leave a journal that an open through the other
// does not find.  Looking at it works.
TEST_F(JournalTest, HardLinkedDictionaryIsNotOpenedForWriting) {
    const std::string second = dir + "/SECOND.DIC";
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    for (const std::string& name : {path, second}) {
        EXPECT_EQ(dic_open(name.c_str()), nullptr) << name;
        EXPECT_EQ(dic_error, DIC_ERR_OPEN);
        EXPECT_NE(strstr(dic_error_reason(), "has 2 names (hard links)"), nullptr) << dic_error_reason();
        EXPECT_NE(strstr(dic_error_reason(), "copy it"), nullptr) << dic_error_reason();
        ASSERT_NE(dic_open_read_only(name.c_str()), nullptr) << dic_error_reason();
        dic_close();
    }
    EXPECT_EQ(read_bytes(path), old_bytes);
    EXPECT_EQ(entries_in(dir), 2u);  // no journal made
    ASSERT_EQ(unlink(second.c_str()), 0);
    ASSERT_NE(dic_open(path.c_str()), nullptr) << dic_error_reason();
}

// Every call of a change fails in turn, and what the failure says matches
// the file: "written, but not confirmed" exactly when the new bytes are in
// it (a failure after the commit point, the journal's removal), a reason
// that names the system's cause otherwise, and never both.
TEST_F(JournalTest, TheMessageOfAFailureMatchesTheFile) {
    int counts[FILE_CALL_KINDS];
    count_calls(counts);
    int unconfirmed = 0;
    for (int k = FILE_CALL_SEEK; k < FILE_CALL_KINDS; ++k) {
        for (int nth = 1; nth <= counts[k]; ++nth) {
            const std::string what = std::string(CALL_NAMES[k]) + " " + std::to_string(nth);
            fresh();
            ASSERT_NE(dic_open(path.c_str()), nullptr) << what;
            file_fault_set(static_cast<FileCall>(k), nth, FILE_FAULT_FAIL);
            Fault fault;
            const DicChange c[2] = {{RANGE_B, DIC_BLOCK_SIZE, change.b.data()},
                                    {RANGE_A, static_cast<int32_t>(change.a.size()), change.a.data()}};
            EXPECT_EQ(dic_write_changes(c, 2, &fault), -1) << what;
            file_fault_clear();
            dic_close();
            const bool written = read_bytes(path) == new_bytes;
            EXPECT_TRUE(written || read_bytes(path) == old_bytes) << what;
            EXPECT_EQ(fault.kind == FaultKind::UNCONFIRMED, written) << what << ": " << fault.reason;
            EXPECT_EQ(fault.reason.rfind(DIC_UNCONFIRMED_PREFIX, 0) == 0, written) << what << ": " << fault.reason;
            EXPECT_STREQ(dic_error_reason(), fault.reason.c_str()) << what;
            // The system's own reason is named (the armed fault is EIO).
            EXPECT_NE(fault.reason.find(strerror(EIO)), std::string::npos) << what << ": " << fault.reason;
            unconfirmed += written ? 1 : 0;
        }
    }
    EXPECT_EQ(unconfirmed, 1);  // the last flush of the directory alone
}

// A reader that cannot write the file rolls nothing back: it refuses when
// there is something to roll back, and opens when there is not.
TEST_F(RecoveryTest, ReaderThatCannotWriteTheFile) {
    lay_out(new_bytes, whole);
    file_fault_set(FILE_CALL_OPEN, 2, FILE_FAULT_FAIL);  // the second open: for writing
    EXPECT_EQ(dic_open_read_only(path.c_str()), nullptr);
    EXPECT_EQ(dic_error, DIC_ERR_OPEN);
    EXPECT_NE(strstr(dic_error_reason(), "cannot be written"), nullptr) << dic_error_reason();
    EXPECT_EQ(read_bytes(path), new_bytes);
    EXPECT_EQ(read_bytes(journal), whole);
    file_fault_clear();
    lay_out(old_bytes, whole);
    file_fault_set(FILE_CALL_OPEN, 2, FILE_FAULT_FAIL);
    ASSERT_NE(dic_open_read_only(path.c_str()), nullptr) << dic_error_reason();
    dic_close();
    EXPECT_EQ(read_bytes(path), old_bytes);
    EXPECT_FALSE(exists(journal));
    // A rollback whose write fails refuses the open and keeps the journal.
    lay_out(new_bytes, whole);
    file_fault_set(FILE_CALL_WRITE, 1, FILE_FAULT_SHORT);
    EXPECT_EQ(dic_open(path.c_str()), nullptr);
    EXPECT_NE(strstr(dic_error_reason(), "roll back"), nullptr) << dic_error_reason();
    EXPECT_EQ(read_bytes(journal), whole);
    file_fault_clear();
    expect_after_open(old_bytes, "after the failed rollback");
}

TEST_F(JournalTest, WritableOpenNeedsRoomForAJournal) {
    char real_dir[4096];
    ASSERT_NE(realpath(dir.c_str(), real_dir), nullptr);
    const std::string reason = std::string("cannot create a journal in ") + real_dir;
    file_fault_set(FILE_CALL_CREATE, 1, FILE_FAULT_FAIL);
    EXPECT_EQ(dic_open(path.c_str()), nullptr);
    EXPECT_EQ(dic_error, DIC_ERR_OPEN);
    EXPECT_EQ(dic_error_reason(), reason + ": " + strerror(EIO));  // the system's reason too
    file_fault_clear();
    file_fault_set(FILE_CALL_REMOVE, 1, FILE_FAULT_FAIL);  // made, but it cannot be removed again
    EXPECT_EQ(dic_open(path.c_str()), nullptr);
    EXPECT_EQ(dic_error_reason(), reason + ": " + strerror(EIO));
    file_fault_clear();
    ASSERT_NE(dic_open(path.c_str()), nullptr);  // the empty journal left behind holds nothing: cleared
    dic_close();
    EXPECT_EQ(entries_in(dir), 1u);
    // Something in the journal's place that recovery cannot settle.
    ASSERT_EQ(symlink("/nonexistent", journal.c_str()), 0);
    EXPECT_EQ(dic_open(path.c_str()), nullptr);
    unlink(journal.c_str());
    // A real directory that cannot be written (root writes anywhere).
    if (geteuid() != 0) {
        chmod(dir.c_str(), 0555);
        EXPECT_EQ(dic_open(path.c_str()), nullptr);
        EXPECT_EQ(dic_error_reason(), reason + ": " + strerror(EACCES));
        ASSERT_NE(dic_open_read_only(path.c_str()), nullptr);  // looking needs no journal
        dic_close();
        chmod(dir.c_str(), 0755);
    }
    ASSERT_NE(dic_open(path.c_str()), nullptr);
    EXPECT_STREQ(dic_error_reason(), "");
    EXPECT_EQ(entries_in(dir), 1u);
}

// A file that is no longer the one at its path is never written.
TEST_F(JournalTest, OpenFileReplacedOrRemovedIsNeverWritten) {
    const std::vector<uint8_t> other = raw_dictionary({{0, "\x0C"}}, {""});
    ASSERT_NE(dic_open(path.c_str()), nullptr);
    const std::string replacement = dir + "/replacement";
    write_bytes(replacement, other);
    ASSERT_EQ(rename(replacement.c_str(), path.c_str()), 0);
    file_fault_clear();
    EXPECT_EQ(change.write(), -1);
    EXPECT_EQ(dic_error, DIC_ERR_WRITE);
    EXPECT_NE(strstr(dic_error_reason(), "replaced or removed since it was opened"), nullptr) << dic_error_reason();
    EXPECT_EQ(file_call_count(FILE_CALL_WRITE) + file_call_count(FILE_CALL_CREATE), 0);
    EXPECT_EQ(read_bytes(path), other);
    EXPECT_EQ(entries_in(dir), 1u);
    dic_close();
    fresh();
    ASSERT_NE(dic_open(path.c_str()), nullptr);
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(change.write(), -1);
    EXPECT_EQ(entries_in(dir), 0u);
}

TEST_F(JournalTest, RangesThatCannotBeWritten) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    const int32_t size = static_cast<int32_t>(old_bytes.size());
    // No dictionary open.
    DicChange one = {RANGE_A, 4, bytes};
    EXPECT_EQ(dic_write_changes(&one, 1), -1);
    EXPECT_EQ(dic_error, DIC_ERR_SEEK);
    ASSERT_NE(dic_open(path.c_str()), nullptr);
    struct Case {
        const char* what;
        DicChange c[2];
        int count;
        int result;
        int16_t code;
    } cases[] = {
        {"negative offset", {{-1, 4, bytes}}, 1, -1, DIC_ERR_SEEK},
        {"negative length", {{RANGE_A, -4, bytes}}, 1, -1, DIC_ERR_SEEK},
        {"past the end", {{size - 3, 4, bytes}}, 1, -1, DIC_ERR_SEEK},
        {"overlapping", {{RANGE_A, 4, bytes}, {RANGE_A + 3, 4, bytes}}, 2, -1, DIC_ERR_SEEK},
        {"nothing", {}, 0, 0, 0},
        {"length 0", {{RANGE_A, 0, bytes}}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        file_fault_clear();
        dic_error = 0;
        EXPECT_EQ(dic_write_changes(c.c, c.count), c.result) << c.what;
        EXPECT_EQ(dic_error, c.code) << c.what;
        EXPECT_EQ(file_call_count(FILE_CALL_CREATE) + file_call_count(FILE_CALL_WRITE), 0) << c.what;
    }
    EXPECT_EQ(read_bytes(path), old_bytes);
    // Adjacent ranges and the file's last byte are fine.
    const DicChange edge[2] = {{size - 4, 4, bytes}, {size - 8, 4, bytes}};
    EXPECT_EQ(dic_write_changes(edge, 2), 0);
    EXPECT_EQ(read_bytes(path).size(), old_bytes.size());
    // Out of memory for the sorted ranges, then for the journal's image.
    for (int nth = 1; nth <= 2; ++nth) {
        mem_fault_set(nth);
        EXPECT_EQ(change.write(), -1) << nth;
        EXPECT_EQ(dic_error, DIC_ERR_NO_MEMORY) << nth;
        mem_fault_clear();
    }
    dic_close();
    // Opened for reading only.
    ASSERT_NE(dic_open_read_only(path.c_str()), nullptr);
    EXPECT_EQ(change.write(), -1);
    EXPECT_EQ(dic_error, DIC_ERR_WRITE);
    EXPECT_EQ(entries_in(dir), 1u);
}

// ---- A whole new file put in place (a build) ---------------------------------

class NewFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dic_close();
        file_fault_clear();
        dir = temp_dir();
        out = dir + "/OUT.DIC";
        listing = dir + "/words.txt";
        write_bytes(listing, {'w', 'o', 'r', 'd', 's', '\n'});
    }
    void TearDown() override {
        dic_close();
        file_fault_clear();
    }
    // 0 done, -1 refused (the reason in fault).
    int put() {
        fault = Fault();
        return dic_write_new_file(out.c_str(), fresh.data(), fresh.size(), listing.c_str(), &fault) ? 0 : -1;
    }
    Fault fault;
    std::string dir;
    std::string out;
    std::string listing;
    std::vector<uint8_t> fresh = old_file();
    std::vector<uint8_t> previous = std::vector<uint8_t>(100, 0x42);
};

uint32_t mode_of(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Nothing is ever written through a link other than OUT's own, nothing is
// written over the listing, and nothing is left beside the file.
TEST_F(NewFileTest, ClobberingCases) {
    const std::vector<uint8_t> words = read_bytes(listing);
    // OUT is the listing, by its name or through a link.
    out = listing;
    EXPECT_EQ(put(), -1);
    EXPECT_NE(strstr(fault.reason.c_str(), "the same file as the listing"), nullptr) << fault.reason;
    out = dir + "/link.DIC";
    ASSERT_EQ(symlink(listing.c_str(), out.c_str()), 0);
    EXPECT_EQ(put(), -1);
    EXPECT_EQ(read_bytes(listing), words);
    EXPECT_EQ(entries_in(dir), 2u);
    // OUT.tmp, a file or a link to the listing, is someone else's: left alone.
    out = dir + "/OUT.DIC";
    write_bytes(out + ".tmp", previous);
    EXPECT_EQ(put(), 0) << fault.reason;
    EXPECT_EQ(read_bytes(out), fresh);
    EXPECT_EQ(read_bytes(out + ".tmp"), previous);
    unlink((out + ".tmp").c_str());
    ASSERT_EQ(symlink(listing.c_str(), (out + ".tmp").c_str()), 0);
    EXPECT_EQ(put(), 0) << fault.reason;
    EXPECT_EQ(read_bytes(out), fresh);
    EXPECT_EQ(read_bytes(listing), words);
    EXPECT_EQ(entries_in(dir), 4u);  // words.txt link.DIC OUT.DIC OUT.DIC.tmp
    // OUT a link: the file it leads to is replaced, the link stays a link.
    const std::string there = temp_dir();
    write_bytes(there + "/target.DIC", previous);
    chmod((there + "/target.DIC").c_str(), 0640);
    const std::string via = dir + "/via.DIC";
    ASSERT_EQ(symlink((there + "/target.DIC").c_str(), via.c_str()), 0);
    out = via;
    EXPECT_EQ(put(), 0) << fault.reason;
    EXPECT_EQ(read_bytes(there + "/target.DIC"), fresh);
    EXPECT_EQ(mode_of(there + "/target.DIC"), 0640u);  // its permissions kept
    struct stat st;
    ASSERT_EQ(lstat(via.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(entries_in(there), 1u);
    // A new file gets what the mask allows.
    const mode_t mask = umask(022);
    out = there + "/new.DIC";
    EXPECT_EQ(put(), 0);
    EXPECT_EQ(mode_of(out), 0644u);
    umask(mask);
    // Refused: a link to nothing, a directory.
    out = dir + "/dangling.DIC";
    ASSERT_EQ(symlink((there + "/nothing").c_str(), out.c_str()), 0);
    EXPECT_EQ(put(), -1);
    EXPECT_NE(strstr(fault.reason.c_str(), "symbolic link to nothing"), nullptr) << fault.reason;
    out = there;
    EXPECT_EQ(put(), -1);
    EXPECT_EQ(entries_in(there), 2u);
}

// Only a regular file is replaced: a FIFO, a device node, a directory and a
// link (or a chain of links) to one are refused and left as they were, and
// nothing is left beside them.  The device is a node of the test's own (the
// null device's numbers, made where the test may), so a fault can harm
// nothing; /dev/null itself is tried with every file creation failing, so
// that nothing could be put in its place even if the refusal were missing.
TEST_F(NewFileTest, OnlyARegularFileIsReplaced) {
    struct Case {
        std::string name;
        mode_t type;  // of the file at the end of the links
    };
    std::vector<Case> cases = {{"fifo", S_IFIFO}, {"to-fifo", S_IFIFO}, {"to-to-fifo", S_IFIFO}, {"dir", S_IFDIR}};
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", (dir + "/to-fifo").c_str()), 0);
    ASSERT_EQ(symlink("to-fifo", (dir + "/to-to-fifo").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/dir").c_str(), 0700), 0);
    if (mknod((dir + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        ASSERT_EQ(symlink("null", (dir + "/to-null").c_str()), 0);
        cases.push_back({"null", S_IFCHR});
        cases.push_back({"to-null", S_IFCHR});
    } else if (geteuid() == 0) {
        ADD_FAILURE() << "root could not make a device node: " << strerror(errno);
    }
    const size_t entries = entries_in(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat before;
        ASSERT_EQ(lstat((dir + "/" + c.name).c_str(), &before), 0);
        out = dir + "/" + c.name;
        EXPECT_EQ(put(), -1);
        EXPECT_STREQ(fault.reason.c_str(), "not a regular file");
        struct stat after, end;
        ASSERT_EQ(lstat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);  // a link still a link
        ASSERT_EQ(stat(out.c_str(), &end), 0);
        EXPECT_EQ(end.st_mode & S_IFMT, c.type);
        EXPECT_EQ(entries_in(dir), entries);
    }
    struct stat null_before;
    ASSERT_EQ(stat("/dev/null", &null_before), 0);
    file_fault_set(FILE_CALL_CREATE, 1, FILE_FAULT_FAIL);
    out = "/dev/null";
    EXPECT_EQ(put(), -1);
    EXPECT_STREQ(fault.reason.c_str(), "not a regular file");
    EXPECT_EQ(file_call_count(FILE_CALL_CREATE), 0);  // refused before any file was made
    EXPECT_EQ(file_call_count(FILE_CALL_RENAME), 0);
    file_fault_clear();
    struct stat null_after;
    ASSERT_EQ(stat("/dev/null", &null_after), 0);
    EXPECT_EQ(null_after.st_ino, null_before.st_ino);
    EXPECT_TRUE(S_ISCHR(null_after.st_mode));
    // A loop of links is not a link to nothing.
    ASSERT_EQ(symlink("loop-b", (dir + "/loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (dir + "/loop-b").c_str()), 0);
    out = dir + "/loop-a";
    EXPECT_EQ(put(), -1);
    EXPECT_STREQ(fault.reason.c_str(), "cannot follow the symbolic link: Too many levels of symbolic links");
}

// A dictionary open in a program (for changing, or only looking) is not
// replaced under it.
TEST_F(NewFileTest, DictionaryInUseIsNotReplaced) {
    write_bytes(out, previous);
    for (bool read_only : {false, true}) {
        std::vector<uint8_t> held = dictionary_bytes("かな\t仮名\t00\t20\n");
        write_bytes(out, held);
        ASSERT_NE(read_only ? dic_open_read_only(out.c_str()) : dic_open(out.c_str()), nullptr);
        EXPECT_EQ(put(), -1) << read_only;
        EXPECT_NE(strstr(fault.reason.c_str(), "in use by another program"), nullptr) << fault.reason;
        dic_close();
        EXPECT_EQ(read_bytes(out), held);
        EXPECT_EQ(entries_in(dir), 2u);
    }
    // Once it is closed, it is replaced, and a journal its last change left
    // goes with it.
    write_bytes(out + "-journal", previous);
    EXPECT_EQ(put(), 0);
    EXPECT_EQ(read_bytes(out), fresh);
    EXPECT_EQ(entries_in(dir), 2u);
}

// Each call of the build's write fails in turn: OUT keeps its old bytes (or
// stays absent) and nothing is left beside it.
// A build cut short by the process's end, halfway through its write or
// once the file is written and flushed but not yet in place: the old file, or
// none, and nothing beside it.
TEST_F(NewFileTest, ABuildCutShortLeavesNothingBehind) {
    const int unnamed = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed < 0) GTEST_SKIP() << "this file system makes no unnamed files: a killed build leaves its named one";
    close(unnamed);
    struct Cut {
        FileCall call;
        const char* what;
    } const cuts[] = {{FILE_CALL_WRITE, "halfway through the write"}, {FILE_CALL_SYNC, "after the flush"},
                      {FILE_CALL_RENAME, "before it is put in place"}};
    for (bool exists_before : {true, false}) {
        for (const Cut& c : cuts) {
            const std::string what = std::string(c.what) + (exists_before ? " over a file" : " new");
            unlink(out.c_str());
            if (exists_before) write_bytes(out, previous);
            const size_t entries = entries_in(dir);
            const pid_t pid = fork();
            if (pid == 0) {
                file_fault_set(c.call, 1, FILE_FAULT_KILL);
                _exit(put() == 0 ? 0 : 1);
            }
            int status = -1;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what << " status " << status;
            if (exists_before) {
                EXPECT_EQ(read_bytes(out), previous) << what;
            } else {
                EXPECT_FALSE(exists(out)) << what;
            }
            EXPECT_EQ(entries_in(dir), entries) << what;
        }
    }
}

// A writer that opens the new file by its name the moment a build has put
// it there finds it held until the build is done with the old file's
// journal: it can neither write into the gap nor have its journal removed.
TEST_F(NewFileTest, TheLockCoversTheNameDuringABuild) {
    write_bytes(out, old_file());
    const pid_t pid = fork();
    if (pid == 0) {
        file_fault_set(FILE_CALL_RENAME, 1, FILE_FAULT_STOP);  // stops just after the rename
        _exit(put() == 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_EQ(read_bytes(out), fresh);  // the name is the new file's
    EXPECT_EQ(dic_open(out.c_str()), nullptr);
    EXPECT_EQ(dic_error_reason(), "in use by another program" + held_by(pid));
    EXPECT_FALSE(exists(out + "-journal"));
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_NE(dic_open(out.c_str()), nullptr) << dic_error_reason();
}

// A build killed at each point, over a dictionary whose last change was cut
// short (a whole journal of either version beside it): the name opens with
// no hand work, holding the old words or the new file, and a later build
// leaves nothing of the cut one behind.
TEST_F(NewFileTest, ABuildKilledAnywhereLeavesADictionaryThatOpens) {
    // A change of the old file cut just before its journal's removal; the
    // journal it leaves, in version 2 or made a version-1 one.
    const std::vector<uint8_t> old_words = old_file();
    fresh = dictionary_bytes("かな\t仮名\t00\t20\n");  // what the build writes
    const std::string journal = out + "-journal";
    const auto cut_change = [&](bool version1) {
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            if (e.path() != listing) std::filesystem::remove_all(e.path());
        }
        write_bytes(out, old_words);
        const pid_t maker = fork();
        if (maker == 0) {
            if (dic_open(out.c_str()) == nullptr) _exit(3);
            file_fault_set(FILE_CALL_REMOVE, 1, FILE_FAULT_KILL);
            _exit(Change().write());
        }
        int cut = -1;
        waitpid(maker, &cut, 0);
        ASSERT_TRUE(WIFSIGNALED(cut));
        std::vector<uint8_t> j = read_bytes(journal);
        ASSERT_EQ(j[8], 2);
        if (version1) {
            j.resize(j.size() - (SHA256_SIZE + 16));
            j[8] = 1;
            j.insert(j.end(), SHA256_SIZE, 0);
            for (int k = 0; k < 4; ++k) j[20 + k] = static_cast<uint8_t>(j.size() >> (8 * k));
            sha256(j.data(), j.size() - SHA256_SIZE, j.data() + j.size() - SHA256_SIZE);
            write_bytes(journal, j);
        }
        ASSERT_NE(read_bytes(out), old_words);
    };
    int status = -1;
    // Every call of a build over it, each a point to kill it at; and just
    // after the rename.
    struct Point {
        FileCall call;
        int nth;
        FileFault how;
    };
    std::vector<Point> points;
    cut_change(false);
    file_fault_clear();
    ASSERT_EQ(put(), 0) << fault.reason;
    for (int k = 0; k < FILE_CALL_KINDS; ++k) {
        for (int nth = 1; nth <= file_call_count(static_cast<FileCall>(k)); ++nth) {
            points.push_back({static_cast<FileCall>(k), nth, FILE_FAULT_KILL});
        }
    }
    points.push_back({FILE_CALL_RENAME, 1, FILE_FAULT_STOP});
    EXPECT_GE(points.size(), 10u);
    int new_after = 0;
    for (bool version1 : {false, true}) {
        for (const Point& p : points) {
            const std::string what = std::string(version1 ? "version 1, " : "version 2, ") + CALL_NAMES[p.call] + " " +
                                     std::to_string(p.nth) + (p.how == FILE_FAULT_STOP ? " and after it" : "");
            cut_change(version1);
            const pid_t pid = fork();
            if (pid == 0) {
                file_fault_set(p.call, p.nth, p.how);
                _exit(put() == 0 ? 0 : 1);
            }
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            if (WIFSTOPPED(status)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what << " status " << status;
            ASSERT_NE(dic_open(out.c_str()), nullptr) << what << ": " << dic_error_reason();
            dic_close();
            const std::vector<uint8_t> now = read_bytes(out);
            EXPECT_TRUE(now == old_words || now == fresh) << what;
            new_after += now == fresh ? 1 : 0;
            // The next build leaves the dictionary alone beside the listing
            // (and the damaged or stale journals it kept).
            ASSERT_EQ(put(), 0) << what << ": " << fault.reason;
            for (const auto& e : std::filesystem::directory_iterator(dir)) {
                const std::string name = e.path().filename();
                EXPECT_TRUE(e.path() == out || e.path() == listing) << what << ": " << name << " left";
            }
        }
    }
    EXPECT_EQ(new_after, 2 * 2);  // killed after the rename, or at the last flush
}

// The temporaries beside a destination that a later build removes: only an
// unlocked regular file of the exact pattern, owned by the running user.
TEST_F(NewFileTest, OnlyTheStaleTemporariesOfCutBuildsAreRemoved) {
    write_bytes(out, previous);
    const std::string stale = dir + "/.OUT.DIC.Ab3xY9";
    const std::string held = dir + "/.OUT.DIC.Held00";
    const std::vector<std::string> kept = {dir + "/.OUT.DIC.Ab3xY", dir + "/.OUT.DIC.Ab3xY9z", dir + "/.OTHER.DIC.Ab3xY9",
                                           dir + "/.OUT.DIC.Ab-xY9", held};
    write_bytes(stale, previous);
    for (const std::string& k : kept) write_bytes(k, previous);
    ASSERT_EQ(symlink(listing.c_str(), (dir + "/.OUT.DIC.Link00").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/.OUT.DIC.Dir000").c_str(), 0700), 0);
    const int lock = open(held.c_str(), O_RDONLY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);  // a build still making it
    std::string other_users;
    if (geteuid() == 0) {
        other_users = dir + "/.OUT.DIC.Other0";
        write_bytes(other_users, previous);
        ASSERT_EQ(chown(other_users.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(put(), 0) << fault.reason;
    close(lock);
    EXPECT_FALSE(exists(stale));
    for (const std::string& k : kept) EXPECT_EQ(read_bytes(k), previous) << k;
    EXPECT_TRUE(exists(dir + "/.OUT.DIC.Link00"));
    EXPECT_TRUE(exists(dir + "/.OUT.DIC.Dir000"));
    EXPECT_EQ(read_bytes(listing), read_bytes(dir + "/.OUT.DIC.Link00"));
    if (!other_users.empty()) {
        EXPECT_TRUE(exists(other_users));
    }
}

// Builds as another user: a child process that takes the id of nobody
// (root only), in a folder of nobody's own that nobody can reach (the
// test's temporary folders may lie under one only root may enter).
class AsAnotherUserTest : public NewFileTest {
protected:
    static constexpr uid_t NOBODY = 65534;
    void SetUp() override {
        NewFileTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
        char reachable[] = "/tmp/qira-user-XXXXXX";
        ASSERT_NE(mkdtemp(reachable), nullptr);
        own = reachable;
        dir = own;
        out = dir + "/OUT.DIC";
        listing = dir + "/words.txt";
        write_bytes(listing, {'w', 'o', 'r', 'd', 's', '\n'});
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        ASSERT_EQ(chown(dir.c_str(), NOBODY, NOBODY), 0);
    }
    void TearDown() override {
        if (!own.empty()) std::filesystem::remove_all(own);
        NewFileTest::TearDown();
    }
    // The body's exit status, run as nobody.
    static int as_nobody(const std::function<int()>& body) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (setresgid(NOBODY, NOBODY, NOBODY) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0) _exit(90);
            _exit(body());
        }
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }
    std::string own;
};

// A build does not replace a dictionary its user could not change in place
// (a read-only file of that user's own), as set and the shell's > would not.
TEST_F(AsAnotherUserTest, BuildRefusesAFileTheUserMayNotWrite) {
    write_bytes(out, previous);
    ASSERT_EQ(chown(out.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(chmod(out.c_str(), 0444), 0);
    EXPECT_EQ(as_nobody([&] {
                  if (put() != -1) return 1;
                  return fault.reason == std::string("not writable by you: ") + strerror(EACCES) ? 0 : 2;
              }),
              0);
    EXPECT_EQ(read_bytes(out), previous);
    EXPECT_EQ(entries_in(dir), 2u);
    ASSERT_EQ(chmod(out.c_str(), 0644), 0);
    EXPECT_EQ(as_nobody([&] { return put(); }), 0);  // writable: replaced
    EXPECT_EQ(read_bytes(out), fresh);
}

// A link planted by another user in a sticky folder everyone may write,
// leading to root's file: root's build does not follow it, because the
// destination is opened by the kernel, whose protected_symlinks rule
// applies.
TEST_F(AsAnotherUserTest, BuildDoesNotFollowALinkPlantedInASharedFolder) {
    std::ifstream protect("/proc/sys/fs/protected_symlinks");
    int rule = 0;
    if (!(protect >> rule) || rule == 0) GTEST_SKIP() << "fs.protected_symlinks is off: the kernel follows any link";
    const std::string shared = dir + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = temp_dir() + "/victim";
    write_bytes(victim, previous);
    out = shared + "/QIRA.DIC";
    EXPECT_EQ(as_nobody([&] { return symlink(victim.c_str(), out.c_str()); }), 0);
    EXPECT_EQ(put(), -1);
    EXPECT_EQ(fault.reason, std::string("cannot follow the symbolic link: ") + strerror(EACCES));
    EXPECT_EQ(read_bytes(victim), previous);
    struct stat st;
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(NewFileTest, EachFailureLeavesNothingBehind) {
    struct Call {
        FileCall call;
        int count;
    } calls[] = {{FILE_CALL_OPEN, 1}, {FILE_CALL_CREATE, 1}, {FILE_CALL_WRITE, 1},
                 {FILE_CALL_SYNC, 2}, {FILE_CALL_RENAME, 1}};
    for (bool exists_before : {true, false}) {
        for (const Call& c : calls) {
            for (int nth = 1; nth <= c.count; ++nth) {
                if (c.call == FILE_CALL_OPEN && !exists_before) continue;  // only an old file is held
                const std::string what = std::string(CALL_NAMES[c.call]) + " " + std::to_string(nth) +
                                         (exists_before ? " over a file" : " new");
                unlink(out.c_str());
                if (exists_before) write_bytes(out, previous);
                file_fault_set(c.call, nth, FILE_FAULT_FAIL);
                EXPECT_EQ(put(), -1) << what;
                file_fault_clear();
                const bool last_flush = c.call == FILE_CALL_SYNC && nth == 2;  // the directory, after the rename
                if (last_flush) {
                    EXPECT_EQ(read_bytes(out), fresh) << what;
                } else if (exists_before) {
                    EXPECT_EQ(read_bytes(out), previous) << what;
                } else {
                    EXPECT_FALSE(exists(out)) << what;
                }
                EXPECT_EQ(entries_in(dir), exists_before || last_flush ? 2u : 1u) << what;
            }
        }
    }
}

}  // namespace
