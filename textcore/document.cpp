// A document is three rooms: the storage of its text (textblocks), the line index over it
// (lineindex) and the undo history (undohistory). Here they are kept in step, and the
// listeners are told of every change.
#include "document.h"

#include <string.h>  // memmem

#include <algorithm>
#include <cassert>
#include <optional>

#include "filetext.h"
#include "lineindex.h"
#include "search.h"
#include "textblocks.h"
#include "undohistory.h"

namespace textcore {

struct Document::Impl {
    explicit Impl(std::size_t blockSize) : text(blockSize) {}

    TextBlocks text;
    LineIndex lines{text};
    UndoHistory history;
    std::uint64_t version = 0;
    std::vector<Listener> listeners;
    std::vector<Listener> willChangeListeners;

    // Replaces [from, to) with `pieces`. Either the text changes or, when memory runs out,
    // nothing does.
    void splice(std::size_t from, std::size_t to, const std::vector<Piece>& pieces) {
        lines.spliced(text.splice(from, to, pieces));
    }

    void willChange(const DocumentChange& change) const {
        for (const auto& listener : willChangeListeners) {
            listener(change);
        }
    }

    void changed(const DocumentChange& change) {
        ++version;
        for (const auto& listener : listeners) {
            listener(change);
        }
    }

    // The edits of an undone or redone step that touch one another reach the views as one
    // change, told once they are all in the text: a run of a thousand deletions comes back as
    // one insertion, laid out once. Edits apart from the run (the two ends of a move) are told
    // apart, each while the text is as it left it, so that a listener reading the text at a
    // change (the journal) reads what the change put there. A run is announced before its
    // first edit with the whole of what it will change, so that a listener can read the old
    // text it covers (a screen reader is told what was removed).
    class ChangeRun {
      public:
        // `plan`: each edit's place and sizes, in the order the edits will be made.
        ChangeRun(Impl& document, std::vector<DocumentChange> plan)
            : document_(document), plan_(std::move(plan)) {}
        ChangeRun(const ChangeRun&) = delete;
        ChangeRun& operator=(const ChangeRun&) = delete;

        // Puts `pieces` in place of [at, at + removed): the next edit of the plan.
        void splice(std::size_t at, std::size_t removed, const std::vector<Piece>& pieces) {
            std::size_t inserted = 0;
            for (const Piece& piece : pieces) {
                inserted += piece.length;
            }
            if (run_ && run_->apart(at, removed)) {
                flush();
            }
            if (!run_) {
                announce();
            }
            try {
                document_.splice(at, at + removed, pieces);
            } catch (...) {
                flush();  // what is in the text already is told
                throw;
            }
            ++next_;
            if (!run_->told) {
                *run_ = Span{at, at + inserted, Span::grownBy(removed, inserted), true};
                return;
            }
            run_->add(at, removed, inserted);
        }

        void flush() {
            if (run_ && run_->told) {
                document_.changed(run_->change());
            }
            run_.reset();
        }

      private:
        // [from, to) is the run in today's text, `grown` what it added to the length.
        struct Span {
            std::size_t from = 0;
            std::size_t to = 0;
            std::ptrdiff_t grown = 0;
            bool told = false;  // some edit of the run is in the text

            static std::ptrdiff_t grownBy(std::size_t removed, std::size_t inserted) {
                return static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed);
            }
            bool apart(std::size_t at, std::size_t removed) const {
                return at > to || at + removed < from;
            }
            void add(std::size_t at, std::size_t removed, std::size_t inserted) {
                to = std::max(to, at + removed) + inserted - removed;
                from = std::min(from, at);
                grown += grownBy(removed, inserted);
            }
            DocumentChange change() const {
                const std::size_t inserted = to - from;
                return {from,
                        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(inserted) - grown),
                        inserted};
            }
        };

        // Tells the listeners what the run that starts with the next edit will change.
        void announce() {
            run_ = Span{};
            if (next_ >= plan_.size()) {
                return;
            }
            const DocumentChange& first = plan_[next_];
            Span whole{first.at, first.at + first.inserted,
                       Span::grownBy(first.removed, first.inserted), true};
            for (std::size_t i = next_ + 1; i < plan_.size(); ++i) {
                const DocumentChange& edit = plan_[i];
                if (whole.apart(edit.at, edit.removed)) {
                    break;
                }
                whole.add(edit.at, edit.removed, edit.inserted);
            }
            document_.willChange(whole.change());
        }

        Impl& document_;
        std::vector<DocumentChange> plan_;
        std::size_t next_ = 0;
        std::optional<Span> run_;
    };
};

Document::Document(std::size_t blockSize) : impl_(std::make_unique<Impl>(blockSize)) {}
Document::~Document() = default;

std::size_t Document::length() const {
    return impl_->text.length();
}

