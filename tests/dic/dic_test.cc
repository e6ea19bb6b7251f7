// The dictionary store: layout, access with every failure code, lookup, and
// the outcomes chosen for damaged dictionaries.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "dic/dic.h"
#include "dic/walk.h"
#include "platform/alloc.h"
#include "platform/file.h"
#include "tests/support/fixtures.h"
#include "tests/support/raw_dic.h"
#include "ops/dic_tools.h"

namespace {

const char* const WORKED_EXAMPLE =
    "かな\t@hira\t00\t01\n"
    "かな\t仮名\t05\t20 21\n"
    "かなり\t可成り\t00\t22\n";

class DicTest : public ::testing::Test {
protected:
    void SetUp() override {
        dic_close();
        file_fault_clear();
        mem_fault_clear();
    }
    void TearDown() override {
        dic_close();
        file_fault_clear();
        mem_fault_clear();
    }
    // Looks a reading up (UTF-8 hiragana) in the open dictionary.
    int16_t lookup(const DicHandle* dic, const std::string& reading) {
        const std::vector<uint8_t> c = codes_of(reading);
        return lookup_codes(dic, std::string(c.begin(), c.end()));
    }
    int16_t lookup_codes(const DicHandle* dic, const std::string& codes) {
        memset(&ctx, 0, sizeof ctx);
        memcpy(ctx.reading, codes.c_str(), codes.size() + 1);
        return dic_lookup(&ctx, dic);
    }
    LookupContext ctx;
};

TEST_F(DicTest, WorkedExampleIsByteExact) {
    const std::vector<uint8_t> f = dictionary_bytes(WORKED_EXAMPLE);
    ASSERT_EQ(f.size(), 6144u + 1024u);
    const std::string expected = bytes_of({0x00, 0x10, 0x01, 0x0C, 0x2B, 0x81, 0x01, 0x00, 0x01, 0x89, 0xBC, 0x96,
                                           0xBC, 0x05, 0x20, 0x21, 0x00, 0x0C, 0x20, 0x4B, 0x89, 0xC2, 0x90, 0xAC,
                                           0x82, 0xE8, 0x00, 0x22});
    EXPECT_EQ(std::string(f.begin() + 6144, f.begin() + 6144 + 28), expected);
    for (size_t i = 6144 + 28; i < f.size(); ++i) ASSERT_EQ(f[i], 0xFF) << i;
    EXPECT_EQ(f[0xE2], 1);  // one index record: block 0 under the reading か
    EXPECT_EQ(std::string(f.begin() + 0x100, f.begin() + 0x104), bytes_of({0x00, 0x00, 0x0C, 0x00}));
}

TEST(RecordHeader, PacksLargeValuesBitByBit) {
    struct Case {
        RecordHeader h;
        std::string bytes;
    } cases[] = {
        {{17, 15, 300}, bytes_of({0x81, 0x2C, 0x1E})},
        {{15, 16, 255}, bytes_of({0x00, 0xFF, 0xFF})},
        {{31, 1, 1023}, bytes_of({0x83, 0xFF, 0xF0})},
        {{0, 32, 40}, bytes_of({0x40, 0x28, 0x0F})},
    };
    for (const Case& c : cases) {
        uint8_t h[3];
        encode_record_header(h, c.h);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 3), c.bytes);
        const RecordHeader d = decode_record_header(h);
        EXPECT_EQ(d.prefix_len, c.h.prefix_len);
        EXPECT_EQ(d.suffix_len, c.h.suffix_len);
        EXPECT_EQ(d.record_len, c.h.record_len);
        // A new length keeps the high bits of P and S - 1.
        set_record_length(h, 767);
        const RecordHeader r = decode_record_header(h);
        EXPECT_EQ(r.prefix_len, c.h.prefix_len);
        EXPECT_EQ(r.suffix_len, c.h.suffix_len);
        EXPECT_EQ(r.record_len, 767);
        EXPECT_EQ(h[1], 0xFF);
    }
}

TEST_F(DicTest, OpenLoadsTheIndexAndResetsTheError) {
    const std::string path = build_dictionary_file(WORKED_EXAMPLE);
    dic_error = 4;
    DicHandle* dic = dic_open(path.c_str());
    ASSERT_NE(dic, nullptr);
    EXPECT_EQ(dic_error, 0);
    ASSERT_EQ(dic->index_count, 1);
    EXPECT_EQ(dic->index[0].block_no, 0);
    EXPECT_STREQ(reinterpret_cast<char*>(dic->index[0].index_reading), "\x0C");
    // A second open fails with 3 and leaves the first as it was.
    const int fd = dic->fd;
    EXPECT_EQ(dic_open(path.c_str()), nullptr);
    EXPECT_EQ(dic_error, DIC_ERR_ALREADY_OPEN);
    EXPECT_EQ(dic->fd, fd);
    EXPECT_EQ(dic->index_count, 1);
    dic_close();
    EXPECT_EQ(dic->fd, -1);
    EXPECT_EQ(dic->index, nullptr);
    dic_close();  // a second close does nothing
    EXPECT_EQ(dic_error, DIC_ERR_ALREADY_OPEN);  // close leaves the code alone
}

