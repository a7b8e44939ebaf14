// The multi-line text box. It holds the editor text as bytes (UTF-8, invalid sequences kept
// as they are, CR LF breaks), counts positions in bytes and keeps its interface narrow: the
// engine that really holds, shows and edits the text is its own object behind MemoEngine,
// so it can be exchanged.
#pragma once

#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "MemoEngine.h"
#include "MemoEngineKind.h"
#include "TFont.h"
#include "editortext.h"

enum TScrollStyle { ssNone, ssVertical };

class TMemo : public QWidget, public textcore::EditorText {
    Q_OBJECT

  public:
    // The largest text the box takes: the machine's memory. The document keeps the loaded
    // bytes as they are, counts positions in 64 bits and the view lays out only what is on
    // screen, so nothing but memory bounds it; a text larger than the memory cannot be
    // held, and a file that size is refused before it is read.
    static const std::size_t kCapacity;

    // On the default engine (see defaultMemoEngineKind), as the windows' designs make it.
    explicit TMemo(QWidget* parent = nullptr);
    TMemo(MemoEngineKind kind, QWidget* parent);
    // On an engine made by `make`, given the box as the parent of its widget (benchmarks
    // measure engines the program does not have this way).
    using EngineMaker = std::function<std::unique_ptr<MemoEngine>(QWidget* parent)>;
    TMemo(const EngineMaker& make, QWidget* parent);
    ~TMemo() override;

    std::string text() const override;
    std::size_t length() const override;
    std::size_t capacity() const override { return capacity_; }
    void SetCapacity(std::size_t bytes);
    void forEachPiece(std::size_t from, std::size_t to,
                      const std::function<bool(std::string_view)>& piece) const override;
    const textcore::CodePage& codePage() const override { return engine_->codePage(); }

    // The selection in bytes; a CR LF counts two. Set the start first, then the length.
    std::size_t SelStart() const;
    std::size_t SelLength() const;
    void SetSelStart(std::size_t start);
    // Keeps the start, ends the selection `length` bytes later with the caret there, and
    // scrolls the caret into view.
    void SetSelLength(std::size_t length);

    // Takes the keyboard focus, activating and raising the window it sits in.
    void SetFocus();

    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);

    void SetReadOnly(bool readOnly);
    bool ReadOnly() const;
    void SetWordWrap(bool wrap);
    bool WordWrap() const { return wordWrap_; }
    void SetScrollBars(TScrollStyle style);

    // Whether the text differs from what was last loaded or saved; undo or redo back to that
    // state counts as unchanged, and a new whole text (replaceText) is unchanged.
    bool Modified() const;
    // false: the text as it is now is the saved one; true: no state of it is.
    void SetModified(bool modified);
    // Called after every edit of the text (typing, undo and redo, a paste ...), not after a
    // whole-text replacement; the new bytes are in Document() at [at, at + inserted).
    using EditListener = std::function<void(const textcore::DocumentChange& change)>;
    void SetOnEdit(EditListener listener) { onEdit_ = std::move(listener); }
    // Called after a whole-text replacement.
    void SetOnReplaced(std::function<void()> listener) { onReplaced_ = std::move(listener); }
    // The document under the engine; null on an engine without one.
    textcore::Document* Document() const { return engine_->document(); }

    // The engine under the box, for the tests and the benchmarks, which look at the screen
    // through it and drive its widget as a user would.
    MemoEngine& Engine() const { return *engine_; }

    QSize sizeHint() const override;

    void showPreview(std::string_view beginning, const textcore::CodePage& codePage) override;
    void endPreview() override;

  protected:
    bool holds(std::string_view text) const override;
    void store(std::string text) override;
    void storeIn(std::string text, const textcore::CodePage& codePage) override;
    void setCodePage(const textcore::CodePage& codePage) override;
    void largeTextGone() override;

    void resizeEvent(QResizeEvent* event) override;

  private:
    void showContextMenu(const QPoint& position);

    EngineMaker make_;
    std::unique_ptr<MemoEngine> engine_;
    // A second engine over the first while a load shows the beginning of its text.
    std::unique_ptr<MemoEngine> preview_;
    bool verticalScrollBar_ = false;
    std::size_t capacity_ = kCapacity;
    TFont font_;
    bool wordWrap_ = true;
    bool storing_ = false;
    EditListener onEdit_;
    std::function<void()> onReplaced_;
};
