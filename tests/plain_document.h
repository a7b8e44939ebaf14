// The obvious document, for the tests and the fuzz target to hold the real one against: one
// string, undo steps holding copies, lines found by scanning the whole text for the line feed
// at every multiple of its size. Slow and plainly right.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "document.h"
#include "filetext.h"
#include "linebreaks.h"

class PlainDocument {
  public:
    using Undo = textcore::Document::Undo;

    const std::string& text() const { return bytes_; }

    void setLineFeed(std::string_view unit) { lineFeed_ = unit; }
    const std::string& lineFeed() const { return lineFeed_; }
    // Where the line feeds of the text start.
    std::vector<std::size_t> lineFeeds() const {
        std::vector<std::size_t> found;
        const std::size_t w = lineFeed_.size();
        for (std::size_t i = 0; i + w <= bytes_.size(); i += w) {
            if (bytes_.compare(i, w, lineFeed_) == 0) {
                found.push_back(i);
            }
        }
        return found;
    }
    // Does [from, to) hold a line feed, or a byte of one?
    bool holdsLineFeed(std::size_t from, std::size_t to) const {
        const std::vector<std::size_t> feeds = lineFeeds();
        return std::any_of(feeds.begin(), feeds.end(),
                           [&](std::size_t at) { return at < to && at + lineFeed_.size() > from; });
    }
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }

    std::size_t find(std::string_view pattern, std::size_t from) const {
        return pattern.empty() || from > bytes_.size() ? textcore::Document::npos
                                                       : bytes_.find(pattern, from);
    }

    void replaceAll(std::string text) {
        bytes_ = std::move(text);
        undo_.clear();
        redo_.clear();
        closed_ = true;
    }

    void replace(std::size_t from, std::size_t to, std::string_view bytes, Undo undo) {
        to = std::min(to, bytes_.size());
        from = std::min(from, to);
        if (from == to && bytes.empty()) {
            return;
        }
        Edit edit{from, bytes_.substr(from, to - from), std::string(bytes)};
        const bool typing = undo == Undo::Typing;
        const bool lineBreak = typing && bytes.empty() && holdsLineFeed(from, to);
        if (undo == Undo::Joined && !undo_.empty()) {
            undo_.back().typing = false;
            undo_.back().edits.push_back(std::move(edit));
        } else if (typing && continuesTyping(from, to, bytes, lineBreak)) {
            Edit& last = undo_.back().edits.back();
            if (from == to) {
                last.inserted += bytes;
            } else {
                undo_.back().edits.push_back(std::move(edit));
            }
        } else {
            undo_.push_back(Step{{std::move(edit)}, typing, 0, lineBreak});
        }
        if (!bytes.empty()) {
            undo_.back().insertion = ++insertions_;
        }
        redo_.clear();
        closed_ = !typing;
        bytes_.replace(from, to - from, bytes);
    }

    textcore::UndoResult undo() {
        if (undo_.empty()) {
            return {};
        }
        Step step = std::move(undo_.back());
        undo_.pop_back();
        textcore::UndoResult result;
        for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
            bytes_.replace(it->at, it->inserted.size(), it->removed);
            result = {it->at, it->at + it->removed.size()};
        }
        if (step.typing && step.edits.size() > 1) {
            // Deletions beside each other: the caret goes behind all that came back.
            std::size_t from = result.from;
            std::size_t removed = 0;
            for (const Edit& edit : step.edits) {
                from = std::min(from, edit.at);
                removed += edit.removed.size();
            }
            result = {from, from + removed};
        }
        redo_.push_back(std::move(step));
        closed_ = false;
        return result;
    }

    textcore::UndoResult redo() {
        if (redo_.empty()) {
            return {};
        }
        Step step = std::move(redo_.back());
        redo_.pop_back();
        textcore::UndoResult result;
        for (const Edit& edit : step.edits) {
            bytes_.replace(edit.at, edit.removed.size(), edit.inserted);
            result = {edit.at, edit.at + edit.inserted.size()};
        }
        undo_.push_back(std::move(step));
        closed_ = false;
        return result;
    }

    void closeUndoStep() { closed_ = true; }

  private:
    struct Edit {
        std::size_t at;
        std::string removed;
        std::string inserted;
    };
    struct Step {
        std::vector<Edit> edits;
        bool typing;
        std::uint64_t insertion;  // insertions_ when it was last typed into
        bool lineBreakDeleted;    // by a key: a step of its own
    };

    bool continuesTyping(std::size_t from, std::size_t to, std::string_view inserted,
                         bool deletesLineBreak) const {
        if (closed_ || undo_.empty() || !undo_.back().typing || undo_.back().lineBreakDeleted ||
            deletesLineBreak) {
            return false;
        }
        const Edit& last = undo_.back().edits.back();
        const std::size_t lastEnd = last.at + last.inserted.size();
        const bool lastDeleted = last.inserted.empty();
        // Typing goes on after an undo or redo only while nothing was inserted since.
        if (from == to) {
            return from == lastEnd && !inserted.empty() && !lastDeleted &&
                   undo_.back().insertion == insertions_;
        }
        return inserted.empty() && lastDeleted && (to == lastEnd || from == lastEnd);
    }

    std::string bytes_;
    std::string lineFeed_ = "\n";
    std::uint64_t insertions_ = 0;  // edits that brought bytes
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    bool closed_ = true;
};