char Document::at(std::size_t offset) const {
    assert(offset < length());
    const TextBlocks& text = impl_->text;
    const std::size_t k = text.blockAt(offset);
    return text.block(k).bytes()[offset - text.startOf(k)];
}

DocumentSpan Document::spanAt(std::size_t offset) const {
    assert(offset < length());
    const TextBlocks& text = impl_->text;
    const std::size_t k = text.blockAt(offset);
    return {text.startOf(k), text.block(k).bytes()};
}

std::size_t Document::lineCount() const {
    return impl_->lines.lineFeeds() + 1;
}

std::size_t Document::lineStart(std::size_t line) const {
    if (line == 0) {
        return 0;
    }
    if (line > impl_->lines.lineFeeds()) {
        return length();
    }
    return impl_->lines.lineStart(line);
}

std::size_t Document::lineOf(std::size_t offset) const {
    return impl_->lines.lineOf(offset);
}

void Document::setLineFeed(std::string_view unit) {
    impl_->lines.setLineFeed(unit);
}

std::string_view Document::lineFeed() const {
    return impl_->lines.lineFeed();
}

std::string Document::text() const {
    return text(0, length());
}

std::string Document::text(std::size_t from, std::size_t to) const {
    to = std::min(to, length());
    std::string out;
    if (from < to) {
        out.reserve(to - from);
        impl_->text.visit(from, to, [&](std::string_view bytes, std::size_t) {
            out.append(bytes);
            return true;
        });
    }
    return out;
}

void Document::forEachPiece(std::size_t from, std::size_t to,
                            const std::function<bool(std::string_view)>& piece) const {
    // Blocks that lie together in memory (a loaded text's are slices of the one buffer it
    // was read into) go out as one piece: a save then writes 100 MB in one call instead of
    // 1,600, which made it a third slower, and a search has fewer seams to mind.
    std::string_view together;
    bool going = true;
    impl_->text.visit(from, std::min(to, length()), [&](std::string_view bytes, std::size_t) {
        if (together.empty() || together.data() + together.size() == bytes.data()) {
            together = std::string_view(together.empty() ? bytes.data() : together.data(),
                                        together.size() + bytes.size());
            return true;
        }
        going = piece(together);
        together = bytes;
        return going;
    });
    if (going && !together.empty()) {
        piece(together);
    }
}

bool Document::equals(std::string_view text) const {
    if (text.size() != length()) {
        return false;
    }
    bool same = true;
    impl_->text.visit(0, length(), [&](std::string_view bytes, std::size_t at) {
        same = bytes == text.substr(at, bytes.size());
        return same;
    });
    return same;
}

std::size_t Document::find(std::string_view pattern, std::size_t from) const {
    const std::size_t n = length();
    if (pattern.empty() || from >= n || pattern.size() > n - from) {
        return npos;
    }
    const std::size_t m = pattern.size();
    const auto search = [&](std::string_view text) -> std::size_t {
        const void* hit = memmem(text.data(), text.size(), pattern.data(), m);
        return hit == nullptr
                   ? npos
                   : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    };
    if (m - 1 <= impl_->text.blockSize) {
        // Each block is searched where it lies; an occurrence that crosses into a block is
        // found from the bytes the search keeps of the one before.
        PieceSearch pieces{std::string(pattern)};
        impl_->text.visit(from, n,
                          [&](std::string_view bytes, std::size_t) { return !pieces.feed(bytes); });
        return pieces.found() == npos ? npos : from + pieces.found();
    }
    // A pattern longer than a block: the text is gathered into a window of twice its
    // length, which keeps the last m - 1 bytes when it moves on, so each byte is searched
    // about twice.
    std::size_t found = npos;
    std::string window;
    std::size_t windowStart = from;
    impl_->text.visit(from, n, [&](std::string_view bytes, std::size_t) {
        window.append(bytes);
        if (window.size() < 2 * m) {
            return true;
        }
        const std::size_t hit = search(window);
        if (hit != npos) {
            found = windowStart + hit;
            return false;
        }
        const std::size_t drop = window.size() - (m - 1);
        window.erase(0, drop);
        windowStart += drop;
        return true;
    });
    if (found == npos) {
        const std::size_t hit = search(window);
        found = hit == npos ? npos : windowStart + hit;
    }
    return found;
}

void Document::replaceAll(std::string text) {
    Impl& d = *impl_;
    const std::size_t old = d.text.length();
    const std::size_t n = text.size();
    std::vector<Piece> blocks = d.text.blocksOf(std::move(text));
    d.willChange({0, old, n});
    d.text.take(std::move(blocks));
    d.lines.reset();
    d.history.clear();
    d.changed({0, old, n});
}

