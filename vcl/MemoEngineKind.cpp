#include "MemoEngineKind.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "QsciMemoEngine.h"
#include "textview.h"

namespace {

// Our own view: it keeps large files and long lines instant, where QScintilla wraps the
// whole text and lays out whole lines.
constexpr MemoEngineKind kProgramDefault = MemoEngineKind::View;

MemoEngineKind kindFromEnvironment() {
    const char* name = std::getenv("FELM_MEMO_ENGINE");
    if (name == nullptr || *name == '\0') {
        return kProgramDefault;
    }
    MemoEngineKind kind{};
    if (!memoEngineKindNamed(name, kind)) {
        // A mistyped name must not quietly measure or test the wrong engine.
        std::fprintf(stderr, "FELM_MEMO_ENGINE=%s names no text box engine (qsci, view)\n", name);
        std::abort();
    }
    return kind;
}

}  // namespace

bool memoEngineKindNamed(std::string_view name, MemoEngineKind& kind) {
    if (name == "qsci") {
        kind = MemoEngineKind::QScintilla;
    } else if (name == "view") {
        kind = MemoEngineKind::View;
    } else {
        return false;
    }
    return true;
}

MemoEngineKind defaultMemoEngineKind() {
    static const MemoEngineKind kind = kindFromEnvironment();
    return kind;
}

std::unique_ptr<MemoEngine> makeMemoEngine(MemoEngineKind kind, QWidget* parent) {
    switch (kind) {
        case MemoEngineKind::QScintilla:
            return std::make_unique<QsciMemoEngine>(parent);
        case MemoEngineKind::View:
            return std::make_unique<textview::TextView>(parent);
    }
    throw std::runtime_error("This build has no such text box engine");
}
