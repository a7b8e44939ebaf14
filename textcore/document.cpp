// A first, plain document: one string and a line index rebuilt when it is stale. Correct,
// and the behaviour the faster storage has to keep.
#include "document.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace textcore {

namespace {

struct Edit {
    std::size_t at = 0;
    std::string removed;
    std::string inserted;
};

struct Step {
    std::vector<Edit> edits;
    bool typing = false;
};

}  // namespace

struct Document::Impl {
    std::string bytes;
    mutable std::vector<std::size_t> lineStarts{0};
    mutable bool linesStale = false;
    std::vector<Step> undo;
    std::vector<Step> redo;
    bool stepClosed = true;
    std::uint64_t version = 0;
    std::vector<Listener> listeners;

    const std::vector<std::size_t>& lines() const {
        if (linesStale) {
            lineStarts.assign(1, 0);
            for (const char* p = bytes.data();
                 const char* lf = static_cast<const char*>(std::memchr(
                     p, '\n', bytes.size() - static_cast<std::size_t>(p - bytes.data())));
                 p = lf + 1) {
                lineStarts.push_back(static_cast<std::size_t>(lf + 1 - bytes.data()));
            }
            linesStale = false;
        }
        return lineStarts;
    }

    void apply(std::size_t at, std::size_t removed, std::string_view inserted) {
        bytes.replace(at, removed, inserted);
        linesStale = true;
        ++version;
        const DocumentChange change{at, removed, inserted.size()};
        for (const auto& listener : listeners) {
            listener(change);
        }
    }

    // Does an edit at [from, to) continue the typing of the last step?
    bool continuesTyping(std::size_t from, std::size_t to, std::string_view inserted) const {
        if (stepClosed || undo.empty() || !undo.back().typing) {
            return false;
        }
        const Edit& last = undo.back().edits.back();
        const std::size_t lastEnd = last.at + last.inserted.size();
        if (from == to) {
            return from == lastEnd && !inserted.empty();
        }
        // Backspace ends where the last edit ended, Delete starts there.
        return inserted.empty() && (to == lastEnd || from == lastEnd);
    }
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;

std::size_t Document::length() const {
    return impl_->bytes.size();
}

char Document::at(std::size_t offset) const {
    assert(offset < length());
    return impl_->bytes[offset];
}

std::size_t Document::lineCount() const {
    return impl_->lines().size();
}

std::size_t Document::lineStart(std::size_t line) const {
    const auto& lines = impl_->lines();
    return line < lines.size() ? lines[line] : length();
}

std::size_t Document::lineOf(std::size_t offset) const {
    const auto& lines = impl_->lines();
    return static_cast<std::size_t>(std::upper_bound(lines.begin(), lines.end(), offset) -
                                    lines.begin()) -
           1;
}

std::string Document::text() const {
    return impl_->bytes;
}

std::string Document::text(std::size_t from, std::size_t to) const {
    to = std::min(to, length());
    return from < to ? impl_->bytes.substr(from, to - from) : std::string();
}

void Document::forEachPiece(std::size_t from, std::size_t to,
                            const std::function<bool(std::string_view)>& piece) const {
    to = std::min(to, length());
    if (from < to) {
        piece(std::string_view(impl_->bytes).substr(from, to - from));
    }
}

bool Document::equals(std::string_view text) const {
    return impl_->bytes == text;
}

std::size_t Document::find(std::string_view pattern, std::size_t from) const {
    if (pattern.empty()) {
        return npos;
    }
    const auto found = impl_->bytes.find(pattern, from);
    return found == std::string::npos ? npos : found;
}

void Document::replaceAll(std::string text) {
    const std::size_t old = impl_->bytes.size();
    impl_->undo.clear();
    impl_->redo.clear();
    impl_->stepClosed = true;
    impl_->bytes = std::move(text);
    impl_->linesStale = true;
    ++impl_->version;
    const DocumentChange change{0, old, impl_->bytes.size()};
    for (const auto& listener : impl_->listeners) {
        listener(change);
    }
}

void Document::replace(std::size_t from, std::size_t to, std::string_view bytes, Undo undo) {
    to = std::min(to, length());
    from = std::min(from, to);
    if (from == to && bytes.empty()) {
        return;
    }
    Edit edit{from, impl_->bytes.substr(from, to - from), std::string(bytes)};
    const bool typing = undo == Undo::Typing;
    if (typing && impl_->continuesTyping(from, to, bytes)) {
        Edit& last = impl_->undo.back().edits.back();
        if (from == to) {
            last.inserted += bytes;
        } else if (to == last.at + last.inserted.size() && to - from <= last.inserted.size()) {
            // Backspace over what this step typed: it simply was not typed.
            last.inserted.resize(last.inserted.size() - (to - from));
        } else {
            impl_->undo.back().edits.push_back(std::move(edit));
        }
    } else {
        impl_->undo.push_back(Step{{std::move(edit)}, typing});
    }
    impl_->redo.clear();
    impl_->stepClosed = !typing;
    impl_->apply(from, to - from, bytes);
}

bool Document::canUndo() const {
    return !impl_->undo.empty();
}

bool Document::canRedo() const {
    return !impl_->redo.empty();
}

UndoResult Document::undo() {
    if (impl_->undo.empty()) {
        return {};
    }
    Step step = std::move(impl_->undo.back());
    impl_->undo.pop_back();
    UndoResult result;
    for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
        impl_->apply(it->at, it->inserted.size(), it->removed);
        result = {it->at, it->at + it->removed.size()};
    }
    impl_->redo.push_back(std::move(step));
    impl_->stepClosed = true;
    return result;
}

UndoResult Document::redo() {
    if (impl_->redo.empty()) {
        return {};
    }
    Step step = std::move(impl_->redo.back());
    impl_->redo.pop_back();
    UndoResult result;
    for (const Edit& edit : step.edits) {
        impl_->apply(edit.at, edit.removed.size(), edit.inserted);
        result = {edit.at, edit.at + edit.inserted.size()};
    }
    impl_->undo.push_back(std::move(step));
    impl_->stepClosed = true;
    return result;
}

void Document::closeUndoStep() {
    impl_->stepClosed = true;
}

std::uint64_t Document::version() const {
    return impl_->version;
}

void Document::addListener(Listener listener) {
    impl_->listeners.push_back(std::move(listener));
}

}  // namespace textcore
