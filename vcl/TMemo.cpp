#include "TMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <cstring>

namespace {

// The clipboard carries text as Unicode, which has no room for bytes that are not UTF-8;
// beside it goes the exact bytes, which a paste into any box of this program takes instead.
const QString kBytesMimeType = QStringLiteral("application/x-felm-bytes");

// The one indicator the box uses: strikeout, which the engine's styles cannot draw.
constexpr int kStrikeIndicator = QsciScintillaBase::INDIC_CONTAINER;

long bgr(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Key bindings of a programmer's editor that a plain text box does not have and that would
// surprise its users by deleting or rewriting lines.
constexpr int kForeignKeys[][2] = {
    {'D', QsciScintillaBase::SCMOD_CTRL},
    {'L', QsciScintillaBase::SCMOD_CTRL},
    {'L', QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT},
    {'T', QsciScintillaBase::SCMOD_CTRL},
    {'U', QsciScintillaBase::SCMOD_CTRL},
    {'U', QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT},
    {QsciScintillaBase::SCK_TAB, 0},
    {QsciScintillaBase::SCK_TAB, QsciScintillaBase::SCMOD_SHIFT},
};

}  // namespace

TMemo::TMemo(QWidget* parent) : QsciScintillaBase(parent) {
    send(SCI_SETCODEPAGE, SC_CP_UTF8);
    send(SCI_SETEOLMODE, SC_EOL_CRLF);
    send(SCI_SETPASTECONVERTENDINGS, 1);
    for (int margin = 0; margin < 5; ++margin) {
        send(SCI_SETMARGINWIDTHN, static_cast<unsigned long>(margin), 0);
    }
    send(SCI_SETMARGINLEFT, 0, 2);
    send(SCI_SETMARGINRIGHT, 0, 2);
    send(SCI_SETHSCROLLBAR, 0);
    send(SCI_SETCARETLINEVISIBLE, 0);
    send(SCI_SETWRAPMODE, SC_WRAP_WORD);
    for (const auto& key : kForeignKeys) {
        send(SCI_CLEARCMDKEY, static_cast<unsigned long>(key[0] | (key[1] << 16)));
    }
    send(SCI_INDICSETSTYLE, kStrikeIndicator, INDIC_STRIKE);
    send(SCI_INDICSETUNDER, kStrikeIndicator, 0);
    send(SCI_SETMODEVENTMASK, SC_MOD_INSERTTEXT | SC_MOD_INSERTCHECK);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char* text, int length, int, int, int, int, int,
                   int) { onModified(position, type, text, length); });
    SetFont(font_);
    send(SCI_HIDESELECTION, 1);
    send(SCI_EMPTYUNDOBUFFER);
}

std::string TMemo::text() const {
    const auto* bytes = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return std::string(bytes, length());
}

std::size_t TMemo::length() const {
    return static_cast<std::size_t>(send(SCI_GETLENGTH));
}

bool TMemo::holds(std::string_view text) const {
    if (text.size() != length()) {
        return false;
    }
    const auto* bytes = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return text.empty() || std::memcmp(bytes, text.data(), text.size()) == 0;
}

void TMemo::store(std::string text) {
    storing_ = true;
    const bool readOnly = ReadOnly();
    send(SCI_SETREADONLY, 0);
    // Wrapping a large text line by line as it arrives costs minutes; wrapping it once
    // afterwards, from the top, costs well under a second.
    send(SCI_SETWRAPMODE, SC_WRAP_NONE);
    // A replaced text starts a new history: undo must not bring back the previous file.
    send(SCI_SETUNDOCOLLECTION, 0);
    send(SCI_CLEARALL);
    send(SCI_APPENDTEXT, static_cast<unsigned long>(text.size()),
         reinterpret_cast<long>(text.data()));
    send(SCI_EMPTYUNDOBUFFER);
    send(SCI_SETUNDOCOLLECTION, 1);
    send(SCI_SETWRAPMODE, wordWrap_ ? SC_WRAP_WORD : SC_WRAP_NONE);
    send(SCI_SETREADONLY, readOnly ? 1 : 0);
    storing_ = false;
    markStrikeOut(0, text.size());
}