// What `doc` answers differently from `model`, or nothing: bytes, pieces, every line start,
// the line of every offset (forwards and backwards, so that the cached lookups are caught
// going either way), and the search for `pattern` from each of a few offsets.
inline std::string differences(const textcore::Document& doc, const PlainDocument& model,
                               std::string_view pattern = {}) {
    const std::string& text = model.text();
    const std::size_t n = text.size();
    if (doc.length() != n || doc.text() != text || !doc.equals(text)) {
        return "bytes differ";
    }
    if (n > 0) {
        std::string other = text;
        other[n / 2] = static_cast<char>(other[n / 2] ^ 1);
        if (doc.equals(other)) {
            return "equals() misses a changed byte";
        }
    }
    if (doc.lineFeed() != model.lineFeed()) {
        return "lineFeed";
    }
    const std::size_t w = model.lineFeed().size();
    std::vector<std::size_t> starts{0};
    std::vector<std::size_t> lineAt(n + 1, 0);
    for (const std::size_t at : model.lineFeeds()) {
        starts.push_back(at + w);
        lineAt[at + w] = 1;
    }
    for (std::size_t i = 1; i <= n; ++i) {
        lineAt[i] += lineAt[i - 1];
    }
    if (doc.lineCount() != starts.size()) {
        return "lineCount";
    }
    starts.push_back(n);
    for (std::size_t line = 0; line < starts.size(); ++line) {
        if (doc.lineStart(line) != starts[line]) {
            return "lineStart(" + std::to_string(line) + ")";
        }
    }
    for (std::size_t i = 0; i <= n; ++i) {
        if (doc.lineOf(i) != lineAt[i] || doc.lineOf(n - i) != lineAt[n - i]) {
            return "lineOf(" + std::to_string(i) + ")";
        }
        if (i < n) {
            const textcore::DocumentSpan span = doc.spanAt(i);
            if (doc.at(i) != text[i] || span.start > i || i - span.start >= span.bytes.size() ||
                span.bytes != std::string_view(text).substr(span.start, span.bytes.size())) {
                return "at/spanAt(" + std::to_string(i) + ")";
            }
        }
    }
    for (const std::size_t from : {std::size_t{0}, n / 3, n / 2 + 1}) {
        std::string joined;
        doc.forEachPiece(from, n, [&](std::string_view piece) {
            joined += piece;
            return !piece.empty();
        });
        if (joined != text.substr(std::min(from, n))) {
            return "forEachPiece from " + std::to_string(from);
        }
        if (doc.find(pattern, from) != model.find(pattern, from)) {
            return "find from " + std::to_string(from);
        }
    }
    if (doc.canUndo() != model.canUndo() || doc.canRedo() != model.canRedo()) {
        return "canUndo/canRedo";
    }
    return {};
}

