// Changing the text: typing, deleting, undo, the clipboard and drag and drop. Every change
// goes through replaceSelection or the document's undo, and the view's state (caret,
// selection) changes only after the document took the edit, so a failed edit leaves
// everything as it was.
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <optional>

#include "linebreaks.h"
#include "mimebytes.h"
#include "textview.h"

namespace textview {

using Undo = textcore::Document::Undo;

namespace {

// A pause this long ends a group of typing: one Ctrl+Z takes back what was typed in one go.
constexpr qint64 kTypingPauseMs = 1000;

// Bytes [from, to) copied once, straight into the buffer the clipboard keeps.
QByteArray bytesIn(const textcore::Document& document, std::size_t from, std::size_t to) {
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(to - from));
    document.forEachPiece(from, to, [&](std::string_view piece) {
        bytes.append(piece.data(), static_cast<qsizetype>(piece.size()));
        return true;
    });
    return bytes;
}

}  // namespace

void TextView::keyPressEvent(QKeyEvent* event) {
    guarded([&] { handleKey(event); });
}

void TextView::handleKey(QKeyEvent* event) {
    // Tab moves the focus on (Qt tries that before this handler); it never becomes text.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        !(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    // Typing is by far the most frequent key, and asking whether it is bound to a move or a
    // command means building every binding of every standard key, many times over.
    if (!plainTyping(event) && (navigate(event) || edit(event))) {
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier) &&
                         !(event->modifiers() & Qt::AltModifier);  // AltGr types
    if (!typed.isEmpty() && !command && typed.front().category() != QChar::Other_Control) {
        if (!readOnly_) {
            replaceSelectionWithUnicode(typed, Undo::Typing);
        }
        event->accept();
        return;
    }
    event->ignore();
}

