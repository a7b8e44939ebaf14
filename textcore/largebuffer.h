// Room for a large text. Touching fresh memory costs a page fault every 4 KiB; on a virtual
// machine each fault is dear, and reading a 100 MB file into plain memory took ten times as
// long as reading it into memory in huge pages (2 MiB a fault). The kernel gives huge pages
// to the ranges a program asks for them, so the large buffers of a load ask.
#pragma once

#include <cstddef>
#include <string>

namespace textcore {

// Reserves room for `capacity` bytes in `buffer` (which keeps its bytes) and, for a large
// buffer, asks for huge pages behind that room before any of it is touched. Only a hint:
// where the kernel has none to give, the buffer is ordinary memory.
void reserveLarge(std::string& buffer, std::size_t capacity);

// A text of this size or more, replaced by a much smaller one, leaves freed memory worth
// giving back.
inline constexpr std::size_t kLargeText = std::size_t{4} << 20;

// Gives the memory freed since to the system. The C library keeps what a program frees for
// its next allocations: once a 20 MB buffer has been freed, it serves later ones of that
// size from its own heap, which it then never shrinks, so that each large text opened and
// replaced left tens of megabytes resident for good.
void giveBackFreedMemory();

}  // namespace textcore
