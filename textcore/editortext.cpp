#include "editortext.h"

#include <algorithm>

#include "errors.h"
#include "largebuffer.h"
#include "linebreaks.h"

namespace textcore {

void checkCapacity(const EditorText& editor, std::size_t length) {
    if (length > editor.capacity()) {
        throw InvalidOperation("Text exceeds memo capacity");
    }
}

void EditorText::replaceText(std::string_view source) {
    take(normalizeLineBreaks(source), systemCodePage(), systemCodePage());
}

void EditorText::replaceText(std::string&& source) {
    replaceText(std::move(source), systemCodePage());
}

void EditorText::replaceText(std::string&& source, const CodePage& codePage) {
    replaceText(std::move(source), codePage, codePage);
}

void EditorText::replaceText(std::string&& source, const CodePage& codePage,
                             const CodePage& given) {
    std::string text = std::move(source);
    normalizeLineBreaksInPlace(text, codePage);
    take(std::move(text), codePage, given);
}

void EditorText::take(std::string normalized, const CodePage& codePage, const CodePage& given) {
    // The same bytes read in another code page keep the selection and the scroll position.
    if (!holds(normalized)) {
        checkCapacity(*this, normalized.size());
        // Only a large text replaced by a much smaller one leaves memory nobody may use
        // soon; a large text that follows one uses it (given back, the next load would pay
        // for fresh pages as the first one did).
        const std::size_t old = length();
        const bool shrinks = old >= kLargeText && normalized.size() < old / 2;
        storeIn(std::move(normalized), codePage);
        if (shrinks) {
            largeTextGone();
        }
    }
    given_ = &given;
    setCodePage(codePage);
}

void EditorText::largeTextGone() {
    giveBackFreedMemory();
}

void EditorText::forEachPiece(std::size_t from, std::size_t to,
                              const std::function<bool(std::string_view)>& piece) const {
    if (from < to) {
        const std::string whole = text();
        piece(std::string_view(whole).substr(from, to - from));
    }
}

bool EditorText::holds(std::string_view text) const {
    if (length() != text.size()) {
        return false;
    }
    bool same = true;
    forEachPiece(0, text.size(), [&](std::string_view piece) {
        same = text.substr(0, piece.size()) == piece;
        text.remove_prefix(std::min(piece.size(), text.size()));
        return same;
    });
    return same && text.empty();
}

}  // namespace textcore
