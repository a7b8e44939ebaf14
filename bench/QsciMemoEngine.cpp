#include "QsciMemoEngine.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <cmath>
#include <cstring>

#include "search.h"

namespace {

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

QsciMemoEngine::QsciMemoEngine(QWidget* parent) : QsciScintillaBase(parent) {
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
            [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
                onModified(position, type, length);
            });
    send(SCI_HIDESELECTION, 1);
    send(SCI_EMPTYUNDOBUFFER);
}

const char* QsciMemoEngine::bytes() const {
    return static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
}

std::size_t QsciMemoEngine::length() const {
    return static_cast<std::size_t>(send(SCI_GETLENGTH));
}

std::string QsciMemoEngine::text() const {
    return std::string(bytes(), length());
}

void QsciMemoEngine::forEachPiece(std::size_t from, std::size_t to,
                                  const std::function<bool(std::string_view)>& piece) const {
    // The engine closes its gap and hands out the text as one piece, without a copy.
    if (from < to) {
        piece(std::string_view(bytes(), length()).substr(from, to - from));
    }
}

bool QsciMemoEngine::holds(std::string_view text) const {
    return text.size() == length() &&
           (text.empty() || std::memcmp(bytes(), text.data(), text.size()) == 0);
}

void QsciMemoEngine::store(std::string text) {
    storing_ = true;
    const bool wasReadOnly = readOnly();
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
    send(SCI_SETREADONLY, wasReadOnly ? 1 : 0);
    storing_ = false;
    markStrikeOut(0, text.size());
}

std::size_t QsciMemoEngine::find(std::string_view pattern) const {
    const std::size_t position = textcore::findFirst(pattern, std::string_view(bytes(), length()));
    return position == 0 ? std::string::npos : position - 1;
}

void QsciMemoEngine::onModified(int position, int type, int length) {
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

void QsciMemoEngine::markStrikeOut(std::size_t from, std::size_t length) {
    send(SCI_SETINDICATORCURRENT, kStrikeIndicator);
    if (strikeOut_) {
        send(SCI_INDICATORFILLRANGE, from, static_cast<long>(length));
    } else {
        send(SCI_INDICATORCLEARRANGE, from, static_cast<long>(length));
    }
}

std::size_t QsciMemoEngine::selStart() const {
    return static_cast<std::size_t>(send(SCI_GETSELECTIONSTART));
}

std::size_t QsciMemoEngine::selLength() const {
    return static_cast<std::size_t>(send(SCI_GETSELECTIONEND) - send(SCI_GETSELECTIONSTART));
}

void QsciMemoEngine::setSelection(std::size_t start, std::size_t end) {
    // SETSEL puts the caret at the end and scrolls it into view.
    send(SCI_SETSEL, start, static_cast<long>(end));
}

void QsciMemoEngine::setFont(const TFont& font) {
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
    strikeOut_ = font.Style.strikeOut;
    markStrikeOut(0, length());
}

void QsciMemoEngine::setReadOnly(bool readOnly) {
    send(SCI_SETREADONLY, readOnly ? 1 : 0);
}

bool QsciMemoEngine::readOnly() const {
    return send(SCI_GETREADONLY) != 0;
}

void QsciMemoEngine::setWordWrap(bool wrap) {
    wordWrap_ = wrap;
    send(SCI_SETWRAPMODE, wrap ? SC_WRAP_WORD : SC_WRAP_NONE);
    send(SCI_SETHSCROLLBAR, wrap ? 0 : 1);
}

void QsciMemoEngine::setVerticalScrollBar(bool shown) {
    send(SCI_SETVSCROLLBAR, shown ? 1 : 0);
}

bool QsciMemoEngine::canUndo() const {
    return send(SCI_CANUNDO) != 0;
}

bool QsciMemoEngine::canRedo() const {
    return send(SCI_CANREDO) != 0;
}

bool QsciMemoEngine::canPaste() const {
    return send(SCI_CANPASTE) != 0;
}

void QsciMemoEngine::undo() {
    send(SCI_UNDO);
}

void QsciMemoEngine::redo() {
    send(SCI_REDO);
}

void QsciMemoEngine::cut() {
    send(SCI_CUT);
}

void QsciMemoEngine::copy() {
    send(SCI_COPY);
}

void QsciMemoEngine::paste() {
    send(SCI_PASTE);
}

void QsciMemoEngine::clear() {
    send(SCI_CLEAR);
}

void QsciMemoEngine::selectAll() {
    send(SCI_SELECTALL);
}

std::size_t QsciMemoEngine::firstVisibleOffset() const {
    const long row = send(SCI_GETFIRSTVISIBLELINE);
    const long line = send(SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(row));
    if (send(SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(line)) == row) {
        return static_cast<std::size_t>(
            send(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)));
    }
    // A later row of a wrapped line: nothing is scrolled sideways while lines wrap, so the
    // text's left edge at the top of the view is where that row starts.
    return static_cast<std::size_t>(send(SCI_POSITIONFROMPOINT, 0, 0));
}