TEST_F(DicTest, OpenFailuresLeaveNothingOpen) {
    const std::vector<uint8_t> good = dictionary_bytes(WORKED_EXAMPLE);
    std::vector<uint8_t> past_header = raw_dictionary({}, {""}, 3000);  // 3000 records of nothing: walk runs off
    std::vector<uint8_t> high_block = raw_dictionary({{0x8000, "\x0C"}}, {""});
    std::vector<uint8_t> no_nul(DIC_HEADER_SIZE, 0x0C);
    no_nul[DIC_INDEX_COUNT_AT] = 1;
    no_nul[DIC_INDEX_COUNT_AT + 1] = 0;
    no_nul[DIC_INDEX_AT] = 0;
    no_nul[DIC_INDEX_AT + 1] = 0;
    const char* const SHORT = "shorter than a dictionary header";
    const char* const DAMAGED = "the header's index is damaged";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int16_t code;
        const char* reason;
    } cases[] = {
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 6143), DIC_ERR_READ, SHORT},
        {"empty file", {}, DIC_ERR_READ, SHORT},
        {"index runs past the header", past_header, DIC_ERR_DAMAGED, DAMAGED},
        {"index reading without its NUL", no_nul, DIC_ERR_DAMAGED, DAMAGED},
        {"block number 32768", high_block, DIC_ERR_DAMAGED, DAMAGED},
    };
    for (const Case& c : cases) {
        const std::string path = write_temp_file(c.bytes);
        EXPECT_EQ(dic_open(path.c_str()), nullptr) << c.what;
        EXPECT_EQ(dic_error, c.code) << c.what;
        EXPECT_STREQ(dic_error_reason(), c.reason) << c.what;
        // Nothing is left open: the next open of a good file succeeds.
        const std::string ok = write_temp_file(good);
        EXPECT_NE(dic_open(ok.c_str()), nullptr) << c.what;
        EXPECT_STREQ(dic_error_reason(), "");
        dic_close();
        EXPECT_EQ(read_bytes(path), c.bytes) << c.what;
    }
    EXPECT_EQ(dic_open("/nonexistent/QIRA.DIC"), nullptr);
    EXPECT_EQ(dic_error, DIC_ERR_OPEN);
    EXPECT_STREQ(dic_error_reason(), strerror(ENOENT));
}

TEST_F(DicTest, OnlyRegularFilesAreDictionaries) {
    const std::string dir = temp_dir();
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Neither open waits on the FIFO (no writer ever comes), nor on a device.
    for (const std::string& path : {fifo, dir, std::string("/dev/null"), std::string("/dev/zero")}) {
        EXPECT_EQ(file_open_rw(path.c_str()), FILE_OPEN_NOT_REGULAR) << path;
        EXPECT_EQ(file_open_read(path.c_str()), FILE_OPEN_NOT_REGULAR) << path;
        EXPECT_EQ(dic_open_read_only(path.c_str()), nullptr);
        EXPECT_EQ(dic_error, DIC_ERR_OPEN);
        EXPECT_STREQ(dic_error_reason(), "not a regular file");
    }
    // A dictionary opened is a blocking descriptor again.
    const std::string path = build_dictionary_file(WORKED_EXAMPLE);
    DicHandle* dic = dic_open(path.c_str());
    ASSERT_NE(dic, nullptr);
    EXPECT_EQ(fcntl(dic->fd, F_GETFL) & O_NONBLOCK, 0);
}

void record_stop(int sig) { file_stop_signal = sig; }

TEST_F(DicTest, FileReadGivesUpWhenAnEndingSignalArrives) {
    struct sigaction sa = {}, old = {};
    sa.sa_handler = record_stop;  // no SA_RESTART: the read sees EINTR
    sigaction(SIGUSR1, &sa, &old);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);  // part of what is asked; the writer stays open
    const pthread_t reader = pthread_self();
    std::thread later([reader] {
        usleep(100 * 1000);
        pthread_kill(reader, SIGUSR1);
    });
    char buf[16];
    EXPECT_EQ(file_read(fds[0], buf, sizeof buf), 3u);  // returns, with what it had
    later.join();
    // Once set, a read does not start.
    ASSERT_EQ(write(fds[1], "d", 1), 1);
    EXPECT_EQ(file_read(fds[0], buf, 1), 0u);
    file_stop_signal = 0;
    EXPECT_EQ(file_read(fds[0], buf, 1), 1u);
    close(fds[0]);
    close(fds[1]);
    sigaction(SIGUSR1, &old, nullptr);
}

TEST_F(DicTest, ReadOnlyOrLockedFilesCannotBeOpened) {
    const std::string path = build_dictionary_file(WORKED_EXAMPLE);
    const int holder = open(path.c_str(), O_RDWR);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);  // another copy of the program holds it
    EXPECT_EQ(dic_open(path.c_str()), nullptr);
    EXPECT_EQ(dic_error, DIC_ERR_OPEN);
    EXPECT_STREQ(dic_error_reason(), "in use by another program");
    close(holder);
    EXPECT_NE(dic_open(path.c_str()), nullptr);
    dic_close();
    if (geteuid() != 0) {  // root may write a read-only file
        chmod(path.c_str(), 0444);
        EXPECT_EQ(dic_open(path.c_str()), nullptr);
        EXPECT_EQ(dic_error, DIC_ERR_OPEN);
    }
}

