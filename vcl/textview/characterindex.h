// Where the characters of the text are, counted from its start as screen readers count
// them: one for each character of the code page, one for each byte that is none, and one
// for a CR LF pair. Checkpoints every few kilobytes hold the count before them, so a
// position is found by a binary search and a short walk, and an edit recounts only the
// stretch around it and shifts the checkpoints behind it: a 100 MB text answers a question
// in microseconds once it was counted.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "decoder.h"
#include "document.h"

namespace textview {

class CharacterIndex {
  public:
    CharacterIndex(const textcore::Document& document, const Decoder& decoder);

    // The whole text or its code page changed: counted again when next asked.
    void reset() {
        checkpoints_.clear();
        recent_ = {};
    }
    // Call after each change of the text.
    void apply(const textcore::DocumentChange& change);

    std::size_t count();
    // Characters that start before `byte`: the character offset of a character start.
    std::size_t characterOf(std::size_t byte);
    // The first byte of character `character` (length() for count()).
    std::size_t byteOf(std::size_t character);

  private:
    struct Checkpoint {
        std::size_t byte = 0;
        std::size_t characters = 0;  // before `byte`
    };
    // Walks the characters of [from, to) in order, the one before `from` being `previous`.
    template <typename Visit>
    void walk(std::size_t from, std::size_t to, char32_t previous, Visit&& visit) const;
    void build();
    // Counts [from, to) anew and appends a checkpoint every kSpacing bytes; returns where
    // the walk ended (at or past `to`) and whether a checkpoint may stand there.
    struct Counted {
        std::size_t end = 0;
        std::size_t characters = 0;
        bool boundary = false;
    };
    Counted recount(Checkpoint from, std::size_t to, std::vector<Checkpoint>& into) const;
    std::size_t checkpointBefore(std::size_t byte, bool strictly) const;
    void remember(Checkpoint place);

    const textcore::Document& document_;
    const Decoder& decoder_;
    // Ascending; the first at byte 0, the last at the end of the text with the total.
    std::vector<Checkpoint> checkpoints_;
    // The last two places answered, character starts: a reader asks around the caret, and a
    // walk from one of them is shorter than from the checkpoint before it.
    std::array<Checkpoint, 2> recent_{};
    std::size_t older_ = 0;
};

}  // namespace textview