QRect QsciMemoEngine::rowRect(std::size_t offset) const {
    const auto at = static_cast<long>(offset);
    const long y = send(SCI_POINTYFROMPOSITION, 0, at);
    const int height = static_cast<int>(
        send(SCI_TEXTHEIGHT, static_cast<unsigned long>(send(SCI_LINEFROMPOSITION, offset))));
    const QRect row(0, static_cast<int>(y), viewport()->width(), height);
    if (!row.intersects(viewport()->rect())) {
        return {};
    }
    return row.translated(viewport()->mapTo(this, QPoint(0, 0)));
}

int QsciMemoEngine::rowsOfLine(std::size_t offset) const {
    return static_cast<int>(
        send(SCI_WRAPCOUNT, static_cast<unsigned long>(send(SCI_LINEFROMPOSITION, offset))));
}

QFont QsciMemoEngine::shownFont() const {
    QByteArray name(static_cast<int>(send(SCI_STYLEGETFONT, STYLE_DEFAULT)) + 1, '\0');
    SendScintilla(SCI_STYLEGETFONT, static_cast<unsigned long>(STYLE_DEFAULT), name.data());
    QFont font(QString::fromUtf8(name.constData()));
    font.setPointSizeF(static_cast<double>(send(SCI_STYLEGETSIZEFRACTIONAL, STYLE_DEFAULT)) /
                       static_cast<int>(SC_FONT_SIZE_MULTIPLIER));
    font.setBold(send(SCI_STYLEGETBOLD, STYLE_DEFAULT) != 0);
    font.setItalic(send(SCI_STYLEGETITALIC, STYLE_DEFAULT) != 0);
    font.setUnderline(send(SCI_STYLEGETUNDERLINE, STYLE_DEFAULT) != 0);
    font.setStrikeOut(strikeOut_);
    return font;
}

void QsciMemoEngine::focusInEvent(QFocusEvent* event) {
    send(SCI_HIDESELECTION, 0);
    QsciScintillaBase::focusInEvent(event);
}

void QsciMemoEngine::focusOutEvent(QFocusEvent* event) {
    QsciScintillaBase::focusOutEvent(event);
    // A right-click menu takes the focus for a moment; the selection it acts on stays shown.
    if (event->reason() != Qt::PopupFocusReason) {
        send(SCI_HIDESELECTION, 1);
    }
}

bool QsciMemoEngine::focusNextPrevChild(bool next) {
    // Tab moves the focus on, as in every other control of a dialog-like window.
    return QWidget::focusNextPrevChild(next);
}

bool QsciMemoEngine::viewportEvent(QEvent* event) {
    // A right click lands on the viewport; the box's menu wants it in this widget's
    // coordinates, as for the menu key.
    if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::CustomContextMenu) {
        const auto* click = static_cast<QContextMenuEvent*>(event);
        emit customContextMenuRequested(viewport()->mapTo(this, click->pos()));
        return true;
    }
    return QsciScintillaBase::viewportEvent(event);
}

void QsciMemoEngine::keyPressEvent(QKeyEvent* event) {
    // With the engine's Tab command gone it would insert the tab as typed text.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        (event->modifiers() & Qt::ControlModifier) == 0) {
        event->ignore();
        return;
    }
    QsciScintillaBase::keyPressEvent(event);
}

QMimeData* QsciMemoEngine::toMimeData(const QByteArray& text, bool rectangular) const {
    QMimeData* data = QsciScintillaBase::toMimeData(text, rectangular);
    data->setData(QString::fromLatin1(kMemoBytesMimeType), text);
    return data;
}

QByteArray QsciMemoEngine::fromMimeData(const QMimeData* source, bool& rectangular) const {
    QByteArray text = QsciScintillaBase::fromMimeData(source, rectangular);
    if (const QString bytesType = QString::fromLatin1(kMemoBytesMimeType);
        source->hasFormat(bytesType)) {
        text = source->data(bytesType);
    }
    return text;
}