TEST_F(DicTest, ReadOnlyOpenForTheToolsThatOnlyLook) {
    const std::string path = build_dictionary_file(WORKED_EXAMPLE);
    const std::vector<uint8_t> before = read_bytes(path);
    // Beside another reader it opens; a writer cannot open beside it.
    const int reader = open(path.c_str(), O_RDONLY);
    ASSERT_EQ(flock(reader, LOCK_SH), 0);
    DicHandle* dic = dic_open_read_only(path.c_str());
    ASSERT_NE(dic, nullptr);
    EXPECT_EQ(lookup(dic, "かな"), 0);
    uint8_t block[DIC_BLOCK_SIZE];
    memcpy(block, ctx.block_buf, sizeof block);
    EXPECT_EQ(dic_write_block(block, 0), -1);
    EXPECT_EQ(dic_error, DIC_ERR_WRITE);
    dic_close();
    EXPECT_EQ(dic_open(path.c_str()), nullptr);
    EXPECT_EQ(dic_error, DIC_ERR_OPEN);
    close(reader);
    // Beside a writer it does not open.
    ASSERT_NE(dic_open(path.c_str()), nullptr);
    const int other = open(path.c_str(), O_RDONLY);
    EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0);
    close(other);
    dic_close();
    EXPECT_EQ(read_bytes(path), before);
}

TEST_F(DicTest, DefaultPathBackslashIsTheDirectorySeparator) {
    char out[64];
    file_native_path(out, sizeof out, "\\QIRA.DIC");
    EXPECT_STREQ(out, "/QIRA.DIC");
    file_native_path(out, sizeof out, "dir\\sub\\A.DIC");
    EXPECT_STREQ(out, "dir/sub/A.DIC");
}

TEST_F(DicTest, EmptyIndexOpensAndFindsNothing) {
    const std::string path = write_temp_file(raw_dictionary({}, {""}));
    DicHandle* dic = dic_open(path.c_str());
    ASSERT_NE(dic, nullptr);
    EXPECT_EQ(dic->index_count, 0);
    EXPECT_EQ(lookup(dic, "かな"), 1);
    EXPECT_EQ(file_call_count(FILE_CALL_READ), 1);  // only the header was read
}

TEST_F(DicTest, OutOfMemoryAtEachAllocation) {
    const std::string path = build_dictionary_file(WORKED_EXAMPLE + std::string("さくら\t桜\t00\t20\n"));
    for (int nth = 1; nth <= 3; ++nth) {  // header buffer, index array, an index reading
        mem_fault_set(nth);
        EXPECT_EQ(dic_open(path.c_str()), nullptr) << nth;
        EXPECT_EQ(dic_error, DIC_ERR_NO_MEMORY) << nth;
        mem_fault_clear();
        ASSERT_NE(dic_open(path.c_str()), nullptr) << nth;
        dic_close();
    }
}

TEST_F(DicTest, BlockOperationFailures) {
    const std::string path = build_dictionary_file(WORKED_EXAMPLE);
    const std::vector<uint8_t> before = read_bytes(path);
    uint8_t buf[DIC_BLOCK_SIZE];
    memset(buf, 0xAA, sizeof buf);
    // No dictionary open.
    EXPECT_EQ(dic_read_block(buf, 0), -1);
    EXPECT_EQ(dic_error, DIC_ERR_SEEK);
    EXPECT_EQ(dic_write_block(buf, 0), -1);
    EXPECT_EQ(dic_error, DIC_ERR_SEEK);
    ASSERT_NE(dic_open(path.c_str()), nullptr);
    file_fault_clear();
    // A negative number touches nothing.
    EXPECT_EQ(dic_read_block(buf, -1), -1);
    EXPECT_EQ(dic_error, DIC_ERR_SEEK);
    EXPECT_EQ(dic_write_block(buf, -2), -1);
    EXPECT_EQ(dic_error, DIC_ERR_SEEK);
    EXPECT_EQ(file_call_count(FILE_CALL_SEEK) + file_call_count(FILE_CALL_READ) + file_call_count(FILE_CALL_WRITE), 0);
    // Past the end of the file.
    EXPECT_EQ(dic_read_block(buf, 1), -1);
    EXPECT_EQ(dic_error, DIC_ERR_READ);
    EXPECT_EQ(dic_read_block(buf, 0), 0);  // still open
    struct Fault {
        FileCall call;
        FileFault how;
        bool write;
        int16_t code;
    } faults[] = {
        {FILE_CALL_SEEK, FILE_FAULT_FAIL, false, DIC_ERR_SEEK},
        {FILE_CALL_READ, FILE_FAULT_FAIL, false, DIC_ERR_READ},
        {FILE_CALL_READ, FILE_FAULT_SHORT, false, DIC_ERR_READ},
        {FILE_CALL_SEEK, FILE_FAULT_FAIL, true, DIC_ERR_SEEK},
        {FILE_CALL_WRITE, FILE_FAULT_FAIL, true, DIC_ERR_WRITE},
        {FILE_CALL_WRITE, FILE_FAULT_SHORT, true, DIC_ERR_WRITE},
        {FILE_CALL_SYNC, FILE_FAULT_FAIL, true, DIC_ERR_WRITE},
    };
    for (const Fault& f : faults) {
        file_fault_set(f.call, 1, f.how);
        uint8_t block[DIC_BLOCK_SIZE];
        memcpy(block, before.data() + DIC_HEADER_SIZE, sizeof block);
        EXPECT_EQ(f.write ? dic_write_block(block, 0) : dic_read_block(block, 0), -1);
        EXPECT_EQ(dic_error, f.code);
        file_fault_clear();
    }
    EXPECT_EQ(dic_read_block(buf, 0), 0);  // the file stays open after every failure
    dic_close();
}

