// Inputs read whole: refused before anything is held where the size is
// known to pass the limit or the input cannot end, read as they come
// otherwise; the limit lies above the largest listing a dictionary can have.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "dic/format.h"
#include "platform/whole_file.h"
#include "tests/support/fixtures.h"

namespace {

TEST(WholeFile, TheLimitHoldsTheLargestListing) {
    const std::size_t largest_dictionary = DIC_HEADER_SIZE + std::size_t{32768} * DIC_BLOCK_SIZE;
    EXPECT_GE(MAX_SOURCE_BYTES, 64 * largest_dictionary);
}

TEST(WholeFile, InputsPastTheLimitAreRefusedBeforeTheyAreRead) {
    const std::string dir = temp_dir();
    // A regular file one byte over the limit, sparse: refused by its size.
    const std::string over = dir + "/over.txt";
    const int fd = open(over.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(MAX_SOURCE_BYTES + 1)), 0);
    close(fd);
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {over, EFBIG},
        {"/dev/zero", EFBIG},  // a device that never ends
        {"/dev/urandom", EFBIG},
        {dir + "/missing.txt", ENOENT},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        std::string out = "left";
        errno = 0;
        EXPECT_FALSE(read_whole_file(c.path.c_str(), &out)) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_LT(out.size(), 8u) << c.path;  // nothing read into memory
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0) << c.path;
    }
    // Within the limit, a file and a pipe are read whole.
    const std::string listing = dir + "/words.txt";
    write_bytes(listing, {'a', '\t', 'b', '\n'});
    std::string out;
    ASSERT_TRUE(read_whole_file(listing.c_str(), &out));
    EXPECT_EQ(out, "a\tb\n");
    // A regular file read into room made for its size: larger than a read's
    // piece, empty, or (as /proc's) of size 0 with bytes all the same.
    std::vector<uint8_t> big(300001);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 251);
    write_bytes(dir + "/big.txt", big);
    ASSERT_TRUE(read_whole_file((dir + "/big.txt").c_str(), &out));
    EXPECT_EQ(out, std::string(big.begin(), big.end()));
    write_bytes(dir + "/empty.txt", {});
    ASSERT_TRUE(read_whole_file((dir + "/empty.txt").c_str(), &out));
    EXPECT_EQ(out, "");
    ASSERT_TRUE(read_whole_file("/proc/self/status", &out));
    EXPECT_NE(out.find("Name:"), std::string::npos);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "piped\n", 6), 6);
    close(p[1]);
    const std::string through = "/proc/self/fd/" + std::to_string(p[0]);
    ASSERT_TRUE(read_whole_file(through.c_str(), &out)) << strerror(errno);
    EXPECT_EQ(out, "piped\n");
    close(p[0]);
    // A regular file only: a FIFO is refused without waiting for a writer.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    errno = 0;
    EXPECT_FALSE(read_regular_file(fifo.c_str(), true, &out));
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
