// Work cut into shares on the kept threads: every item once, in its share,
// on more than one thread where there are cores for it, and a share that
// throws reported once all have ended.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shares/shares.h"

namespace {

TEST(Shares, CountFollowsTheWork) {
    struct Case {
        long count, per_share;
        int shares;
    } const cases[] = {
        {0, 32, 1}, {100, 32, 1}, {8 * 32 - 1, 32, 1}, {8 * 32, 32, 8}, {879, 32, 27}, {1L << 20, 32, MAX_SHARES},
    };
    for (const Case& c : cases) EXPECT_EQ(share_count(c.count, c.per_share), c.shares) << c.count << "/" << c.per_share;
}

TEST(Shares, EveryItemOnceInItsShare) {
    struct Case {
        int shares;
        long count;
    } const cases[] = {{1, 0}, {1, 7}, {3, 100}, {16, 879}, {16, 5}};
    for (const Case& c : cases) {
        std::vector<int> share_of(static_cast<size_t>(c.count), -1);
        std::vector<int> seen(static_cast<size_t>(c.shares), 0);
        run_shares(c.shares, c.count, [&](int s, long from, long to) {
            ++seen[static_cast<size_t>(s)];
            EXPECT_EQ(from, c.count * s / c.shares);
            EXPECT_EQ(to, c.count * (s + 1) / c.shares);
            for (long i = from; i < to; ++i) share_of[static_cast<size_t>(i)] = s;
        });
        for (int n : seen) EXPECT_EQ(n, 1) << c.shares << " shares of " << c.count;
        for (long i = 0; i < c.count; ++i) {  // every item in one share, the shares in order
            EXPECT_GE(share_of[static_cast<size_t>(i)], 0) << i;
            if (i > 0) {
                EXPECT_LE(share_of[static_cast<size_t>(i - 1)], share_of[static_cast<size_t>(i)]) << i;
            }
        }
    }
}

TEST(Shares, RunOnMoreThanOneThread) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
    std::mutex lock;
    std::set<std::thread::id> threads;
    for (int run = 0; run < 3; ++run) {
        run_shares(8, 8, [&](int, long, long) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::lock_guard<std::mutex> g(lock);
            threads.insert(std::this_thread::get_id());
        });
    }
    EXPECT_GE(threads.size(), 2u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u);  // the caller takes shares too
}

TEST(Shares, AShareThatThrowsIsReportedOnceAllHaveEnded) {
    std::vector<int> done(16, 0);
    EXPECT_THROW(run_shares(16, 16,
                            [&](int s, long, long) {
                                if (s == 5) throw std::runtime_error("share 5");
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                done[static_cast<size_t>(s)] = 1;
                            }),
                 std::runtime_error);
    for (int s = 0; s < 16; ++s) EXPECT_EQ(done[static_cast<size_t>(s)], s == 5 ? 0 : 1) << s;
    // The threads are still there for the next run.
    std::vector<int> again(16, 0);
    run_shares(16, 16, [&](int s, long, long) { again[static_cast<size_t>(s)] = 1; });
    for (int v : again) EXPECT_EQ(v, 1);
}

TEST(Shares, ARunSaidToComeIsWorkedAsAnyAndTheWaitIsBrief) {
    const auto cpu_ms = [] {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    // Said and never made: the threads wait awake a moment, then park.
    shares_coming(16);
    const double before = cpu_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(cpu_ms() - before, 25.0) << "threads still awake long after a run was said to come";
    // Said, then made: every share once.
    for (int round = 0; round < 3; ++round) {
        shares_coming(16);
        std::vector<int> seen(16, 0);
        run_shares(16, 160, [&](int s, long from, long to) {
            EXPECT_EQ(to - from, 10);
            ++seen[static_cast<size_t>(s)];
        });
        for (int n : seen) EXPECT_EQ(n, 1);
    }
}

}  // namespace
