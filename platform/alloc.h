// Heap allocation of this platform, with a seam that makes the n-th
// allocation after arming fail (for tests of running out of memory).
#pragma once

#include <cstddef>

void* mem_alloc(size_t n);
void* mem_alloc_zeroed(size_t count, size_t size);
void mem_free(void* p);
// A hint that the large buffer of bytes at p, not yet touched, is about to
// be filled: where the system makes memory in huge pages on request, its
// whole 2 MiB pages are asked for in them (far fewer page faults and misses
// of the address cache).  Nothing for a small buffer; a hint only.
void mem_advise_huge(const void* p, size_t bytes);

void mem_fault_set(int nth);
void mem_fault_clear();
