#include "shares/shares.h"

#include <csignal>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The run being worked: shares are handed out in order, next first.
struct Pool {
    std::mutex lock;
    std::condition_variable wanted;  // a run has shares to hand out
    std::condition_variable done;    // the last share of a run is done
    const std::function<void(int, long, long)>* work = nullptr;
    long count = 0;
    int shares = 0;
    int next = 0;     // the next share to hand out
    int working = 0;  // shares handed out and not done
    int threads = 0;
    std::exception_ptr failed;  // the first share's work that threw, for the caller
    unsigned told = 0;               // how many times a run was said to be coming
    std::atomic<unsigned> runs{0};  // runs started, for the threads that wait awake
};

// How long a thread told of a coming run waits for it awake before it parks.
constexpr auto AWAKE_FOR = std::chrono::microseconds(300);

// Never destroyed: parked threads wait on it until the process ends.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// Takes the next share of the run, if any is left; the lock is held.
bool take(Pool& p, int* s) {
    if (p.next >= p.shares) return false;
    *s = p.next++;
    ++p.working;
    return true;
}

// Works one share without the lock, then counts it done; the lock is held
// on entry and on return.
void work_share(Pool& p, std::unique_lock<std::mutex>& held, int s) {
    const auto* work = p.work;
    const long from = p.count * s / p.shares, to = p.count * (s + 1) / p.shares;
    const bool more = p.next < p.shares;
    held.unlock();
    if (more) p.wanted.notify_one();  // each share taken wakes one more thread, if one is parked
    std::exception_ptr failed;
    try {
        (*work)(s, from, to);
    } catch (...) {
        failed = std::current_exception();
    }
    held.lock();
    if (failed && !p.failed) p.failed = failed;
    if (--p.working == 0 && p.next >= p.shares) p.done.notify_all();
}

// A thread's life: told is the count of coming runs it has heard of.
void serve(Pool* p, unsigned told) {
    std::unique_lock<std::mutex> held(p->lock);
    for (;;) {
        int s;
        p->wanted.wait(held, [&] { return p->next < p->shares || p->told != told; });
        told = p->told;
        if (take(*p, &s)) {
            work_share(*p, held, s);
            continue;
        }
        // A run is coming: wait for it awake, for a moment, so that it
        // does not wait for this thread to wake.
        const unsigned runs = p->runs.load(std::memory_order_relaxed);
        held.unlock();
        const auto until = std::chrono::steady_clock::now() + AWAKE_FOR;
        while (p->runs.load(std::memory_order_acquire) == runs && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        held.lock();
    }
}

// Starts threads up to want, which have heard of the coming runs told;
// those that cannot be had are left to the calling thread.
void start_threads(Pool& p, int want, unsigned told) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);  // a new thread takes this mask: signals stay with the others
    for (; p.threads < want; ++p.threads) {
        try {
            std::thread(serve, &p, told).detach();
        } catch (const std::system_error&) {
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The processors this process may run on (those its affinity allows, as a
// container or taskset leaves it), worked out once.
int cores() {
    static const int n = [] {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
        return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    }();
    return n;
}

// The threads besides the calling one that a run of this many shares uses.
int thread_count(int shares) { return std::min(shares - 1, shares_threads()); }

}  // namespace

int shares_threads() { return std::max(0, std::min(SHARE_THREADS, cores() - 1)); }

void shares_coming(int shares) {
    if (shares <= 1) return;
    Pool& p = pool();
    {
        const std::lock_guard<std::mutex> held(p.lock);
        start_threads(p, thread_count(shares), p.told);  // a thread started now waits for the run awake too
        ++p.told;
    }
    p.wanted.notify_all();
}

int share_count(long count, long per_share) {
    if (count < THREADED_FROM * per_share) return 1;
    return static_cast<int>(std::min(count / per_share, static_cast<long>(MAX_SHARES)));
}

void run_shares(int shares, long count, const std::function<void(int, long, long)>& work) {
    if (shares <= 1) {
        work(0, 0, count);
        return;
    }
    static std::mutex one_run;
    const std::lock_guard<std::mutex> run(one_run);
    Pool& p = pool();
    std::unique_lock<std::mutex> held(p.lock);
    start_threads(p, thread_count(shares), p.told);
    p.work = &work;
    p.count = count;
    p.shares = shares;
    p.next = 0;
    p.working = 0;
    p.failed = nullptr;
    p.runs.fetch_add(1, std::memory_order_release);
    int s;
    while (take(p, &s)) work_share(p, held, s);
    p.done.wait(held, [&] { return p.working == 0; });
    p.shares = 0;
    p.work = nullptr;
    if (p.failed) std::rethrow_exception(std::exchange(p.failed, nullptr));
}
