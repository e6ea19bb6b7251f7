// The shares/ room (qira_shares): a few kept threads for qiradic's work on
// large dictionaries; qirapos uses none.  It uses no other room.
//
// Work cut into shares that run side by side: [0, count) in contiguous
// pieces, share s being [count * s / shares, count * (s + 1) / shares).
// Whatever a share's work writes must be that share's own; the caller puts
// the results together in share order afterwards, so nothing seen depends
// on the threads.
//
// The threads are a few kept for the life of the process, started when work
// first wants them and parked between runs with every signal blocked; told
// that a run is coming, they wait for it awake for a moment (a woken thread
// takes tens of microseconds to run).  The calling thread takes shares as
// well, so a run finishes even when no thread can be had.
#pragma once

#include <functional>

constexpr int SHARE_THREADS = 7;  // kept besides the calling thread
constexpr int MAX_SHARES = 32;
constexpr int THREADED_FROM = 8;  // shares' worth of work below which one thread does it all

// A share of the work on a dictionary: blocks to judge or print, or index
// entries to list (an entry names about one block): some 40 µs of judging.
constexpr long DIC_BLOCKS_PER_SHARE = 32;

// How many shares count items make, a share being worth having from
// per_share items on: one for work of fewer than THREADED_FROM shares (no
// thread is used, waking one would cost more), at most MAX_SHARES.  Shares
// are handed out to whichever thread is free, so there are more of them
// than threads.
int share_count(long count, long per_share);

// The threads a large run uses besides the caller: SHARE_THREADS, or fewer
// when the processors this process may run on are fewer.
int shares_threads();

// Says that a run of this many shares comes soon: the threads it wants are
// started, or woken to wait for it awake for a moment, while the caller
// reads what the run will work on.
void shares_coming(int shares);

// Runs work(share, from, to) for every share and returns when all are done;
// when a share's work throws, the first exception is thrown again here once
// every share has ended.  One run at a time; work must not start another.
void run_shares(int shares, long count, const std::function<void(int, long, long)>& work);
