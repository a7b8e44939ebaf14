#include "TMemo.h"

#include <unistd.h>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenu>
#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>

#include "TApplication.h"
#include "largebuffer.h"

namespace {

std::size_t physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return std::size_t{2} << 30;  // unknown: what a box held before it counted memory
    }
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
}

}  // namespace

const std::size_t TMemo::kCapacity = physicalMemory();

TMemo::TMemo(QWidget* parent) : TMemo(defaultMemoEngineKind(), parent) {}

TMemo::TMemo(MemoEngineKind kind, QWidget* parent)
    : TMemo([kind](QWidget* box) { return makeMemoEngine(kind, box); }, parent) {}

TMemo::TMemo(const EngineMaker& make, QWidget* parent)
    : QWidget(parent), make_(make), engine_(make(this)) {
    QWidget* view = engine_->widget();
    view->setGeometry(rect());
    setFocusProxy(view);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &TMemo::showContextMenu);
    engine_->setCapacity(capacity_);
    engine_->setWordWrap(wordWrap_);
    engine_->setFont(font_);
    if (textcore::Document* document = engine_->document()) {
        document->addListener([this](const textcore::DocumentChange& change) {
            if (!storing_ && onEdit_) {
                onEdit_(change);
            }
        });
    }
}

// The engine's widget is a child of the box: it goes before Qt deletes the children.
TMemo::~TMemo() = default;

QSize TMemo::sizeHint() const {
    return engine_->widget()->sizeHint();
}

void TMemo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    engine_->widget()->setGeometry(rect());
    if (preview_) {
        preview_->widget()->setGeometry(rect());
    }
}

void TMemo::showPreview(std::string_view beginning, const textcore::CodePage& codePage) {
    endPreview();
    preview_ = make_(this);
    preview_->setCapacity(capacity_);
    preview_->setFont(font_);
    preview_->setWordWrap(wordWrap_);
    preview_->setVerticalScrollBar(verticalScrollBar_);
    preview_->setReadOnly(true);
    preview_->setCodePage(codePage);
    preview_->store(std::string(beginning));
    QWidget* view = preview_->widget();
    view->setGeometry(rect());
    view->setFocusPolicy(Qt::NoFocus);
    view->show();
    view->raise();
    // The load goes on right after this, without an event loop in between: the picture
    // goes to the screen now, and the pointer says the program is busy.
    view->repaint();
    // A scroll area's repaint paints its frame; the text is its viewport's, a widget of its
    // own that would otherwise wait for the event loop, that is, for the end of the load.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(view)) {
        area->viewport()->repaint();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TMemo::endPreview() {
    if (preview_) {
        preview_.reset();
        QApplication::restoreOverrideCursor();
    }
}

std::string TMemo::text() const {
    return engine_->text();
}

std::size_t TMemo::length() const {
    return engine_->length();
}

void TMemo::SetCapacity(std::size_t bytes) {
    capacity_ = bytes;
    engine_->setCapacity(bytes);
}

void TMemo::forEachPiece(std::size_t from, std::size_t to,
                         const std::function<bool(std::string_view)>& piece) const {
    engine_->forEachPiece(from, to, piece);
}

bool TMemo::holds(std::string_view text) const {
    return engine_->holds(text);
}

void TMemo::store(std::string text) {
    storeIn(std::move(text), engine_->codePage());
}

void TMemo::storeIn(std::string text, const textcore::CodePage& codePage) {
    {
        const QScopedValueRollback storing(storing_, true);
        engine_->storeIn(std::move(text), codePage);
    }
    if (onReplaced_) {
        onReplaced_();
    }
}

bool TMemo::Modified() const {
    const textcore::Document* document = engine_->document();
    return document != nullptr && document->isModified();
}

void TMemo::SetModified(bool modified) {
    if (textcore::Document* document = engine_->document()) {
        if (modified) {
            document->markModified();
        } else {
            document->markClean();
        }
    }
}

void TMemo::setCodePage(const textcore::CodePage& codePage) {
    engine_->setCodePage(codePage);
}

// A second after a large text went, unless another took its place meanwhile: a user going
// from one large file to the next keeps the memory, one who stays with a small text gets it
// back. (The view's own memory of the old text goes as the events after the load run.)
void TMemo::largeTextGone() {
    QTimer::singleShot(std::chrono::seconds(1), this, [this] {
        if (length() < textcore::kLargeText) {
            textcore::giveBackFreedMemory();
        }
    });
}

std::size_t TMemo::SelStart() const {
    return engine_->selStart();
}

std::size_t TMemo::SelLength() const {
    return engine_->selLength();
}

void TMemo::SetSelStart(std::size_t start) {
    const std::size_t at = std::min(start, length());
    engine_->setSelection(at, at);
}

void TMemo::SetSelLength(std::size_t selLength) {
    const std::size_t start = SelStart();
    // Never start + selLength: a length near the largest size_t would wrap around.
    engine_->setSelection(start, start + std::min(selLength, length() - start));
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
    engine_->setFont(font);
}

void TMemo::SetReadOnly(bool readOnly) {
    engine_->setReadOnly(readOnly);
}

bool TMemo::ReadOnly() const {
    return engine_->readOnly();
}

void TMemo::SetWordWrap(bool wrap) {
    wordWrap_ = wrap;
    engine_->setWordWrap(wrap);
}

void TMemo::SetScrollBars(TScrollStyle style) {
    verticalScrollBar_ = style == ssVertical;
    engine_->setVerticalScrollBar(verticalScrollBar_);
}

void TMemo::showContextMenu(const QPoint& position) {
    MemoEngine& engine = *engine_;
    const bool writable = !engine.readOnly();
    const bool selected = engine.selLength() > 0;
    QMenu menu(this);
    auto add = [&](const char* caption, void (MemoEngine::*command)(), bool enabled) {
        QAction* action = menu.addAction(QString::fromUtf8(caption));
        action->setEnabled(enabled);
        // A paste or cut can fail (memory); the error goes to the error box, never through Qt.
        connect(action, &QAction::triggered, this,
                [&engine, command] { Guarded([&] { (engine.*command)(); }); });
    };
    add("Отменить", &MemoEngine::undo, writable && engine.canUndo());
    add("Повторить", &MemoEngine::redo, writable && engine.canRedo());
    menu.addSeparator();
    add("Вырезать", &MemoEngine::cut, writable && selected);
    add("Копировать", &MemoEngine::copy, selected);
    add("Вставить", &MemoEngine::paste, writable && engine.canPaste());
    add("Удалить", &MemoEngine::clear, writable && selected);
    menu.addSeparator();
    add("Выделить все", &MemoEngine::selectAll, length() > 0);
    menu.exec(engine.widget()->mapToGlobal(position));
}