// Three blocks under the index readings か, さ and な.
std::vector<uint8_t> three_block_dictionary() {
    // Records: block 0 かな, かなり; block 1 さくら; block 2 なつ (P = 0 each).
    const std::string b0 = raw_record(0, bytes_of({0x0C, 0x2B}), bytes_of({0x81, 0x01, 0x00, 0x01, 0x89, 0xBC, 0x96, 0xBC, 0x05})) +
                           raw_record(2, bytes_of({0x4B}), bytes_of({0x89, 0xC2, 0x00, 0x22}));
    const std::string b1 = raw_record(0, bytes_of({0x16, 0x10, 0x4A}), bytes_of({0x8D, 0xF7, 0x00, 0x20}));
    const std::string b2 = raw_record(0, bytes_of({0x2B, 0x25}), bytes_of({0x89, 0xC4, 0x00, 0x20}));
    return raw_dictionary({{0, "\x0C"}, {1, "\x16"}, {2, "\x2B"}}, {b0, b1, b2});
}

TEST_F(DicTest, LookupChoosesTheBlockByTheIndex) {
    const std::string path = write_temp_file(three_block_dictionary());
    DicHandle* dic = dic_open(path.c_str());
    ASSERT_NE(dic, nullptr);
    struct Case {
        const char* reading;
        int16_t result;
        int16_t block;  // the block that was read
    } cases[] = {
        {"かな", 0, 0},  {"かなり", 0, 0}, {"さくら", 0, 1}, {"なつ", 0, 2},
        {"さ", 1, 1},    // equal to an index reading: that block
        {"き", 1, 0},    // between index readings 0 and 1
        {"ん", 1, 2},    // after the last
        {"あ", 1, 0},    // before the first
        {"か", 1, 0},    // a proper prefix of a stored reading
        {"かなりの", 1, 0},  // a stored reading is a proper prefix of it
    };
    for (const Case& c : cases) {
        file_fault_clear();
        EXPECT_EQ(lookup(dic, c.reading), c.result) << c.reading;
        EXPECT_EQ(file_call_count(FILE_CALL_READ), 1) << c.reading;  // exactly one block read
        const std::vector<uint8_t> file = read_bytes(path);
        EXPECT_EQ(memcmp(ctx.block_buf, file.data() + DIC_HEADER_SIZE + c.block * DIC_BLOCK_SIZE, DIC_BLOCK_SIZE), 0)
            << c.reading;
        if (c.result == 0) {
            EXPECT_EQ(ctx.block_no, c.block) << c.reading;
        }
    }
    EXPECT_EQ(lookup_codes(dic, ""), 1);  // nothing converted: an empty reading matches nothing
}

TEST_F(DicTest, LookupUnpacksWords) {
    const std::string path = build_dictionary_file(
        "かな\t@hira\t00\t01\n"
        "かな\t仮名\t05\n"  // no codes: the next word follows at once
        "かな\tｶﾅ\t7F\t20 21 7D\n");
    DicHandle* dic = dic_open(path.c_str());
    ASSERT_NE(dic, nullptr);
    ASSERT_EQ(lookup(dic, "かな"), 0);
    ASSERT_EQ(ctx.entry_count, 3);
    EXPECT_EQ(ctx.record_pos, 0);
    EXPECT_EQ(ctx.prefix_len, 0);
    EXPECT_EQ(ctx.suffix_len, 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx.entries[i].number, i + 1);
    EXPECT_EQ(utf8(ctx.entries[0].display_text), "かな");
    EXPECT_STREQ(reinterpret_cast<char*>(ctx.entries[0].pos_codes), "\x01");
    EXPECT_EQ(utf8(ctx.entries[1].display_text), "仮名");
    EXPECT_EQ(ctx.entries[1].attribute, 0x05);
    EXPECT_STREQ(reinterpret_cast<char*>(ctx.entries[1].pos_codes), "");
    EXPECT_EQ(std::string(ctx.entries[2].word_text), "\x80\xB6\x80\xC5");
    EXPECT_EQ(ctx.entries[2].display_width, 2);
    EXPECT_EQ(ctx.entries[2].attribute, 0x7F);
    EXPECT_STREQ(reinterpret_cast<char*>(ctx.entries[2].pos_codes), "\x20\x21\x7D");  // the last codes end at the record's end
}

TEST_F(DicTest, RecordOfLength255IsSteppedOver) {
    std::string words;
    while (words.size() < 255 - 5) words += bytes_of({0x89, 0xBC, 0x00, 0x20});
    words.resize(255 - 5 - 2);
    words += bytes_of({0x00, 0x20});
    const std::string first = raw_record(0, bytes_of({0x0C, 0x2B}), words);
    ASSERT_EQ(first.size(), 255u);
    ASSERT_EQ(static_cast<uint8_t>(first[1]), 0xFF);
    const std::string block = first + raw_record(2, bytes_of({0x4B}), bytes_of({0x89, 0xC2, 0x00, 0x22}));
    const std::string path = write_temp_file(raw_dictionary({{0, "\x0C"}}, {block}));
    DicHandle* dic = dic_open(path.c_str());
    ASSERT_NE(dic, nullptr);
    EXPECT_EQ(lookup(dic, "かなり"), 0);
    EXPECT_EQ(ctx.record_pos, 255);
    EXPECT_EQ(lookup(dic, "かな"), 1);  // its words do not split into whole units
}

TEST_F(DicTest, EmptyBlockYieldsNotFound) {
    const std::string path = write_temp_file(raw_dictionary({{0, "\x0C"}}, {""}));
    DicHandle* dic = dic_open(path.c_str());
    ASSERT_NE(dic, nullptr);
    EXPECT_EQ(lookup(dic, "かな"), 1);
}

