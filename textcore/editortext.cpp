#include "editortext.h"

#include "errors.h"
#include "linebreaks.h"

namespace textcore {

void checkCapacity(const EditorText& editor, std::size_t length) {
    if (length > editor.capacity()) {
        throw InvalidOperation("Text exceeds memo capacity");
    }
}

void EditorText::replaceText(std::string_view source) {
    std::string normalized = normalizeLineBreaks(source);
    if (holds(normalized)) {
        return;
    }
    checkCapacity(*this, normalized.size());
    store(std::move(normalized));
}

void EditorText::forEachPiece(const std::function<bool(std::string_view)>& piece) const {
    const std::string whole = text();
    if (!whole.empty()) {
        piece(whole);
    }
}

bool EditorText::holds(std::string_view text) const {
    return length() == text.size() && this->text() == text;
}

}  // namespace textcore
