#include "editortext.h"

#include <algorithm>

#include "errors.h"
#include "linebreaks.h"

namespace textcore {

void checkCapacity(const EditorText& editor, std::size_t length) {
    if (length > editor.capacity()) {
        throw InvalidOperation("Text exceeds memo capacity");
    }
}

void EditorText::replaceText(std::string_view source) {
    take(normalizeLineBreaks(source), systemCodePage());
}

void EditorText::replaceText(std::string&& source) {
    replaceText(std::move(source), systemCodePage());
}

void EditorText::replaceText(std::string&& source, const CodePage& codePage) {
    std::string text = std::move(source);
    normalizeLineBreaksInPlace(text, codePage);
    take(std::move(text), codePage);
}

void EditorText::take(std::string normalized, const CodePage& codePage) {
    // The same bytes read in another code page keep the selection and the scroll position.
    if (!holds(normalized)) {
        checkCapacity(*this, normalized.size());
        storeIn(std::move(normalized), codePage);
    }
    given_ = &codePage;
    setCodePage(codePage);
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