// Well-formed word sub-records of exactly n bytes (n >= 3), as few as can be.
std::string well_formed_words(int n) {
    std::string out;
    auto word = [&](int size) {  // 2 * units + 1 + codes
        const int units = size <= 65 ? (size - 1) / 2 : 32;
        for (int i = 0; i < units; ++i) out += bytes_of({0x89, 0xBC});
        out += '\x00';
        out += std::string(static_cast<size_t>(size - 2 * units - 1), '\x20');
    };
    while (n > 97) {
        word(94);
        n -= 94;
    }
    if (n > 94) {
        word(60);
        n -= 60;
    }
    word(n);
    return out;
}

// Each damaged block holds the sought reading かな as its first, well-formed
// record; the damage lies in it or after it.  The outcome is always "not
// found", so that nothing of such a block is shown or ever written back; the
// walk names the reason, and qiradic check reports it at the record.
TEST_F(DicTest, DamagedBlocksAreNotFoundAndTheWalkSaysWhy) {
    const std::string kana = bytes_of({0x0C, 0x2B});
    const std::string good = raw_record(0, kana, bytes_of({0x89, 0xBC, 0x00, 0x20}));
    std::string full_block;  // records up to the block's end without an end byte
    full_block = good;
    while (full_block.size() + 8 <= 1024) full_block += raw_record(2, bytes_of({0x4B}), bytes_of({0x89, 0xC2, 0x00, 0x22}));
    full_block += raw_record(2, bytes_of({0x4C}), std::string(1024 - full_block.size() - 4, '\x01'));
    std::string many_words;
    for (int i = 0; i < 101; ++i) many_words += bytes_of({0x89, 0xBC, 0x00});
    std::string long_text;
    for (int i = 0; i < 33; ++i) long_text += bytes_of({0x89, 0xBC});
    // A record of a 31-code reading, so that the next may take all 31 codes.
    const std::string reading31 = good + raw_record(1, std::string(30, '\x4B'), bytes_of({0x89, 0xBC, 0x00}));
    // Records up to byte 1021, then a byte that starts no record header.
    std::string header_cut = good + raw_record(2, bytes_of({0x4B}), well_formed_words(1022 - static_cast<int>(good.size()) - 4));
    header_cut += '\x00';
    struct Case {
        const char* what;
        std::string block;
        DicDamage why;
        int at;  // the record (or byte) the fault is reported at
    } cases[] = {
        {"records up to the block's end", full_block, DicDamage::RECORD_PAST_BLOCK, -1},
        {"a header cut by the block's end", header_cut, DicDamage::HEADER_CUT, 1022},
        {"length shorter than 3 + S", raw_record(0, kana, bytes_of({0x89, 0xBC, 0x00}), 4), DicDamage::SHORT_RECORD, 0},
        {"length 0 after the record", good + bytes_of({0x00, 0x00, 0x00}), DicDamage::SHORT_RECORD, 9},
        {"length running past the block", good + raw_record(0, kana, "", 1100), DicDamage::RECORD_PAST_BLOCK, 9},
        {"record ending at the block's last byte", good + raw_record(0, bytes_of({0x0D}), std::string(1024 - good.size() - 4, '\x01')),
         DicDamage::RECORD_PAST_BLOCK, 9},
        {"reading longer than 32 codes", reading31 + raw_record(31, bytes_of({0x4B, 0x4B}), bytes_of({0x89, 0xBC, 0x00})),
         DicDamage::READING_TOO_LONG, static_cast<int>(reading31.size())},
        {"prefix longer than the reading before", good + raw_record(5, bytes_of({0x4B}), bytes_of({0x89, 0xBC, 0x00})),
         DicDamage::PREFIX_TOO_LONG, 9},
        {"prefix in the first record", raw_record(1, kana, bytes_of({0x89, 0xBC, 0x00})), DicDamage::PREFIX_TOO_LONG, 0},
        {"NUL in a suffix", good + raw_record(2, bytes_of({0x00}), bytes_of({0x89, 0xBC, 0x00})), DicDamage::NUL_IN_READING, 9},
        {"more than 100 words", raw_record(0, kana, many_words), DicDamage::TOO_MANY_WORDS, 0},
        {"word text of 33 units", raw_record(0, kana, long_text + bytes_of({0x00})), DicDamage::TEXT_TOO_LONG, 0},
        {"30 codes", raw_record(0, kana, bytes_of({0x89, 0xBC, 0x00}) + std::string(30, '\x20')), DicDamage::TOO_MANY_CODES, 0},
        {"attribute beyond the record", raw_record(0, kana, bytes_of({0x89, 0xBC})), DicDamage::NO_ATTRIBUTE, 0},
        {"unit cut by the record's end", raw_record(0, kana, bytes_of({0x89, 0xBC, 0x00, 0x20, 0x89})), DicDamage::UNIT_CUT, 0},
        {"NUL inside a unit", raw_record(0, kana, bytes_of({0x80, 0x00, 0x00, 0x20})), DicDamage::NUL_IN_UNIT, 0},
        {"code 0x00", raw_record(0, kana, bytes_of({0x89, 0xBC, 0x00, 0x20, 0x00, 0x21})), DicDamage::CODE_ZERO, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_temp_file(raw_dictionary({{0, "\x0C"}}, {c.block}));
        DicHandle* dic = dic_open(path.c_str());
        ASSERT_NE(dic, nullptr);
        EXPECT_EQ(lookup(dic, "かな"), DIC_NOT_FOUND);
        // The reason the store leaves for the driver's line under "not found".
        EXPECT_STREQ(dic_error_reason(), "block 0 is damaged");
        // The walk: the first damage of the block or of a record's words.
        DicWalk walk;
        dic_walk_init(&walk, dic);
        RecordView rec;
        WalkStep step;
        DicDamage why = DicDamage::NONE;
        int at = -1;
        while (why == DicDamage::NONE && (step = dic_walk_next(&walk, &rec)) != WalkStep::DONE) {
            if (step == WalkStep::DAMAGED) {
                why = walk.cursor.damage;
                at = walk.cursor.pos;
            } else if (step == WalkStep::RECORD) {
                uint16_t count;
                if (split_words(walk.block, rec, ctx.entries, &count, &why) != 0) at = rec.pos;
            }
        }
        dic_close();
        EXPECT_EQ(why, c.why) << dic_damage_text(why);
        if (c.at >= 0) {
            EXPECT_EQ(at, c.at);
        }
        std::vector<std::string> faults;
        Fault err;
        ASSERT_TRUE(check_dictionary(path.c_str(), &faults, &err)) << err.reason;
        const std::string expected = "byte " + std::to_string(at) + ": " + dic_damage_text(c.why);
        bool reported = false;
        for (const std::string& f : faults) reported = reported || f.find(expected) != std::string::npos;
        EXPECT_TRUE(reported) << expected << (faults.empty() ? "" : " / " + faults.front());
    }
    // The limits themselves are fine: 100 words, 32 units, 29 codes.
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += bytes_of({0x89, 0xBC, 0x00});
    std::string units32;
    for (int i = 0; i < 32; ++i) units32 += bytes_of({0x89, 0xBC});
    for (const std::string& words : {hundred, units32 + bytes_of({0x00}) + std::string(29, '\x20')}) {
        const std::string path = write_temp_file(raw_dictionary({{0, "\x0C"}}, {raw_record(0, kana, words)}));
        DicHandle* dic = dic_open(path.c_str());
        ASSERT_NE(dic, nullptr);
        EXPECT_EQ(lookup(dic, "かな"), 0);
        EXPECT_STREQ(dic_error_reason(), "");
        // Only absent: no reason.
        EXPECT_EQ(lookup(dic, "かなり"), DIC_NOT_FOUND);
        EXPECT_STREQ(dic_error_reason(), "");
        dic_close();
    }
}

}  // namespace

