/*
 * Keeps two stacks of steps, undo and redo, and hands a step from one to the other as it is undone
 * or redone. An edit goes through in a fixed order: continuesTyping decides whether it extends the
 * last step, reserve allocates, the text changes, then record files it. takeUndo pairs with undone
 * and takeRedo with redone; between the two calls the step belongs to the caller alone and is in
 * neither stack. Step ids, the insertion count and the closed flag together decide what may still
 * grow and whether the text differs from its save point.
 */
#include "undohistory.h"

#include <algorithm>
#include <cassert>

namespace textcore {

namespace {

// Makes room for one more element, so that the push_back after a change of the text
// cannot fail.
template <typename T>
void makeRoom(std::vector<T>& v) {
    // Capacity doubles, from 0 to 16 to 32, since reserving a single place each time could
    // reallocate the vector on every edit.
    if (v.size() == v.capacity()) {
        v.reserve(std::max<std::size_t>(16, v.capacity() * 2));
    }
}

}  // namespace

UndoBytes UndoBytes::inText(std::size_t size) {
    UndoBytes bytes;
    bytes.size_ = size;
    bytes.inText_ = true;
    return bytes;
}

void UndoBytes::push(Piece piece) {
    // The pieces precede the tail, so one pushed behind a filled tail would put newer bytes ahead
    // of older ones.
    assert(tail_.empty() && !inText_);
    size_ += piece.length;
    pieces_.push_back(std::move(piece));
}

void UndoBytes::append(std::string_view bytes) {
    if (!inText_) {
        tail_.append(bytes);
    }
    size_ += bytes.size();
}

bool UndoBytes::holdsLineFeed() const {
    assert(!inText_);
    return tail_.find('\n') != std::string::npos ||
           std::any_of(pieces_.begin(), pieces_.end(),
                       [](const Piece& piece) { return piece.lineFeeds > 0; });
}

const std::vector<Piece>& UndoBytes::pieces() {
    assert(!inText_);
    if (!tail_.empty()) {
        // Added directly, not through push(): append() has already counted these bytes in size_.
        pieces_.push_back(ownPiece(std::move(tail_)));
        tail_.clear();
    }
    return pieces_;
}

UndoBytes recordOf(const TextBlocks& text, std::size_t from, std::size_t to) {
    UndoBytes bytes;
    std::string copied;
    const auto flushCopied = [&] {
        if (!copied.empty()) {
            bytes.push(ownPiece(std::move(copied)));
            copied.clear();
        }
    };
    text.visitBlocks(
        from, to, [&](const Piece& block, std::size_t begin, std::size_t end, std::size_t) {
            const std::size_t length = end - begin;
            // In a range longer than minBlock, 600 bytes of a 1000-byte buffer stay a slice, while
            // 400 are copied unless the buffer exceeds maxBlock.
            if (to - from > text.minBlock &&
                (block.buffer->size() > text.maxBlock || length * 2 >= block.buffer->size())) {
                // Bytes copied so far stand before this block, so they must go in first to keep
                // the text's order.
                flushCopied();
                bytes.push(block.slice(begin, end));
            } else {
                copied.append(block.bytes().substr(begin, length));
                if (copied.size() >= text.blockSize) {
                    flushCopied();
                }
            }
            return true;
        });
    flushCopied();
    return bytes;
}

void takeFromText(UndoBytes& bytes, const TextBlocks& text, std::size_t at) {
    if (bytes.inText()) {
        bytes = recordOf(text, at, at + bytes.size());
    }
}

bool UndoStep::isDeletionRun() const {
    std::size_t removed = 0;
    for (const UndoEdit& edit : edits) {
        if (edit.inserted.size() > 0) {
            return false;
        }
        removed += edit.removed.size();
    }
    // A long run keeps the slices it holds rather than become a copy.
    constexpr std::size_t kLongest = std::size_t{1} << 20;
    return typing && edits.size() > 1 && removed <= kLongest;
}

UndoResult UndoStep::deletedRun() const {
    // Backspace at 9, 8 and 7 gives [7, 10); Delete three times at 5 gives [5, 8). Needs at least
    // one edit.
    std::size_t from = edits.front().at;
    std::size_t removed = 0;
    for (const UndoEdit& edit : edits) {
        from = std::min(from, edit.at);
        removed += edit.removed.size();
    }
    return {from, from + removed};
}

bool UndoHistory::continuesTyping(std::size_t from, std::size_t to, std::string_view inserted,
                                  bool deletesLineBreak) const {
    // The id is compared as well because an undo or redo reopens the step, and the saved one could
    // then grow.
    if (stepClosed_ || undo_.empty() || !undo_.back().typing || undo_.back().id == cleanStep_ ||
        undo_.back().lineBreakDeleted || deletesLineBreak) {
        return false;
    }
    const UndoEdit& last = undo_.back().edits.back();
    // A deletion inserted nothing, so lastEnd is its own place: after one at 7, Backspace on [6,
    // 7) matches by its end and Delete on [7, 8) by its start.
    const std::size_t lastEnd = last.at + last.inserted.size();
    // Typing and deleting are steps of their own, as in the edit box people know.
    const bool lastDeleted = last.inserted.size() == 0;
    if (from == to) {
        // If a step was last typed into at insertion 4 and a paste, insertion 5, was then undone,
        // the counts differ and typing starts a new step.
        return from == lastEnd && !inserted.empty() && !lastDeleted &&
               undo_.back().insertion == insertions_;
    }
    // Backspace ends where the last deletion was, Delete starts there.
    return inserted.empty() && lastDeleted && (to == lastEnd || from == lastEnd);
}

void UndoHistory::reserve(bool continues, bool joins) {
    makeRoom(undo_);
    if (continues || joins) {
        makeRoom(undo_.back().edits);
    }
}

void UndoHistory::record(UndoEdit edit, std::string_view bytes, Document::Undo undo, bool continues,
                         bool joins, bool deletesLineBreak) {
    const bool typing = undo == Document::Undo::Typing;
    if (joins) {
        // With the mark gone, no later key can continue the combined step.
        undo_.back().typing = false;
        undo_.back().edits.push_back(std::move(edit));
    } else if (continues) {
        UndoStep& step = undo_.back();
        UndoEdit& last = step.edits.back();
        if (edit.removed.size() == 0) {
            // Typed bytes only lengthen the last edit; the edit passed in is dropped.
            last.inserted.append(bytes);
        } else {
            step.edits.push_back(std::move(edit));
        }
    } else {
        UndoStep step;
        step.typing = typing;
        step.lineBreakDeleted = deletesLineBreak;
        step.id = nextStepId_++;
        step.edits.push_back(std::move(edit));
        undo_.push_back(std::move(step));
    }
    if (!bytes.empty()) {
        undo_.back().insertion = ++insertions_;
    }
    redo_.clear();
    stepClosed_ = !typing;
}

UndoStep UndoHistory::takeUndo() {
    // Allocating comes first: if it throws, the step is still in undo_.
    makeRoom(redo_);
    UndoStep step = std::move(undo_.back());
    undo_.pop_back();
    stepClosed_ = false;
    return step;
}

void UndoHistory::undone(UndoStep step) {
    redo_.push_back(std::move(step));
}

UndoStep UndoHistory::takeRedo() {
    makeRoom(undo_);
    UndoStep step = std::move(redo_.back());
    redo_.pop_back();
    stepClosed_ = false;
    return step;
}

void UndoHistory::redone(UndoStep step) {
    undo_.push_back(std::move(step));
}

void UndoHistory::clear() {
    undo_.clear();
    redo_.clear();
    // 0 matches an empty undo stack, so the new text counts as unmodified. nextStepId_ runs on,
    // keeping ids unique.
    cleanStep_ = 0;
    stepClosed_ = true;
}

void UndoHistory::markClean() {
    cleanStep_ = undo_.empty() ? 0 : undo_.back().id;
    // Typing on would otherwise grow the very step the save point names.
    stepClosed_ = true;
}

bool UndoHistory::isModified() const {
    // Saved at step 3, undoing to step 2 reports a change and redoing clears it; a new edit
    // instead gets a fresh id and stays a change.
    return (undo_.empty() ? 0 : undo_.back().id) != cleanStep_;
}

}  // namespace textcore
