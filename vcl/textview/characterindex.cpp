#include "characterindex.h"

#include <algorithm>

namespace textview {

namespace {

// Bytes between checkpoints: an answer walks at most this far, an edit shifts one
// checkpoint per this many bytes of the text behind it.
constexpr std::size_t kSpacing = 8192;
// The text is read in slabs this large, with a few bytes more so that a character that
// starts near a slab's end is decoded whole.
constexpr std::size_t kSlab = std::size_t{1} << 20;
constexpr std::size_t kLookahead = 8;
// The most bytes one character takes: a change can join the bytes this far before it
// into one character with what it brings.
constexpr std::size_t kLongestCharacter = 4;

}  // namespace

CharacterIndex::CharacterIndex(const textcore::Document& document, const Decoder& decoder)
    : document_(document), decoder_(decoder) {}

// Calls visit(offset, code, counts, length) for each character from `from` on while offsets
// are below `to` and visit returns true; `counts` is false for the LF of a CR LF pair.
template <typename Visit>
void CharacterIndex::walk(std::size_t from, std::size_t to, char32_t previous,
                          Visit&& visit) const {
    const std::size_t length = document_.length();
    to = std::min(to, length);
    std::size_t at = from;
    while (at < to) {
        const std::size_t slabEnd = std::min(to, at + kSlab);
        const std::string bytes = document_.text(at, std::min(length, slabEnd + kLookahead));
        std::size_t i = 0;
        while (at + i < slabEnd) {
            const Decoded d = decoder_.decode(bytes, i);
            const bool counts = !(d.valid && d.code == '\n' && previous == '\r');
            if (!visit(at + i, d.valid ? d.code : char32_t{0xFFFD}, counts, d.length)) {
                return;
            }
            previous = d.valid ? d.code : 0;
            i += d.length;
        }
        at += i;
    }
}

CharacterIndex::Counted CharacterIndex::recount(Checkpoint from, std::size_t to,
                                                std::vector<Checkpoint>& into) const {
    Counted counted{from.byte, 0, false};
    char32_t last = 0;
    const std::size_t length = document_.length();
    to = std::min(to, length);
    const bool ascii = decoder_.asciiBytes();
    std::size_t at = from.byte;
    while (at < to) {
        const std::size_t slabEnd = std::min(to, at + kSlab);
        const std::string bytes = document_.text(at, std::min(length, slabEnd + kLookahead));
        const std::size_t slab = slabEnd - at;
        std::size_t i = 0;
        while (i < slab) {
            // A run of bytes below 0x80 but LF (the second half of a CR LF) is as many
            // characters in each code page with such bytes: counted at the speed of a scan.
            std::size_t run = i;
            while (ascii && run < slab && static_cast<unsigned char>(bytes[run]) < 0x80 &&
                   bytes[run] != '\n') {
                ++run;
            }
            if (run > i) {
                for (std::size_t next = std::max(at + i, into.back().byte + kSpacing);
                     next < at + run; next += kSpacing) {
                    into.push_back({next, from.characters + counted.characters + (next - at - i)});
                }
                counted.characters += run - i;
                last = static_cast<unsigned char>(bytes[run - 1]);
                i = run;
                continue;
            }
            const Decoded d = decoder_.decode(bytes, i);
            if (!(d.valid && d.code == '\n' && last == '\r')) {
                // Each character at or past the next checkpoint's place gets one there.
                if (at + i >= into.back().byte + kSpacing) {
                    into.push_back({at + i, from.characters + counted.characters});
                }
                ++counted.characters;
            }
            last = d.valid ? d.code : 0;
            i += d.length;
        }
        at += i;
    }
    counted.end = at;
    counted.boundary = counted.end == to;
    if (counted.boundary && last == '\r' && to < document_.length()) {
        // An LF here would be the second half of the CR's character.
        const std::string next = document_.text(to, to + kLookahead);
        const Decoded d = decoder_.decode(next, 0);
        counted.boundary = !(d.valid && d.code == '\n');
    }
    return counted;
}

void CharacterIndex::build() {
    checkpoints_.assign(1, Checkpoint{});
    const std::size_t length = document_.length();
    const Counted counted = recount({}, length, checkpoints_);
    checkpoints_.push_back({length, counted.characters});
}

std::size_t CharacterIndex::checkpointBefore(std::size_t byte, bool strictly) const {
    const auto after =
        strictly ? std::lower_bound(checkpoints_.begin(), checkpoints_.end(), byte,
                                    [](const Checkpoint& c, std::size_t b) { return c.byte < b; })
                 : std::upper_bound(checkpoints_.begin(), checkpoints_.end(), byte,
                                    [](std::size_t b, const Checkpoint& c) { return b < c.byte; });
    return after == checkpoints_.begin()
               ? 0
               : static_cast<std::size_t>(after - checkpoints_.begin()) - 1;
}

void CharacterIndex::apply(const textcore::DocumentChange& change) {
    if (checkpoints_.empty()) {
        return;
    }
    // A place answered before the change stays right where the recount below starts.
    for (Checkpoint& place : recent_) {
        if (place.byte + kLongestCharacter > change.at) {
            place = {};
        }
    }
    const std::size_t oldLength = checkpoints_.back().byte;
    if (change.at == 0 && change.removed >= oldLength) {
        reset();
        return;
    }
    // The characters before the change may be joined with what it brings (a CR before an
    // LF, a lead byte and stray trail bytes before the trail byte that completes them), and
    // a checkpoint may stand among them: the recount starts before the first of them.
    const std::size_t first =
        checkpointBefore(change.at - std::min(change.at, kLongestCharacter - 1), true);
    const std::size_t oldEnd = change.at + change.removed;
    std::size_t behind = static_cast<std::size_t>(
        std::lower_bound(checkpoints_.begin(), checkpoints_.end(), oldEnd,
                         [](const Checkpoint& c, std::size_t b) { return c.byte < b; }) -
        checkpoints_.begin());
    std::vector<Checkpoint> fresh;
    Counted counted;
    for (;; ++behind) {
        // The checkpoints behind the change stand where they stood, moved with the text;
        // the first the recount lands on exactly is where the old counts are right again.
        fresh.assign(1, checkpoints_[first]);
        const std::size_t target = checkpoints_[behind].byte - change.removed + change.inserted;
        counted = recount(checkpoints_[first], target, fresh);
        if (counted.boundary || behind + 1 == checkpoints_.size()) {
            break;
        }
    }
    const std::size_t charactersThere = checkpoints_[first].characters + counted.characters;
    const std::size_t oldCharacters = checkpoints_[behind].characters;
    for (std::size_t k = behind; k < checkpoints_.size(); ++k) {
        checkpoints_[k].byte = checkpoints_[k].byte - change.removed + change.inserted;
        checkpoints_[k].characters = checkpoints_[k].characters - oldCharacters + charactersThere;
    }
    // The fresh checkpoints take the places of those they replace: only a difference in
    // their number moves the thousands behind (typing mostly makes none).
    const auto at = [&](std::size_t k) {
        return checkpoints_.begin() + static_cast<std::ptrdiff_t>(k);
    };
    const std::size_t kept = std::min(fresh.size(), behind - first);
    std::copy_n(fresh.begin(), kept, at(first));
    if (fresh.size() > kept) {
        checkpoints_.insert(at(first + kept), fresh.begin() + static_cast<std::ptrdiff_t>(kept),
                            fresh.end());
    } else {
        checkpoints_.erase(at(first + kept), at(behind));
    }
}

std::size_t CharacterIndex::count() {
    if (checkpoints_.empty()) {
        build();
    }
    return checkpoints_.back().characters;
}

void CharacterIndex::remember(Checkpoint place) {
    recent_[older_] = place;
    older_ = 1 - older_;
}

std::size_t CharacterIndex::characterOf(std::size_t byte) {
    count();
    byte = std::min(byte, checkpoints_.back().byte);
    Checkpoint from = checkpoints_[checkpointBefore(byte, false)];
    for (const Checkpoint& place : recent_) {
        if (place.byte > from.byte && place.byte <= byte) {
            from = place;
        }
    }
    std::size_t characters = from.characters;
    Checkpoint last = from;
    walk(from.byte, byte, 0, [&](std::size_t at, char32_t, bool counts, std::size_t) {
        if (counts) {
            last = {at, characters};
            ++characters;
        }
        return true;
    });
    remember(last);
    return characters;
}

std::size_t CharacterIndex::byteOf(std::size_t character) {
    if (character >= count()) {
        return checkpoints_.back().byte;
    }
    const auto after = std::upper_bound(
        checkpoints_.begin(), checkpoints_.end(), character,
        [](std::size_t c, const Checkpoint& checkpoint) { return c < checkpoint.characters; });
    Checkpoint from = *(after - 1);
    for (const Checkpoint& place : recent_) {
        if (place.characters > from.characters && place.characters <= character) {
            from = place;
        }
    }
    std::size_t characters = from.characters;
    std::size_t found = from.byte;
    // It starts before the next checkpoint: the walk reads no further.
    walk(from.byte, after->byte, 0, [&](std::size_t at, char32_t, bool counts, std::size_t) {
        if (!counts) {
            return true;
        }
        if (characters == character) {
            found = at;
            return false;
        }
        ++characters;
        return true;
    });
    remember({found, character});
    return found;
}

}  // namespace textview