namespace {

// The walk visits every index entry in order and the records of the block it
// names; blocks named in a row are read together, and a block the file does
// not hold whole is reported unreadable without losing the others.
TEST_F(DicTest, WalkVisitsEveryEntryInOrderAndReadsBlocksInRuns) {
    auto one = [](int c) { return raw_record(0, std::string(1, static_cast<char>(c)), bytes_of({0x89, 0xBC, 0x00, 0x20})); };
    // Entries name blocks 1, 1, 2, 0, 3: block 3 is cut short by the file's end.
    std::vector<uint8_t> f = raw_dictionary({{1, "\x0C"}, {1, "\x0D"}, {2, "\x0E"}, {0, "\x0F"}, {3, "\x10"}},
                                            {one(0x0F), one(0x0C), one(0x0E), one(0x10)});
    f.resize(f.size() - 512);
    const std::string path = write_temp_file(f);
    DicHandle* dic = dic_open_read_only(path.c_str());
    ASSERT_NE(dic, nullptr);
    file_fault_clear();
    static DicWalk walk;
    dic_walk_init(&walk, dic);
    RecordView rec;
    WalkStep step;
    std::string seen;
    while ((step = dic_walk_next(&walk, &rec)) != WalkStep::DONE) {
        switch (step) {
            case WalkStep::ENTRY: seen += "E" + std::to_string(walk.block_no) + (walk.same_block ? "=" : "") + " "; break;
            case WalkStep::RECORD: seen += "R" + std::to_string(rec.reading[0]) + " "; break;
            case WalkStep::UNREADABLE: seen += "U" + std::to_string(walk.block_no) + " "; break;
            default: seen += "? "; break;
        }
    }
    EXPECT_EQ(seen, "E1 R12 E1= E2 R14 E0 R15 E3 U3 ");
    // Blocks 1 and 2 came in one read, block 0 and block 3 in one each.
    EXPECT_EQ(file_call_count(FILE_CALL_READ), 3);
    uint8_t buf[3 * DIC_BLOCK_SIZE];
    EXPECT_EQ(dic_read_blocks(buf, 1, 3), 2);  // the third is not whole
    EXPECT_EQ(dic_read_blocks(buf, 3, 1), -1);
    EXPECT_EQ(dic_error, DIC_ERR_READ);
}

// The walk that reads its blocks at their places takes the same steps over
// every range of entries as the walk over the file in memory, moves no file
// position and leaves dic_error alone, even where a block is cut short.
TEST_F(DicTest, WalkAtPlacesStepsAsTheWalkInMemory) {
    auto one = [](int c) { return raw_record(0, std::string(1, static_cast<char>(c)), bytes_of({0x89, 0xBC, 0x00, 0x20})); };
    std::vector<uint8_t> f = raw_dictionary({{1, "\x0C"}, {1, "\x0D"}, {2, "\x0E"}, {0, "\x0F"}, {3, "\x10"}, {4, "\x11"}},
                                            {one(0x0F), one(0x0C), one(0x0E), one(0x10), one(0x11)});
    // Block 2 damaged (a record past the block), block 4 cut by the file's end.
    f[DIC_HEADER_SIZE + 2 * DIC_BLOCK_SIZE] = 0x3F;
    f.resize(f.size() - 100);
    const std::string path = write_temp_file(f);
    DicHandle* dic = dic_open_read_only(path.c_str());
    ASSERT_NE(dic, nullptr);
    const auto steps = [&](DicWalk* w) {
        RecordView rec;
        WalkStep step;
        std::string seen;
        while ((step = dic_walk_next(w, &rec)) != WalkStep::DONE) {
            seen += "E?RUD"[static_cast<int>(step) == 0 ? 0 : static_cast<int>(step) + 1];
            seen += std::to_string(w->block_no) + (w->same_block ? "=" : "");
            if (step == WalkStep::RECORD) seen += ":" + std::to_string(rec.reading[0]) + "@" + std::to_string(rec.pos);
            if (step == WalkStep::DAMAGED) seen += ":" + std::string(dic_damage_text(w->cursor.damage));
            seen += " ";
        }
        return seen;
    };
    static DicWalk in_memory, at_places;
    for (int from = 0; from <= dic->index_count; ++from) {
        for (int to = from; to <= dic->index_count; ++to) {
            SCOPED_TRACE("entries " + std::to_string(from) + " to " + std::to_string(to));
            dic_walk_init_in_memory(&in_memory, dic, f.data(), f.size(), from, to);
            const std::string want = steps(&in_memory);
            ASSERT_TRUE(file_seek(dic->fd, 77));
            dic_error = 0;
            dic_walk_init_at_places(&at_places, dic, from, to);
            EXPECT_EQ(steps(&at_places), want);
            EXPECT_EQ(lseek(dic->fd, 0, SEEK_CUR), 77);
            EXPECT_EQ(dic_error, 0);
        }
    }
    dic_walk_init_at_places(&at_places, dic, 0, dic->index_count);
    EXPECT_EQ(steps(&at_places), "E1 R1:12@0 E1= E2 D2:record runs to the block's end, leaving no room for the end byte E0 R0:15@0 E3 R3:16@0 E4 U4 ");
}

}  // namespace