void Document::replaceAllFromFile(int fd, const std::string& fileName, std::size_t cacheBytes) {
    Impl& d = *impl_;
    std::vector<Piece> blocks = fileBlocks(fd, fileName, d.text.blockSize, cacheBytes);
    const std::size_t old = d.text.length();
    std::size_t n = 0;
    for (const Piece& block : blocks) {
        n += block.length;
    }
    d.willChange({0, old, n});
    d.text.take(std::move(blocks));
    d.lines.reset();
    d.history.clear();
    d.changed({0, old, n});
}

void Document::replace(std::size_t from, std::size_t to, std::string_view bytes, Undo undo) {
    to = std::min(to, length());
    from = std::min(from, to);
    if (from == to && bytes.empty()) {
        return;
    }
    Impl& d = *impl_;
    const bool typing = undo == Undo::Typing;
    const bool joins = undo == Undo::Joined && d.history.canJoin();
    UndoEdit edit{from, recordOf(d.text, from, to), {}};
    // A line break deleted by a key is a step of its own, as the reference's block joins are.
    const bool deletesLineBreak =
        typing && bytes.empty() &&
        (d.lines.wide() ? d.lines.holdsUnit(from, to) : edit.removed.holdsLineFeed());
    const bool continues = typing && d.history.continuesTyping(from, to, bytes, deletesLineBreak);
    const std::vector<Piece> inserted = d.text.copyOf(bytes);
    // Taken from the text only when the edit is undone.
    edit.inserted = UndoBytes::inText(bytes.size());
    d.history.reserve(continues, joins);
    d.willChange({from, to - from, bytes.size()});
    d.splice(from, to, inserted);
    d.history.record(std::move(edit), bytes, undo, continues, joins, deletesLineBreak);
    d.changed({from, to - from, bytes.size()});
}

bool Document::canUndo() const {
    return impl_->history.canUndo();
}

bool Document::canRedo() const {
    return impl_->history.canRedo();
}

UndoResult Document::undo() {
    Impl& d = *impl_;
    if (!d.history.canUndo()) {
        return {};
    }
    UndoStep step = d.history.takeUndo();
    UndoResult result;
    if (step.isDeletionRun()) {
        // The run's bytes as they were, put back in one splice.
        result = step.deletedRun();
        std::string bytes;
        bytes.reserve(result.to - result.from);
        for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
            std::size_t at = it->at - result.from;
            for (const Piece& piece : it->removed.pieces()) {
                bytes.insert(at, piece.bytes());
                at += piece.length;
            }
        }
        Impl::ChangeRun run(d, {{result.from, 0, bytes.size()}});
        run.splice(result.from, 0, d.text.copyOf(bytes));
        run.flush();
    } else {
        std::vector<DocumentChange> plan;
        for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
            plan.push_back({it->at, it->inserted.size(), it->removed.size()});
        }
        Impl::ChangeRun run(d, std::move(plan));
        for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
            takeFromText(it->inserted, d.text, it->at);
            run.splice(it->at, it->inserted.size(), it->removed.pieces());
            it->removed = UndoBytes::inText(it->removed.size());
            result = {it->at, it->at + it->removed.size()};
        }
        run.flush();
        if (step.typing && step.edits.size() > 1) {
            result = step.deletedRun();
        }
    }
    d.history.undone(std::move(step));
    return result;
}

UndoResult Document::redo() {
    Impl& d = *impl_;
    if (!d.history.canRedo()) {
        return {};
    }
    UndoStep step = d.history.takeRedo();
    UndoResult result;
    if (step.isDeletionRun()) {
        const UndoResult range = step.deletedRun();
        Impl::ChangeRun run(d, {{range.from, range.to - range.from, 0}});
        run.splice(range.from, range.to - range.from, {});
        run.flush();
        result = {step.edits.back().at, step.edits.back().at};
    } else {
        std::vector<DocumentChange> plan;
        for (const UndoEdit& edit : step.edits) {
            plan.push_back({edit.at, edit.removed.size(), edit.inserted.size()});
        }
        Impl::ChangeRun run(d, std::move(plan));
        for (UndoEdit& edit : step.edits) {
            takeFromText(edit.removed, d.text, edit.at);
            run.splice(edit.at, edit.removed.size(), edit.inserted.pieces());
            edit.inserted = UndoBytes::inText(edit.inserted.size());
            result = {edit.at, edit.at + edit.inserted.size()};
        }
        run.flush();
    }
    d.history.redone(std::move(step));
    return result;
}

void Document::closeUndoStep() {
    impl_->history.closeStep();
}

void Document::markClean() {
    impl_->history.markClean();
}

void Document::markModified() {
    impl_->history.markModified();
}

bool Document::isModified() const {
    return impl_->history.isModified();
}

std::uint64_t Document::version() const {
    return impl_->version;
}

void Document::addListener(Listener listener) {
    impl_->listeners.push_back(std::move(listener));
}

void Document::addWillChangeListener(Listener listener) {
    impl_->willChangeListeners.push_back(std::move(listener));
}

}  // namespace textcore
