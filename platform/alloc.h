// Heap allocation of this platform, with a seam that makes the n-th
// allocation after arming fail (for tests of running out of memory).
#pragma once

#include <cstddef>

void* mem_alloc(size_t n);
void* mem_alloc_zeroed(size_t count, size_t size);
void mem_free(void* p);

void mem_fault_set(int nth);
void mem_fault_clear();