namespace {

// What block_sound promises, step by step through the record walk.
bool sound_by_walk(const uint8_t* b, const KanaCode* lo, const KanaCode* hi) {
    BlockCursor c;
    block_cursor_init(&c, b);
    RecordView r;
    std::string prev;
    bool first = true;
    BlockStep step;
    while ((step = block_next_record(&c, &r)) == BlockStep::RECORD) {
        const std::string now(reinterpret_cast<const char*>(r.reading));
        if (record_words_damage(b, r) != DicDamage::NONE) return false;
        if (first ? now < std::string(reinterpret_cast<const char*>(lo)) : now <= prev) return false;
        if (hi != nullptr && now >= std::string(reinterpret_cast<const char*>(hi))) return false;
        prev = now;
        first = false;
    }
    return step == BlockStep::END;
}

// What block_walks_whole promises: the walk to the end byte, every
// record's words whole.
bool whole_by_walk(const uint8_t* b) {
    BlockCursor c;
    block_cursor_init(&c, b);
    RecordView r;
    BlockStep step;
    while ((step = block_next_record(&c, &r)) == BlockStep::RECORD) {
        if (record_words_damage(b, r) != DicDamage::NONE) return false;
    }
    return step == BlockStep::END;
}

std::string random_word_bytes(std::mt19937& rng) {
    std::string w;
    const int words = rng() % 8 == 0 ? 1 + static_cast<int>(rng() % 110) : 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < words; ++i) {
        const int units = rng() % 10 == 0 ? 30 + static_cast<int>(rng() % 4) : static_cast<int>(rng() % 5);
        for (int u = 0; u < units; ++u) {
            w.push_back(static_cast<char>(0x80 + rng() % 0x80));
            w.push_back(static_cast<char>(rng() % 30 == 0 ? 0 : 1 + rng() % 255));
        }
        w.push_back(static_cast<char>(rng() % 0x80));
        const int codes = rng() % 10 == 0 ? 27 + static_cast<int>(rng() % 4) : static_cast<int>(rng() % 4);
        for (int k = 0; k < codes; ++k) w.push_back(static_cast<char>(rng() % 40 == 0 ? 0 : 1 + rng() % 0x7F));
    }
    return w;
}

}  // namespace

TEST(BlockSound, AgreesWithTheRecordWalk) {
    std::mt19937 rng(11);
    int sound = 0, unsound = 0;
    for (int n = 0; n < 6000; ++n) {
        // Readings that mostly ascend, sharing prefixes; words of every shape.
        std::string block, prev;
        const int records = 1 + static_cast<int>(rng() % 80);
        for (int i = 0; i < records; ++i) {
            std::string reading = prev.substr(0, rng() % (prev.size() + 1));
            const int more = 1 + static_cast<int>(rng() % (rng() % 10 == 0 ? 32 : 3));
            for (int k = 0; k < more && reading.size() < 32; ++k) reading.push_back(static_cast<char>(rng() % 50 == 0 ? 0 : 1 + rng() % 8));
            if (rng() % 30 == 0) reading = prev;
            if (reading.empty()) reading = "\x01";
            size_t p = 0;
            while (p < prev.size() && p + 1 < reading.size() && prev[p] == reading[p]) ++p;
            if (rng() % 20 == 0) p = rng() % (p + 1);
            const std::string rec = raw_record(static_cast<int>(p), reading.substr(p), random_word_bytes(rng));
            if (block.size() + rec.size() > 1023) break;
            block += rec;
            prev = reading;
        }
        block.push_back(static_cast<char>(DIC_END_BYTE));
        block.resize(DIC_BLOCK_SIZE, static_cast<char>(rng() % 2 == 0 ? 0xFF : 0x00));
        const int flips = rng() % 3 == 0 ? 1 + static_cast<int>(rng() % 3) : 0;
        for (int k = 0; k < flips; ++k) block[rng() % (rng() % 2 == 0 ? 64 : DIC_BLOCK_SIZE)] = static_cast<char>(rng() % 256);
        const uint8_t lo[] = {static_cast<uint8_t>(rng() % 3 == 0 ? 2 : 1), 0};
        const uint8_t hi[] = {static_cast<uint8_t>(rng() % 3 == 0 ? 8 : 9), 0};
        const uint8_t* b = reinterpret_cast<const uint8_t*>(block.data());
        const uint8_t* bound = rng() % 4 == 0 ? nullptr : hi;
        const bool want = sound_by_walk(b, lo, bound);
        ASSERT_EQ(block_sound(b, lo, bound), want) << "block " << n;
        ASSERT_EQ(block_walks_whole(b), whole_by_walk(b)) << "block " << n;
        (want ? sound : unsound) += 1;
    }
    EXPECT_GT(sound, 500);
    EXPECT_GT(unsound, 500);
}