bool TextView::plainTyping(const QKeyEvent* event) {
    return !event->text().isEmpty() && event->text().front().isPrint() &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// Editing keys; true when the key was one of them (even if the box is read-only).
bool TextView::edit(QKeyEvent* event) {
    using K = QKeySequence;
    if (event->matches(K::Copy)) {
        copy();
    } else if (event->matches(K::Cut)) {
        cut();
    } else if (event->matches(K::Paste)) {
        paste();
    } else if (event->matches(K::SelectAll)) {
        selectAll();
    } else if (event->matches(K::Undo)) {
        undo();
    } else if (event->matches(K::Redo) ||
               (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier)) {
        redo();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A line break is an undo step of its own: it ends the typing before it.
        if (!readOnly_) {
            replaceSelection(decoder_.codePage().lineBreak(), Undo::Step);
        }
    } else if (event->matches(K::DeleteStartOfWord) || event->matches(K::DeleteEndOfWord) ||
               event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        if (readOnly_) {
            return true;
        }
        // A selection or a word deleted is an undo step of its own; Backspace and Delete
        // over single characters run together as typing does (the reference's grouping).
        const bool word = event->modifiers() & Qt::ControlModifier;
        Undo undo = word ? Undo::Step : Undo::Typing;
        if (anchor_ == caret_) {
            const bool back = event->key() == Qt::Key_Backspace;
            const std::size_t other =
                back ? (word ? previousWord(caret_) : previousCodePoint(caret_))
                     : (word ? nextWord(caret_) : nextCharacter(caret_));
            if (other == caret_) {
                desiredX_ = -1;  // the key forgets the x of Up and Down, as one that deletes
                return true;
            }
            anchor_ = other;
        } else {
            undo = Undo::Step;
        }
        replaceSelection({}, undo);
    } else {
        return false;
    }
    return true;
}

bool TextView::replaceSelection(std::string_view bytes, Undo undo) {
    if (readOnly_) {
        return false;
    }
    const std::size_t from = selStart();
    const std::size_t to = from + selLength();
    if (document_.length() - (to - from) + bytes.size() > capacity_) {
        // A full box takes nothing, as a full edit control does.
        QApplication::beep();
        return false;
    }
    if (from == to && bytes.empty()) {
        return false;
    }
    if (undo == Undo::Typing) {
        if (lastTyping_.isValid() && lastTyping_.elapsed() >= kTypingPauseMs) {
            document_.closeUndoStep();
        }
        lastTyping_.start();
    }
    keepPrimarySelection();
    document_.replace(from, to, bytes, undo);
    // The inserted bytes may have joined a neighbour into one character.
    anchor_ = caret_ = boundaryAt(from + bytes.size());
    caretAtRowEnd_ = false;
    desiredX_ = -1;
    ensureCaretVisible();
    resetBlink();
    updateMicroFocus();
    tellScreenReader(nullptr);
    return true;
}

bool TextView::replaceSelectionWithUnicode(const QString& text, Undo undo) {
    const QByteArray utf8 = text.toUtf8();
    std::optional<std::string> bytes = textcore::encodeUtf8(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
        decoder_.codePage());
    if (!bytes) {
        // Nothing is silently replaced: a character the code page lacks is refused.
        QApplication::beep();
        return false;
    }
    // A line break typed or committed by an input method is CR LF, as a pasted one is.
    textcore::normalizeLineBreaksInPlace(*bytes, decoder_.codePage());
    return replaceSelection(*bytes, undo);
}

void TextView::undo() {
    if (!canUndo()) {
        ensureCaretVisible();
        return;
    }
    keepPrimarySelection();
    desiredX_ = -1;
    moveCaret(document_.undo().to, false);
}

void TextView::redo() {
    if (!canRedo()) {
        ensureCaretVisible();
        return;
    }
    keepPrimarySelection();
    desiredX_ = -1;
    moveCaret(document_.redo().to, false);
}

QMimeData* TextView::selectionMime() const {
    return new BytesMimeData(bytesIn(document_, selStart(), selStart() + selLength()), decoder_);
}

void TextView::copy() {
    if (selLength() > 0) {
        QGuiApplication::clipboard()->setMimeData(selectionMime(), QClipboard::Clipboard);
    }
}

void TextView::cut() {
    if (readOnly_ || selLength() == 0) {
        return;
    }
    copy();
    replaceSelection({}, Undo::Step);
}

bool TextView::canPaste() const {
    return !readOnly_ && offersText(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

void TextView::paste() {
    if (!readOnly_) {
        insertFromMime(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
    }
}

void TextView::insertFromMime(const QMimeData* mime) {
    if (!offersText(mime)) {
        return;
    }
    const std::optional<std::string> bytes = bytesOf(mime, decoder_.codePage());
    if (!bytes) {
        QApplication::beep();
        return;
    }
    if (!bytes->empty()) {
        document_.closeUndoStep();
        replaceSelection(*bytes, Undo::Step);
    }
}

void TextView::clear() {
    if (selLength() > 0) {
        replaceSelection({}, Undo::Step);
    }
}

// Selects and leaves the view where it is.
void TextView::selectAll() {
    anchor_ = 0;
    desiredX_ = -1;
    moveCaret(document_.length(), true, false, false);
}

// X11's primary selection follows what is selected. It is offered lazily: the bytes are
// copied when another program asks for them, and only while the text is still the one
// that was selected.
void TextView::offerPrimarySelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || selLength() == 0 || mouseSelecting_) {
        return;
    }
    const QPointer<TextView> self(this);
    const std::size_t from = selStart();
    const std::size_t to = from + selLength();
    const std::uint64_t version = document_.version();
    auto* offer = new BytesMimeData(
        [self, from, to, version] {
            return self && self->document_.version() == version ? bytesIn(self->document_, from, to)
                                                                : QByteArray();
        },
        decoder_);
    primarySelection_ = offer;
    clipboard->setMimeData(offer, QClipboard::Selection);
}

// The primary selection keeps the text last selected until something else is selected, as
// in every X11 program: before the text changes, the bytes still offered are taken.
void TextView::keepPrimarySelection() {
    if (primarySelection_) {
        primarySelection_->takeBytes();
        primarySelection_ = nullptr;
    }
}

void TextView::startDrag() {
    auto* drag = new QDrag(this);
    drag->setMimeData(selectionMime());
    droppedInside_ = false;
    const std::size_t from = selStart();
    const std::size_t to = from + selLength();
    const Qt::DropAction action =
        drag->exec(readOnly_ ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // Moved to another program: the text leaves this box.
    if (action == Qt::MoveAction && !droppedInside_ && !readOnly_ && selStart() == from &&
        selStart() + selLength() == to) {
        replaceSelection({}, Undo::Step);
    }
}

void TextView::dragEnterEvent(QDragEnterEvent* event) {
    if (!readOnly_ && offersText(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TextView::dragMoveEvent(QDragMoveEvent* event) {
    if (readOnly_ || !offersText(event->mimeData())) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    dropCaret_ = offsetAt(point);
    // Text dragged to the top or bottom row scrolls the box on.
    const int edge = point.y() - (viewport()->height() - rowHeight_);
    autoScroll(point, point.y() < rowHeight_ ? point.y() - rowHeight_ : std::max(0, edge));
    if (event->source() == this) {
        event->setDropAction(event->modifiers() & Qt::ControlModifier ? Qt::CopyAction
                                                                      : Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
    repaintChanged();
}

void TextView::dragLeaveEvent(QDragLeaveEvent*) {
    autoScroll_.stop();
    dropCaret_ = static_cast<std::size_t>(-1);
    repaintChanged();
}

void TextView::dropEvent(QDropEvent* event) {
    guarded([&] {
        autoScroll_.stop();
        dropCaret_ = static_cast<std::size_t>(-1);
        repaintChanged();
        if (readOnly_ || !offersText(event->mimeData())) {
            event->ignore();
            return;
        }
        const std::optional<std::string> encoded = bytesOf(event->mimeData(), decoder_.codePage());
        if (!encoded) {
            QApplication::beep();
            event->ignore();
            return;
        }
        const std::string& bytes = *encoded;
        std::size_t at = offsetAt(event->position().toPoint());
        const std::size_t from = selStart();
        const std::size_t to = from + selLength();
        const bool inside = event->source() == this;
        const bool move = inside && event->dropAction() == Qt::MoveAction;
        if (inside && at >= from && at <= to) {
            event->acceptProposedAction();
            droppedInside_ = true;
            return;  // dropped onto itself: nothing moves
        }
        if (document_.length() - (move ? to - from : 0) + bytes.size() > capacity_) {
            QApplication::beep();
            event->ignore();
            return;
        }
        document_.closeUndoStep();
        if (move) {
            keepPrimarySelection();
            document_.erase(from, to);
            if (at > to) {
                at -= to - from;
            }
        }
        anchor_ = caret_ = at;
        // A move is one undo step that puts the text back in both places.
        if (replaceSelection(bytes, move ? Undo::Joined : Undo::Step)) {
            anchor_ = at;  // the dropped text stays selected
            caret_ = at + bytes.size();
            repaintChanged();
            tellScreenReader(nullptr);
        }
        droppedInside_ = inside;
        event->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    });
}

}  // namespace textview
