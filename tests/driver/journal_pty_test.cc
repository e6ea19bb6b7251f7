// The journal as a person meets it, through the real programs: a write cut
// short by a file-size limit, a process cut in the middle of its write, a
// dictionary replaced under the program, and a directory that cannot hold a
// journal.  The next open always finds the old file or the new one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dic/dic.h"
#include "dic/format.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_session.h"

namespace {

const char* const LISTING = KANA_LISTING;
// Word 2 of かな: its codes become 20 alone, and the block is written.
const char* const CHANGE_KEYS = "かな\r2\r\r\x1b[3;2~20\r\r\r";

bool exited_with(int status, int code) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool killed_by(int status, int sig) { return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig; }

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// The row that holds text, 0 when none does.
int row_of(const PtySession& pty, const std::string& text) {
    for (int r = 1; r <= 25; ++r) {
        if (pty.row(r).find(text) != std::string::npos) return r;
    }
    return 0;
}

void expect_terminal_restored(const PtySession& pty) {
    EXPECT_FALSE(pty.alternate_screen());
    struct termios t;
    tcgetattr(pty.master(), &t);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
}

// How a refusal names the process that holds the lock: " (NAME, process
// PID)", NAME as the system keeps it.
std::string held_by(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return " (" + name + ", process " + std::to_string(pid) + ")";
}

// Opens the dictionary as any tool would (recovering it), and expects the
// given bytes and no journal beside it.
void expect_after_open(const std::string& path, const std::vector<uint8_t>& expected) {
    ASSERT_NE(dic_open(path.c_str()), nullptr) << dic_error_reason();
    dic_close();
    EXPECT_EQ(read_bytes(path), expected);
    EXPECT_FALSE(exists(path + "-journal"));
}

TEST(JournalPty, WriteCutShortByAFileSizeLimit) {
    const std::string path = build_dictionary_file(LISTING);
    const std::vector<uint8_t> before = read_bytes(path);
    // The limit falls inside the block: the journal (about 2 KiB) fits under
    // it, the block's write stops 300 bytes in.
    const std::string limit = "--fsize=" + std::to_string(DIC_HEADER_SIZE + 300);
    PtySession pty({"/usr/bin/prlimit", limit, QIRAPOS_PATH, path});
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send_text(CHANGE_KEYS);
    EXPECT_TRUE(exited_with(pty.wait_exit(), 1)) << pty.dump();  // not killed by SIGXFSZ
    EXPECT_TRUE(pty.wait_screen("Write error", 1000)) << pty.dump();
    expect_terminal_restored(pty);
    // The rollback in place was cut short by the limit too: the journal is
    // left, and the next open without the limit settles it.
    EXPECT_TRUE(exists(path + "-journal"));
    expect_after_open(path, before);
}

TEST(JournalPty, ProcessCutInTheMiddleOfItsWrite) {
    const std::string path = build_dictionary_file(LISTING);
    const std::vector<uint8_t> before = read_bytes(path);
    {
        // Write 1 is the journal, write 2 the block: cut halfway through it.
        PtyOptions o;
        o.env.push_back("QIRA_FAULT=write:2:kill");
        PtySession pty({QIRAPOS_FAULTY_PATH, path}, o);
        ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
        pty.send_text(CHANGE_KEYS);
        EXPECT_TRUE(killed_by(pty.wait_exit(), SIGKILL)) << pty.dump();
    }
    EXPECT_NE(read_bytes(path), before);
    // The next qirapos rolls it back and shows the old codes.
    PtySession again({QIRAPOS_PATH, path});
    ASSERT_TRUE(again.wait_row(3, PROMPT)) << again.dump();
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_FALSE(exists(path + "-journal"));
    again.send_text("かな\r2\r\r");
    ASSERT_TRUE(again.wait_row(3, "品詞：[名詞20][名形21]")) << again.dump();
    again.send("\x1b\x1b");
    ASSERT_TRUE(again.wait_row(3, PROMPT)) << again.dump();
    again.send("\r");
    EXPECT_TRUE(exited_with(again.wait_exit(), 0));
}

// What replaced the dictionary while qirapos held it is not written over,
// and the change is not reported done.
TEST(JournalPty, ReplacedDictionaryIsNeverWritten) {
    const std::string path = build_dictionary_file(LISTING);
    PtySession pty({QIRAPOS_PATH, path});
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    const std::vector<uint8_t> other = dictionary_bytes("さくら\t桜\t00\t20\n");
    write_bytes(path + ".new", other);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
    pty.send_text(CHANGE_KEYS);
    EXPECT_TRUE(exited_with(pty.wait_exit(), 1)) << pty.dump();
    ASSERT_TRUE(pty.wait_screen("Write error", 1000)) << pty.dump();
    // The reason, wrapped over the rows above the message.
    const int row = row_of(pty, "Write error");
    const std::string above = pty.row(row - 2) + pty.row(row - 1);
    EXPECT_EQ(pty.row(row - 1), "the file was replaced or removed since it was opened; nothing was written") << pty.dump();
    expect_terminal_restored(pty);
    EXPECT_EQ(read_bytes(path), other);
    EXPECT_FALSE(exists(path + "-journal"));
}

// Refused at the open, before any editing, with the reason on the line
// before the open failure.
TEST(JournalPty, DirectoryThatCannotHoldAJournal) {
    std::string path = build_dictionary_file(LISTING);
    std::vector<std::string> argv = {QIRAPOS_PATH, path};
    if (geteuid() == 0) {
        // Root writes anywhere: run as nobody, who may write the file but
        // not its directory (a copy of qirapos and the file where nobody
        // reaches them, whatever the folder the checkout sits in).
        std::string why;
        const std::string qirapos = program_for_user(QIRAPOS_PATH, 65534, &why);
        if (qirapos.empty()) GTEST_SKIP() << why;
        path = shared_temp_dir() + "/QIRA.DIC";
        write_bytes(path, read_bytes(argv[1]));
        chmod(path.c_str(), 0666);
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", qirapos, path};
    }
    const std::string dir = path.substr(0, path.rfind('/'));
    const std::vector<uint8_t> before = read_bytes(path);
    if (geteuid() != 0) {
        chmod(dir.c_str(), 0555);
    }
    PtySession pty(argv);
    EXPECT_TRUE(exited_with(pty.wait_exit(), 1)) << pty.dump();
    ASSERT_TRUE(pty.wait_screen("をオープンできません: 2", 1000)) << pty.dump();
    const int row = row_of(pty, "をオープンできません: 2");
    EXPECT_EQ(pty.row(row), path + "をオープンできません: 2");
    char real[4096];
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    EXPECT_EQ(pty.row(row - 1), std::string("cannot create a journal in ") + real + ": Permission denied") << pty.dump();
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_FALSE(exists(path + "-journal"));
}

// A dictionary of two names: qirapos, which opens only for writing, refuses
// it with the reason and the way on above its open failure, and writes
// nothing; through either name.
TEST(JournalPty, HardLinkedDictionaryIsRefused) {
    const std::string path = build_dictionary_file(LISTING);
    const std::string second = path.substr(0, path.rfind('/')) + "/SECOND.DIC";
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    const std::vector<uint8_t> before = read_bytes(path);
    for (const std::string& name : {path, second}) {
        PtySession pty({QIRAPOS_PATH, name});
        EXPECT_TRUE(exited_with(pty.wait_exit(), 1)) << pty.dump();
        ASSERT_TRUE(pty.wait_screen("をオープンできません: 2", 1000)) << pty.dump();
        const int row = row_of(pty, "をオープンできません: 2");
        EXPECT_EQ(pty.row(row), name + "をオープンできません: 2");
        // The reason, wrapped over the rows above.
        const std::string reason = pty.row(row - 2) + pty.row(row - 1);
        EXPECT_EQ(reason,
                  "the file has 2 names (hard links), and a change through one of them could not be recovered "
                  "through another; copy it (cp) to a file of one name to change it")
            << pty.dump();
        expect_terminal_restored(pty);
    }
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_FALSE(exists(path + "-journal"));
}

// The last flush of a change (the directory's, after the journal's
// removal) fails: the change is in the file, and qirapos says so on the
// line above its write failure.
TEST(JournalPty, WrittenButNotConfirmedOnDisk) {
    const std::string path = build_dictionary_file(LISTING);
    const std::vector<uint8_t> before = read_bytes(path);
    // Flushes: the journal, its directory, the dictionary, the directory.
    PtyOptions o;
    o.env.push_back("QIRA_FAULT=sync:4:fail");
    PtySession pty({QIRAPOS_FAULTY_PATH, path}, o);
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send_text(CHANGE_KEYS);
    EXPECT_TRUE(exited_with(pty.wait_exit(), 1)) << pty.dump();
    ASSERT_TRUE(pty.wait_screen("Write error", 1000)) << pty.dump();
    const int row = row_of(pty, "Write error");
    EXPECT_EQ(pty.row(row - 1), std::string("written, but the system could not confirm it on disk: ") + strerror(EIO))
        << pty.dump();
    expect_terminal_restored(pty);
    EXPECT_NE(read_bytes(path), before);
    EXPECT_FALSE(exists(path + "-journal"));
    std::string said;
    const std::string dump = temp_dir() + "/said";
    ASSERT_EQ(system((std::string(QIRADIC_PATH) + " dump " + path + " >" + dump + " 2>&1").c_str()), 0);
    const std::vector<uint8_t> b = read_bytes(dump);
    said.assign(b.begin(), b.end());
    EXPECT_NE(said.find("かな\t仮名\t05 20\n"), std::string::npos) << said;
}

// qiradic's exit status and what it said (124 when it hangs).
int qiradic(const std::string& args, std::string* said) {
    const std::string out = temp_dir() + "/said";
    const int st = system(("timeout 10 " + std::string(QIRADIC_PATH) + " " + args + " >" + out + " 2>&1").c_str());
    const std::vector<uint8_t> b = read_bytes(out);
    *said = std::string(b.begin(), b.end());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The lost update: a build over the dictionary qirapos holds is refused, and
// the change confirmed in qirapos afterwards is in the file.
TEST(JournalPty, BuildOntoADictionaryHeldByQirapos) {
    const std::string path = build_dictionary_file(LISTING);
    const std::string dir = path.substr(0, path.rfind('/'));
    write_bytes(dir + "/other.txt", {'x', '\t', '@', 'h', 'i', 'r', 'a', '\t', '0', '0', '\n'});
    PtySession pty({QIRAPOS_PATH, path});
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    std::string said;
    EXPECT_EQ(qiradic("build --force " + dir + "/other.txt " + path, &said), 1);
    EXPECT_EQ(said, "qiradic: " + path + ": in use by another program" + held_by(pty.pid()) + "\n");
    pty.send_text("かな\r");
    ASSERT_TRUE(pty.wait_row(2, "＜かな＞")) << pty.dump();
    pty.send_text(CHANGE_KEYS + strlen("かな\r"));
    ASSERT_TRUE(pty.wait_row(3, PROMPT)) << pty.dump();
    pty.send("\r");
    EXPECT_TRUE(exited_with(pty.wait_exit(), 0)) << pty.dump();
    EXPECT_EQ(qiradic("dump " + path, &said), 0);
    EXPECT_NE(said.find("かな\t仮名\t05 20\n"), std::string::npos) << said;
}

// A journal the open does not apply is kept aside and named, and the
// command goes on: one that fails its checksum (nothing was written from
// it), and one made for another file (a copy of the folder).
TEST(JournalPty, JournalsSetAsideAreNamed) {
    const std::string path = build_dictionary_file(LISTING);
    const std::vector<uint8_t> old_bytes = read_bytes(path);
    std::string said;
    // A change cut short by a file-size limit inside the block: a whole
    // journal beside the torn file.
    const std::string limit = "/usr/bin/prlimit --fsize=" + std::to_string(DIC_HEADER_SIZE + 300) + " ";
    ASSERT_NE(system((limit + QIRADIC_PATH + " set " + path + " かな 2 20 >/dev/null 2>&1").c_str()), 0);
    char real[4096];
    ASSERT_NE(realpath(path.c_str(), real), nullptr);
    const std::string journal = std::string(real) + "-journal";
    const std::vector<uint8_t> torn = read_bytes(path), whole = read_bytes(journal);
    const int faults = torn == old_bytes ? 0 : 1;  // what check and dump find in the file as it is
    // The folder copied: the copy's journal names the original's inode.
    const std::string copy_dir = temp_dir();
    ASSERT_EQ(system(("cp -p " + path + " " + journal + " " + copy_dir).c_str()), 0);
    char copy_real[4096];
    ASSERT_NE(realpath(copy_dir.c_str(), copy_real), nullptr);
    const std::string copy = std::string(copy_real) + "/QIRA.DIC";
    EXPECT_EQ(qiradic("dump " + copy + " >/dev/null", &said), faults);
    EXPECT_NE(said.find("qiradic: " + copy + "-journal: a journal made for another file (another device and inode); kept as " +
                        copy + "-journal.stale\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(read_bytes(copy), torn);
    EXPECT_EQ(read_bytes(copy + "-journal.stale"), whole);
    EXPECT_FALSE(exists(copy + "-journal"));
    // The original's journal damaged: kept aside, the file left as it is.
    std::vector<uint8_t> damaged = whole;
    damaged[whole.size() / 2] ^= 0x01;
    write_bytes(journal, damaged);
    EXPECT_EQ(qiradic("check " + path, &said), faults) << said;
    EXPECT_NE(said.find("qiradic: " + journal + ": a journal not whole (cut short, or failing its checksum); kept as " +
                        journal + ".damaged\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(read_bytes(path), torn);
    EXPECT_EQ(read_bytes(journal + ".damaged"), damaged);
    EXPECT_FALSE(exists(journal));
    // The whole journal back in its place rolls the change back at once.
    write_bytes(journal, whole);
    EXPECT_EQ(qiradic("check " + path, &said), 0) << said;
    EXPECT_EQ(said, "");
    EXPECT_EQ(read_bytes(path), old_bytes);
    EXPECT_TRUE(exists(journal + ".damaged"));
}

// qiradic's changes with a flush failing, before and after the commit
// point: what it says and its status agree with the file.  After the
// journal's removal the change stands, the message says so and the status
// is its own, 5 (a retry would repeat it); before it, nothing changed,
// status 1.
TEST(JournalPty, QiradicSaysWhetherAFailedChangeIsInTheFile) {
    const std::string dir = temp_dir();
    std::ofstream(dir + "/one.txt") << "さくら\t佐倉\t00\t70\n";
    struct Case {
        const char* what;
        std::string args;  // @DIC@ stands for the dictionary's path
        const char* fault;
        bool written;
    } cases[] = {
        // Flushes of a change: the journal, its directory, the dictionary,
        // the directory after the journal's removal.
        {"set", "set @DIC@ かな 2 20", "sync:4:fail", true},
        {"set", "set @DIC@ かな 2 20", "sync:3:fail", false},
        {"add", "add @DIC@ さくら 佐倉 00 70", "sync:4:fail", true},
        {"add", "add @DIC@ さくら 佐倉 00 70", "sync:2:fail", false},
        {"add --listing", "add @DIC@ --listing " + dir + "/one.txt", "sync:4:fail", true},
        {"remove", "remove @DIC@ かな 1", "sync:4:fail", true},
        {"remove", "remove @DIC@ かな 1", "remove:2:fail", false},  // 1 is the open's trial journal
        // A build's: the new file, then the directory after the rename.
        {"build", "build --force " + dir + "/one.txt @DIC@", "sync:2:fail", true},
        {"build", "build --force " + dir + "/one.txt @DIC@", "sync:1:fail", false},
        {"build, a new file", "build " + dir + "/one.txt " + dir + "/NEW.DIC", "sync:1:fail", false},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.what) + " with " + c.fault;
        const std::string path = build_dictionary_file(LISTING);
        const std::vector<uint8_t> before = read_bytes(path);
        std::string args = c.args;
        if (args.find("@DIC@") != std::string::npos) args.replace(args.find("@DIC@"), 5, path);
        const std::string out = temp_dir() + "/said";
        const int st = system(("QIRA_FAULT=" + std::string(c.fault) + " " + QIRADIC_FAULTY_PATH + " " + args + " >" + out +
                               " 2>&1")
                                  .c_str());
        const std::vector<uint8_t> b = read_bytes(out);
        const std::string said(b.begin(), b.end());
        const int status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        const bool changed = read_bytes(path) != before;
        EXPECT_EQ(changed, c.written) << what << ": " << said;
        EXPECT_EQ(status, c.written ? 5 : 1) << what << ": " << said;  // qiradic's "written, but unconfirmed"
        const bool says_written = said.find("written, but the system could not confirm it on disk: ") != std::string::npos;
        EXPECT_EQ(says_written, c.written) << what << ": " << said;
        const bool says_unchanged =
            said.find("unchanged") != std::string::npos || said.find("nothing was made") != std::string::npos;
        EXPECT_EQ(says_unchanged, !c.written) << what << ": " << said;
        EXPECT_NE(said.find(strerror(EIO)), std::string::npos) << what << ": " << said;  // the system's reason
        EXPECT_FALSE(exists(path + "-journal")) << what;
    }
    EXPECT_FALSE(exists(dir + "/NEW.DIC"));
}

// A journal that cannot be settled refuses the open with its reason; the
// reason names the journal where it is the point, never the dictionary
// itself, which the message names once.
TEST(JournalPty, RefusalsNameTheDictionaryOnce) {
    const std::string path = build_dictionary_file(LISTING);
    const std::vector<uint8_t> old_bytes = read_bytes(path);
    std::string said;
    // The change in full, on a copy; then cut short by a file-size limit
    // inside the block, which leaves the journal beside the torn file.
    const std::string copy = path.substr(0, path.rfind('/')) + "/copy.dic";
    write_bytes(copy, old_bytes);
    ASSERT_EQ(qiradic("set " + copy + " かな 2 20", &said), 0) << said;
    const std::vector<uint8_t> new_bytes = read_bytes(copy);
    const std::string limit = "/usr/bin/prlimit --fsize=" + std::to_string(DIC_HEADER_SIZE + 300) + " ";
    ASSERT_NE(system((limit + QIRADIC_PATH + " set " + path + " かな 2 20 >/dev/null 2>&1").c_str()), 0);
    char real[4096];
    ASSERT_NE(realpath(path.c_str(), real), nullptr);
    const std::string journal = std::string(real) + "-journal";
    ASSERT_TRUE(exists(journal));
    const std::vector<uint8_t> torn = read_bytes(path), whole = read_bytes(journal);
    const uint32_t range_at = whole[24] | whole[25] << 8 | whole[26] << 16 | static_cast<uint32_t>(whole[27]) << 24;
    std::vector<uint8_t> longer = torn;
    longer.push_back(0);
    std::vector<uint8_t> foreign = torn;
    const size_t at = DIC_HEADER_SIZE + 1000;
    while (foreign[at] == old_bytes[at] || foreign[at] == new_bytes[at]) ++foreign[at];
    const std::string elsewhere = temp_dir() + "/elsewhere";
    struct Case {
        std::vector<uint8_t> file;
        bool link;    // a link in the journal's place
        bool shared;  // another program reads the dictionary
        std::string reason;
    } cases[] = {
        {longer, false, false, "the journal " + journal + " was made for a file of another size; nothing was changed"},
        {foreign, false, false,
         "the bytes at offset " + std::to_string(range_at) + " are not those its journal " + journal +
             " recorded; nothing was changed"},
        {torn, true, false, journal + " is in the place of a journal, but is not a plain file; nothing was changed"},
        {torn, false, true,
         "in use by another program" + held_by(getpid()) + "; the change its journal holds cannot be rolled back now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        write_bytes(path, c.file);
        unlink(journal.c_str());
        if (c.link) {
            write_bytes(elsewhere, whole);
            ASSERT_EQ(symlink(elsewhere.c_str(), journal.c_str()), 0);
        } else {
            write_bytes(journal, whole);
        }
        const int holder = open(path.c_str(), O_RDONLY);
        if (c.shared) {
            ASSERT_EQ(flock(holder, LOCK_SH), 0);
        }
        for (const char* cmd : {"dump ", "check ", "find "}) {
            EXPECT_EQ(qiradic(cmd + path + (cmd[0] == 'f' ? " 仮" : ""), &said), cmd[0] == 'f' ? 2 : 1);
            EXPECT_EQ(said, "qiradic: " + path + ": " + c.reason + "\n") << cmd;
        }
        // A writer cannot take the file from a reader at all.
        EXPECT_EQ(qiradic("set " + path + " かな 2 20", &said), 1);
        EXPECT_EQ(said, "qiradic: " + path + ": " + (c.shared ? "in use by another program" + held_by(getpid()) : c.reason) +
                            "\n");
        if (!c.shared) {
            // qirapos: the reason, then the open failure naming the file.
            PtySession pty({QIRAPOS_PATH, path});
            EXPECT_TRUE(exited_with(pty.wait_exit(), 1)) << pty.dump();
            const int row = row_of(pty, "をオープンできません: 2");
            ASSERT_GT(row, 2) << pty.dump();
            EXPECT_EQ(pty.row(row), path + "をオープンできません: 2");
            const std::string above = pty.row(row - 2) + pty.row(row - 1);
            EXPECT_EQ(above.substr(above.size() - std::min(above.size(), c.reason.size())), c.reason) << pty.dump();
        }
        close(holder);
        EXPECT_EQ(read_bytes(path), c.file);
        EXPECT_EQ(read_bytes(c.link ? elsewhere : journal), whole);
    }
    // Settled, the same journal rolls back without a word.
    unlink(journal.c_str());
    write_bytes(path, torn);
    write_bytes(journal, whole);
    EXPECT_EQ(qiradic("check " + path, &said), 0);
    EXPECT_EQ(said, "");
    EXPECT_EQ(read_bytes(path), old_bytes);
    EXPECT_FALSE(exists(journal));
}

TEST(JournalPty, BuildClobbersNothing) {
    const std::string dir = temp_dir();
    const std::string words = dir + "/words.txt";
    write_bytes(words, std::vector<uint8_t>(LISTING, LISTING + strlen(LISTING)));
    const std::vector<uint8_t> listing = read_bytes(words);
    std::string said;
    // OUT the listing itself.
    EXPECT_EQ(qiradic("build --force " + words + " " + words, &said), 1);
    EXPECT_EQ(said, "qiradic: " + words + ": the same file as the listing\n");
    EXPECT_EQ(read_bytes(words), listing);
    // OUT.tmp a link to an unrelated file; OUT with its own permissions.
    const std::string out = dir + "/OUT.DIC";
    const std::string unrelated = temp_dir() + "/unrelated";
    write_bytes(unrelated, {'k', 'e', 'e', 'p'});
    ASSERT_EQ(symlink(unrelated.c_str(), (out + ".tmp").c_str()), 0);
    write_bytes(out, {'o', 'l', 'd'});
    chmod(out.c_str(), 0600);
    EXPECT_EQ(qiradic("build --force " + words + " " + out, &said), 0) << said;
    EXPECT_EQ(read_bytes(unrelated), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    struct stat st;
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_bytes(out), dictionary_bytes(LISTING));
    ASSERT_EQ(lstat((out + ".tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // OUT a FIFO, or a link to one: refused at once, left a FIFO.
    const std::string fifo = temp_dir() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), (dir + "/to-fifo").c_str()), 0);
    for (const std::string& o : {fifo, dir + "/to-fifo"}) {
        EXPECT_EQ(qiradic("build --force " + words + " " + o, &said), 1);
        EXPECT_EQ(said, "qiradic: " + o + ": not a regular file\n");
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fifo.substr(0, fifo.rfind('/'))),
                            std::filesystem::directory_iterator()), 1);
    unlink((dir + "/to-fifo").c_str());
    // A listing that does not build leaves OUT as it was, and nothing beside.
    write_bytes(dir + "/bad.txt", {'x', '\n'});
    EXPECT_EQ(qiradic("build --force " + dir + "/bad.txt " + out, &said), 1);
    EXPECT_EQ(read_bytes(out), dictionary_bytes(LISTING));
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) entries += e.path().filename() != "said" ? 1 : 0;
    EXPECT_EQ(entries, 4);  // words.txt OUT.DIC OUT.DIC.tmp bad.txt
}

}  // namespace