// Real blocks of words of every shape (texts of 0 to 32 units, written as
// the reading or not, up to 29 codes, records of one word and of many, long
// readings after short ones), each byte of them set in turn to values that
// change what it may be (0x00, a code, the last byte below 0x80, a unit's
// first byte, the end byte, and the byte itself with its lowest bit
// flipped): block_sound says what the record walk finds every time.
TEST(BlockSound, AgreesWithTheRecordWalkOnEveryByteOfRealBlocksChanged) {
    static const char* const kana[] = {"か", "な", "さ", "く", "ら", "ん"};
    static const char* const texts[] = {"桜", "仮名", "@hira", "@kata", "ｶﾅ", "漢字仮名交じり文", "a", "東京特許許可局長今日急遽休暇許可拒否"};
    std::mt19937 rng(3);
    std::string listing;
    std::set<std::string> readings;
    while (readings.size() < 400) {
        std::string r;
        const int n = 1 + static_cast<int>(rng() % (rng() % 8 == 0 ? 16 : 4));
        for (int k = 0; k < n; ++k) r += kana[rng() % 6];
        readings.insert(r);
    }
    for (const std::string& r : readings) {
        const int words = rng() % 10 == 0 ? 5 + static_cast<int>(rng() % 20) : 1 + static_cast<int>(rng() % 3);
        for (int w = 0; w < words; ++w) {
            std::string codes = "20";
            const int more = rng() % 12 == 0 ? 28 : static_cast<int>(rng() % 3);
            for (int k = 0; k < more; ++k) codes += " 2" + std::to_string(1 + k % 9);
            listing += r + "\t" + texts[rng() % 8] + std::to_string(w) + "\t0" + std::to_string(rng() % 8) + "\t" + codes + "\n";
        }
    }
    const std::vector<uint8_t> f = dictionary_bytes(listing);
    const int blocks = static_cast<int>((f.size() - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE);
    ASSERT_GT(blocks, 8);
    static const uint8_t lowest[] = {0};
    int sound = 0, unsound = 0;
    for (int n = 0; n < blocks; n += 3) {
        uint8_t b[DIC_BLOCK_SIZE];
        memcpy(b, f.data() + DIC_HEADER_SIZE + static_cast<size_t>(n) * DIC_BLOCK_SIZE, sizeof b);
        ASSERT_TRUE(block_sound(b, lowest, nullptr)) << "block " << n;
        const int used = block_used_length(b);
        ASSERT_GT(used, 0);
        for (int at = 0; at <= used; ++at) {
            const uint8_t was = b[at];
            for (const uint8_t v : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}, static_cast<uint8_t>(was ^ 1)}) {
                b[at] = v;
                const bool want = sound_by_walk(b, lowest, nullptr);
                ASSERT_EQ(block_sound(b, lowest, nullptr), want) << "block " << n << ", byte " << at << " set to " << int{v};
                ASSERT_EQ(block_walks_whole(b), whole_by_walk(b)) << "block " << n << ", byte " << at << " set to " << int{v};
                (want ? sound : unsound) += 1;
            }
            b[at] = was;
        }
    }
    EXPECT_GT(sound, 1000);
    EXPECT_GT(unsound, 1000);
}

TEST(CheckDictionary, ReportsEveryDamagedBlockOfALargeDictionaryInOrder) {
    // Enough blocks that check judges them on several threads: each damaged
    // block is reported once, at its place, in block order.
    std::vector<uint8_t> f = dictionary_bytes(large_listing());
    const int blocks = static_cast<int>((f.size() - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE);
    ASSERT_GT(blocks, 300);
    std::vector<std::string> want;
    for (int b = 3; b < blocks; b += 37) {
        // The first record's first code: a code 0x00.
        uint8_t* block = f.data() + DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE;
        const RecordHeader rh = decode_record_header(block);
        int at = RECORD_HEADER_SIZE + rh.suffix_len;
        while (block[at] >= 0x80) at += 2;
        block[at + 1] = 0;
        want.push_back("block " + std::to_string(b) + ", byte 0: part-of-speech code 00");
    }
    const std::string path = write_temp_file(f);
    std::vector<std::string> faults;
    Fault err;
    ASSERT_TRUE(check_dictionary(path.c_str(), &faults, &err)) << err.reason;
    EXPECT_EQ(faults, want);
}
