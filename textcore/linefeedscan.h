// Finding line feeds in bytes at memory speed: the scans the line index of a document and
// its storage run over a block, whatever the lines' length and the optimisation level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace textcore {

// The LF bytes of `bytes`.
std::size_t countLineFeeds(std::string_view bytes);
// Appends the positions of the LF bytes of `bytes` to `positions`.
void findLineFeeds(std::string_view bytes, std::vector<std::uint32_t>& positions);

// `unit` is the line feed of UTF-16 or UTF-32 (two or four bytes). Counts its occurrences at
// the offsets of `bytes` that are multiples of its size, whole ones only.
std::size_t countUnits(std::string_view bytes, std::string_view unit);
// Appends the offsets of the units countUnits() counts, plus `base`, to `positions`.
void findUnits(std::string_view bytes, std::string_view unit, std::size_t base,
               std::vector<std::uint32_t>& positions);

}  // namespace textcore
