// How a long task over a text (a search, a save) lets the program keep its window alive and
// lets the user stop it.
#pragma once

#include <cstddef>
#include <functional>

namespace textcore {

// Called between slices of the task, never while a piece of the text is being read, with
// the bytes `done` of `total`; false asks the task to stop. The caller may handle the window
// system's events here, so the text must not change meanwhile.
using Progress = std::function<bool(std::size_t done, std::size_t total)>;

// How many bytes a task handles between two calls of its Progress: at a gigabyte a second,
// about a hundredth of a second, so that a window stays smooth while it waits.
inline constexpr std::size_t kProgressSlice = std::size_t{8} << 20;

}  // namespace textcore
