#include "largebuffer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace textcore {

namespace {

// Below this a buffer is too small to hold one aligned huge page with room to spare, and
// the faults it saves are few.
constexpr std::size_t kLargeBuffer = std::size_t{4} << 20;

}  // namespace

void reserveLarge(std::string& buffer, std::size_t capacity) {
    if (capacity <= buffer.capacity()) {
        return;
    }
    buffer.reserve(capacity);
    if (capacity < kLargeBuffer) {
        return;
    }
    // The bytes already held were copied into the new room; the rest is not touched yet.
    // Only whole pages inside the allocation may be advised.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t from = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t to = (begin + buffer.capacity()) & ~(page - 1);
    if (to > from) {
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
}

void giveBackFreedMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

}  // namespace textcore