void TMemo::onModified(int position, int type, const char* text, int length) {
    (void)text;
    if ((type & SC_MOD_INSERTCHECK) != 0 && !storing_ &&
        this->length() + static_cast<std::size_t>(length) > capacity_) {
        // Typing or pasting into a full box inserts nothing, as a full edit control does.
        SendScintilla(SCI_CHANGEINSERTION, 0UL, "");
        QApplication::beep();
        return;
    }
    if ((type & SC_MOD_INSERTTEXT) != 0 && !storing_) {
        markStrikeOut(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
    }
}

void TMemo::markStrikeOut(std::size_t from, std::size_t length) {
    send(SCI_SETINDICATORCURRENT, kStrikeIndicator);
    if (font_.Style.strikeOut) {
        send(SCI_INDICATORFILLRANGE, from, static_cast<long>(length));
    } else {
        send(SCI_INDICATORCLEARRANGE, from, static_cast<long>(length));
    }
}

std::size_t TMemo::SelStart() const {
    return static_cast<std::size_t>(send(SCI_GETSELECTIONSTART));
}

std::size_t TMemo::SelLength() const {
    return static_cast<std::size_t>(send(SCI_GETSELECTIONEND) - send(SCI_GETSELECTIONSTART));
}

void TMemo::SetSelStart(std::size_t start) {
    const long at = static_cast<long>(std::min(start, length()));
    send(SCI_SETSEL, static_cast<unsigned long>(at), at);
}

void TMemo::SetSelLength(std::size_t selLength) {
    const std::size_t start = SelStart();
    const long end = static_cast<long>(std::min(start + selLength, length()));
    // SETSEL puts the caret at the end and scrolls it into view.
    send(SCI_SETSEL, start, end);
}

void TMemo::SetFocus() {
    QWidget* form = window();
    if (form->isMinimized()) {
        form->showNormal();
    }
    form->raise();
    form->activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void TMemo::SetFont(const TFont& font) {
    font_ = font;
    SendScintilla(SCI_STYLESETFONT, static_cast<unsigned long>(STYLE_DEFAULT), font.Name.c_str());
    // The engine takes points; the height is pixels at the design resolution.
    send(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT,
         std::lround(font.PointSize() * static_cast<int>(SC_FONT_SIZE_MULTIPLIER)));
    send(SCI_STYLESETBOLD, STYLE_DEFAULT, font.Style.bold ? 1 : 0);
    send(SCI_STYLESETITALIC, STYLE_DEFAULT, font.Style.italic ? 1 : 0);
    send(SCI_STYLESETUNDERLINE, STYLE_DEFAULT, font.Style.underline ? 1 : 0);
    send(SCI_STYLESETFORE, STYLE_DEFAULT, bgr(font.qColor()));
    send(SCI_STYLESETBACK, STYLE_DEFAULT, bgr(palette().color(QPalette::Base)));
    send(SCI_STYLECLEARALL);
    send(SCI_INDICSETFORE, kStrikeIndicator, bgr(font.qColor()));
    markStrikeOut(0, length());
}

void TMemo::SetReadOnly(bool readOnly) {
    send(SCI_SETREADONLY, readOnly ? 1 : 0);
}

bool TMemo::ReadOnly() const {
    return send(SCI_GETREADONLY) != 0;
}

void TMemo::SetWordWrap(bool wrap) {
    wordWrap_ = wrap;
    send(SCI_SETWRAPMODE, wrap ? SC_WRAP_WORD : SC_WRAP_NONE);
    send(SCI_SETHSCROLLBAR, wrap ? 0 : 1);
}

void TMemo::SetScrollBars(TScrollStyle style) {
    send(SCI_SETVSCROLLBAR, style == ssVertical);
}

void TMemo::focusInEvent(QFocusEvent* event) {
    send(SCI_HIDESELECTION, 0);
    QsciScintillaBase::focusInEvent(event);
}

void TMemo::focusOutEvent(QFocusEvent* event) {
    QsciScintillaBase::focusOutEvent(event);
    // A right-click menu takes the focus for a moment; the selection it acts on stays shown.
    if (event->reason() != Qt::PopupFocusReason) {
        send(SCI_HIDESELECTION, 1);
    }
}

bool TMemo::focusNextPrevChild(bool next) {
    // Tab moves the focus on, as in every other control of a dialog-like window.
    return QWidget::focusNextPrevChild(next);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    // With the engine's Tab command gone it would insert the tab as typed text.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        (event->modifiers() & Qt::ControlModifier) == 0) {
        event->ignore();
        return;
    }
    QsciScintillaBase::keyPressEvent(event);
}

QMimeData* TMemo::toMimeData(const QByteArray& text, bool rectangular) const {
    QMimeData* data = QsciScintillaBase::toMimeData(text, rectangular);
    data->setData(kBytesMimeType, text);
    return data;
}

QByteArray TMemo::fromMimeData(const QMimeData* source, bool& rectangular) const {
    QByteArray text = QsciScintillaBase::fromMimeData(source, rectangular);
    if (source->hasFormat(kBytesMimeType)) {
        text = source->data(kBytesMimeType);
    }
    return text;
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    const bool writable = !ReadOnly();
    const bool selected = send(SCI_GETSELECTIONEMPTY) == 0;
    QMenu menu(this);
    auto add = [&](const char* caption, unsigned int message, bool enabled) {
        QAction* action = menu.addAction(QString::fromUtf8(caption));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, message] { send(message); });
    };
    add("Отменить", SCI_UNDO, writable && send(SCI_CANUNDO) != 0);
    add("Повторить", SCI_REDO, writable && send(SCI_CANREDO) != 0);
    menu.addSeparator();
    add("Вырезать", SCI_CUT, writable && selected);
    add("Копировать", SCI_COPY, selected);
    add("Вставить", SCI_PASTE, writable && send(SCI_CANPASTE) != 0);
    add("Удалить", SCI_CLEAR, writable && selected);
    menu.addSeparator();
    add("Выделить все", SCI_SELECTALL, length() > 0);
    menu.exec(event->globalPos());
}
