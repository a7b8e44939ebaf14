// The multi-line text box. It holds the editor text as bytes (UTF-8, invalid sequences kept
// as they are, CR LF breaks), counts positions in bytes and keeps its interface narrow so
// that the engine under it can be exchanged.
#pragma once

#include <Qsci/qsciscintillabase.h>

#include <cstddef>
#include <string>

#include "TFont.h"
#include "editortext.h"

enum TScrollStyle { ssNone, ssVertical };

class TMemo : public QsciScintillaBase, public textcore::EditorText {
    Q_OBJECT

  public:
    // The largest text the box takes. The engine keeps a style byte beside each text byte
    // and wraps lines on the GUI thread, so beyond this an edit stops feeling immediate.
    static constexpr std::size_t kCapacity = std::size_t{256} << 20;

    explicit TMemo(QWidget* parent = nullptr);

    std::string text() const override;
    std::size_t length() const override;
    std::size_t capacity() const override { return capacity_; }
    void SetCapacity(std::size_t bytes) { capacity_ = bytes; }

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

  protected:
    bool holds(std::string_view text) const override;
    void store(std::string text) override;

    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* toMimeData(const QByteArray& text, bool rectangular) const override;
    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override;

  private:
    void onModified(int position, int modificationType, const char* text, int length);
    void markStrikeOut(std::size_t from, std::size_t length);
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const {
        return SendScintilla(message, wParam, lParam);
    }

    std::size_t capacity_ = kCapacity;
    TFont font_;
    bool wordWrap_ = true;
    bool storing_ = false;
};