// A document, its model, and what a random session needs besides.
struct DocumentSession {
    explicit DocumentSession(std::size_t blockSize) : doc(blockSize) {
        doc.addListener([this](const textcore::DocumentChange& c) {
            changes.push_back(c);
            // As a journal does: the change with the bytes it put there, read at once.
            if (c.at + c.removed <= replayed.size()) {
                replayed.replace(c.at, c.removed, doc.text(c.at, c.at + c.inserted));
            } else {
                replayed = "change beyond the text";
            }
        });
    }
    textcore::Document doc;
    PlainDocument model;
    // Where a whole new text is written to be taken from its file, as a large file is kept,
    // half of the times; none: always from memory. The cache holds so few bytes that blocks
    // are read again and again.
    std::string file;
    std::size_t fileCache = 0;
    bool fileChanged = false;  // since the text was last taken from it
    std::size_t caret = 0;
    std::vector<textcore::DocumentChange> changes;
    // The text rebuilt from the changes alone.
    std::string replayed;
};

// One random operation on both documents, drawn from `next()` (a byte at a time): edits
// anywhere, typing, Backspace and Delete at a caret that moves with them, undo, redo,
// replacing the whole text, switching the line feed between "\n" and the units of UTF-16 and
// UTF-32 (the bytes inserted hold that unit now and then, at any offset). Returns what went wrong,
// or nothing. Everything is compared afterwards, or, when `compareAll` is false, the bytes and the
// lines at one offset.
template <typename Next>
std::string randomStepOnce(DocumentSession& session, Next&& next, bool compareAll) {
    textcore::Document& doc = session.doc;
    PlainDocument& model = session.model;
    std::size_t& caret = session.caret;
    std::vector<textcore::DocumentChange>& changes = session.changes;
    static constexpr char kAlphabet[] = {'a', 'b', '\r', '\n', '\0', '\xff', '\xd0', '\n'};
    const auto bytes = [&](std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t b = next();
            if (b % (sizeof kAlphabet + 1) == sizeof kAlphabet) {
                out += model.lineFeed();
            } else {
                out += kAlphabet[b % (sizeof kAlphabet + 1)];
            }
        }
        return out;
    };
    const auto offset = [&] {
        const std::size_t n = model.text().size();
        return (std::size_t{next()} << 8 | next()) % (n + 1);
    };
    const auto length = [&] {
        const std::uint8_t b = next();
        return b < 224 ? std::size_t{b} % 8 : std::size_t{b};
    };

    changes.clear();
    const std::size_t before = model.text().size();
    const std::uint64_t version = doc.version();
    caret = std::min(caret, before);
    using Undo = textcore::Document::Undo;
    const std::uint8_t op = next() % 10;
    std::string what;
    if (op == 0 || op == 1) {
        const std::size_t a = offset();
        const std::size_t b = offset();
        const std::string inserted = bytes(length());
        // Now and then the second half of a move: joined to the step before.
        const Undo how = op == 1 && next() % 4 == 0 ? Undo::Joined : Undo::Step;
        doc.replace(a, b, inserted, how);
        model.replace(a, b, inserted, how);
    } else if (op == 2) {
        const std::string typed = bytes(1 + next() % 3);
        doc.insert(caret, typed, Undo::Typing);
        model.replace(caret, caret, typed, Undo::Typing);
        caret += typed.size();
    } else if (op == 3 || op == 4) {
        const std::size_t count = 1 + next() % 2;
        const std::size_t from = op == 3 ? caret - std::min(caret, count) : caret;
        const std::size_t to = op == 3 ? caret : std::min(before, caret + count);
        doc.erase(from, to, Undo::Typing);
        model.replace(from, to, {}, Undo::Typing);
        caret = from;
    } else if (op == 5 || op == 6) {
        const bool undo = op == 5;
        const textcore::UndoResult got = undo ? doc.undo() : doc.redo();
        const textcore::UndoResult want = undo ? model.undo() : model.redo();
        if (got.from != want.from || got.to != want.to) {
            what = undo ? "undo result" : "redo result";
        }
        caret = want.to;
    } else if (op == 7) {
        caret = offset();
        doc.closeUndoStep();
        model.closeUndoStep();
    } else if (op == 8 && next() < (session.file.empty() ? 16 : 96)) {
        std::string text = bytes(length() * 4);
        if (!session.file.empty() && next() % 2 == 0) {
            // Kept in the file: the text is the file's with its line breaks made CR LF.
            const int fd = ::open(session.file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) ==
                                                static_cast<ssize_t>(text.size());
            if (written) {
                session.fileChanged = false;
                doc.replaceAllFromFile(fd, session.file, session.fileCache);
                model.replaceAll(textcore::normalizeLineBreaks(text));
            }
            if (fd >= 0) {
                ::close(fd);
            }
            if (!written) {
                return "the file could not be written";
            }
        } else {
            model.replaceAll(text);
            doc.replaceAll(std::move(text));
        }
        caret = 0;
    } else if (op == 8 && !session.file.empty() && next() < 64) {
        // Another program changes the file under the text: a byte appended, or the whole
        // rewritten in place at the same size. What the text has not read of it can no
        // longer be read, and nothing of it may show up in the text.
        const int fd = ::open(session.file.c_str(), O_RDWR);
        if (fd >= 0) {
            struct stat st {};
            ::fstat(fd, &st);
            const std::string other(static_cast<std::size_t>(st.st_size), 'Z');
            const bool append = next() % 2 == 0;
            const ssize_t wrote = append ? ::pwrite(fd, "Z", 1, st.st_size)
                                         : ::pwrite(fd, other.data(), other.size(), 0);
            static_cast<void>(wrote);
            session.fileChanged = true;
            // Modification times are coarser than a test's steps on some file systems.
            const struct timespec later[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, 0}};
            ::futimens(fd, later);
            ::close(fd);
        }
    } else if (op == 9 && next() < 64) {
        static constexpr std::string_view kLineFeeds[] = {
            {"\n", 1}, {"\n\0", 2}, {"\0\n", 2}, {"\n\0\0\0", 4}, {"\0\0\0\n", 4}};
        const std::string_view unit = kLineFeeds[next() % std::size(kLineFeeds)];
        doc.setLineFeed(unit);
        model.setLineFeed(unit);
    } else {
        caret = offset();
    }
    // The changes reported must account for the change of length, and be counted.
    std::size_t after = before;
    for (const auto& c : changes) {
        if (c.at + c.removed > after) {
            what += " change beyond the text";
            break;
        }
        after = after - c.removed + c.inserted;
    }
    if (after != model.text().size() || doc.version() != version + changes.size()) {
        what += " changes reported";
    }
    if (session.replayed != model.text()) {
        what += " text rebuilt from the changes";
    }
    if (!what.empty()) {
        return what;
    }
    const std::string_view text = model.text();
    const std::size_t at = offset();
    if (compareAll) {
        return differences(doc, model, text.substr(at, next() % 12));
    }
    const std::vector<std::size_t> feeds = model.lineFeeds();
    const std::size_t w = model.lineFeed().size();
    std::size_t line = 0;
    while (line < feeds.size() && feeds[line] + w <= at) {
        ++line;
    }
    if (!doc.equals(text) || doc.lineOf(at) != line ||
        doc.lineStart(line) != (line == 0 ? 0 : feeds[line - 1] + w)) {
        return "bytes or lines at " + std::to_string(at);
    }
    return {};
}

// randomStepOnce, where a text kept in a file that changed under it may refuse to be read
// (and an undo or redo may stop half done): then both documents start again from the
// model's text, in memory. The refusal is a fault while the file has not changed.
template <typename Next>
std::string randomStep(DocumentSession& session, Next&& next, bool compareAll = true) {
    try {
        return randomStepOnce(session, next, compareAll);
    } catch (const textcore::FileChangedError&) {
        if (!session.fileChanged) {
            return "a read refused while the file was unchanged";
        }
    }
    const std::string text = session.model.text();
    session.model.replaceAll(text);
    session.doc.replaceAll(text);
    session.replayed = text;
    session.caret = 0;
    return {};
}
