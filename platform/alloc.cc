/*
 * Wraps malloc, calloc and free behind one shared countdown that can make a chosen allocation
 * return null, and passes huge page hints to madvise.
 */
#include "platform/alloc.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {
int countdown = 0;

// With countdown at 3 the third allocation fails and the count rests at 0, so later ones succeed.
bool fault_fires() { return countdown != 0 && --countdown == 0; }
}  // namespace

void* mem_alloc(size_t n) { return fault_fires() ? nullptr : std::malloc(n == 0 ? 1 : n); }

void* mem_alloc_zeroed(size_t count, size_t size) {
    return fault_fires() ? nullptr : std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
}

void mem_free(void* p) { std::free(p); }

void mem_advise_huge(const void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
    const auto start = reinterpret_cast<uintptr_t>(p);
    if (bytes < HUGE_PAGE || start > UINTPTR_MAX - bytes) return;
    // Start rounds up and end rounds down: 6 MiB at address 3 MiB gives 4 to 8 MiB.
    const uintptr_t from = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t to = (start + bytes) & ~(HUGE_PAGE - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // only a hint: its failure changes nothing
#else
    (void)p;
    (void)bytes;
#endif
}

void mem_fault_set(int nth) { countdown = nth; }

void mem_fault_clear() { countdown = 0; }
