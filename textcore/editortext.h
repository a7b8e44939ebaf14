// What the program requires of the text box that holds the editor text. The rules of
// replacing the whole text live here once; a text box only stores and hands out bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "codepage.h"

namespace textcore {

class EditorText {
  public:
    virtual ~EditorText() = default;

    // The whole editor text, exactly as held: bytes of the code page, CR LF line breaks.
    virtual std::string text() const = 0;
    virtual std::size_t length() const = 0;
    // The largest text, in bytes, the box takes.
    virtual std::size_t capacity() const = 0;
    // Hands the bytes [from, to) of the text (to <= length()) out in consecutive pieces, in
    // order, so that saving or searching a large text needs no copy of it; `piece` returns
    // false to stop early. A piece is valid only while `piece` runs: a long task reads its
    // text range by range, and between them the text may be read in other places.
    virtual void forEachPiece(std::size_t from, std::size_t to,
                              const std::function<bool(std::string_view)>& piece) const;
    // 1-based position of the first occurrence of `pattern` in the text that starts a code
    // unit, 0 when there is none (an empty pattern is never found), searched in the box's own
    // storage, without a copy of the text.
    std::size_t findFirst(std::string_view pattern) const;

    // Replaces the whole text with the line-break-normalised source. When that equals the
    // current text nothing changes, so the selection and the scroll position stay; a text
    // beyond the capacity raises InvalidOperation and the old text stays. Given its own
    // string, the box keeps that very buffer when it needs no normalising: a loaded file
    // is never copied.
    void replaceText(std::string_view source);
    void replaceText(std::string&& source);
    void replaceText(const char* source) { replaceText(std::string_view(source)); }
    // The same for a text whose bytes are in `codePage` (a loaded file): the box shows them
    // through it and encodes what is typed into it. Any other replacement is UTF-8.
    void replaceText(std::string&& source, const CodePage& codePage);
    // The same, read in `codePage` although a load would choose `given` (which
    // givenCodePage then names): the user chose the code page for the file's own bytes.
    void replaceText(std::string&& source, const CodePage& codePage, const CodePage& given);

    // The code page the text's bytes are read in.
    virtual const CodePage& codePage() const { return systemCodePage(); }
    // The code page the last replacement gave the text: the one a load chose, UTF-8 for any
    // other. The user may read the same bytes in another one (readIn) until the next
    // replacement; nothing is converted, so the undo history, the selection and the scroll
    // position stay.
    const CodePage& givenCodePage() const { return *given_; }
    void readIn(const CodePage& codePage) { setCodePage(codePage); }

    // A load that takes a while shows the beginning of the new text at once, while the rest
    // is read: a picture only, the text itself changes when the load completes. endPreview
    // takes the picture away, the load done (the new text shows itself) or failed (the old
    // one shows again). A box without a screen shows nothing.
    virtual void showPreview(std::string_view beginning, const CodePage& codePage) {
        static_cast<void>(beginning);
        static_cast<void>(codePage);
    }
    virtual void endPreview() {}

  protected:
    // Whether the box holds exactly `text`; by default compared piece by piece.
    virtual bool holds(std::string_view text) const;
    virtual void store(std::string text) = 0;
    // The same for a text read in `codePage`, which setCodePage names right after: a box
    // that lays out its text by code page need not lay it out in the old one first.
    virtual void storeIn(std::string text, const CodePage& codePage) {
        static_cast<void>(codePage);
        store(std::move(text));
    }
    // Called after every replacement (also one that left the bytes as they were). A box
    // that shows UTF-8 only keeps this default and reports UTF-8.
    virtual void setCodePage(const CodePage&) {}
    // A large text was replaced by a much smaller one: the memory it held is freed, and by
    // default given back to the system at once (giveBackFreedMemory). A box with an event
    // loop gives it back a moment later, so that a large text opened right after uses it.
    virtual void largeTextGone();

  private:
    // The rules of a replacement, given the normalised text.
    void take(std::string normalized, const CodePage& codePage, const CodePage& given);

    const CodePage* given_ = &systemCodePage();
};

// Raises the capacity error when a text of that many bytes would not fit.
void checkCapacity(const EditorText& editor, std::size_t length);

// The editor text kept in memory, for the tests and for anything without a window.
class MemoryText final : public EditorText {
  public:
    explicit MemoryText(std::size_t capacity = static_cast<std::size_t>(-1))
        : capacity_(capacity) {}

    std::string text() const override { return text_; }
    std::size_t length() const override { return text_.size(); }
    void forEachPiece(std::size_t from, std::size_t to,
                      const std::function<bool(std::string_view)>& piece) const override {
        if (from < to) {
            piece(std::string_view(text_).substr(from, to - from));
        }
    }
    std::size_t capacity() const override { return capacity_; }
    const CodePage& codePage() const override { return *codePage_; }
    // How often the text was really stored, so tests can see a replacement that was skipped.
    int stores() const { return stores_; }

  protected:
    void store(std::string text) override {
        text_ = std::move(text);
        ++stores_;
    }
    void setCodePage(const CodePage& codePage) override { codePage_ = &codePage; }

  private:
    std::string text_;
    std::size_t capacity_;
    const CodePage* codePage_ = &systemCodePage();
    int stores_ = 0;
};

}  // namespace textcore
