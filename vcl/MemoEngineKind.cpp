#include "MemoEngineKind.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "textview.h"

namespace {

// Our own view: it keeps large files and long lines instant (QScintilla, which the program
// ran on before, wrapped the whole text and laid out whole lines; the benchmarks keep it as
// a baseline).
constexpr MemoEngineKind kProgramDefault = MemoEngineKind::View;

MemoEngineKind kindFromEnvironment() {
    const char* name = std::getenv("FELM_MEMO_ENGINE");
    if (name == nullptr || *name == '\0') {
        return kProgramDefault;
    }
    MemoEngineKind kind{};
    if (!memoEngineKindNamed(name, kind)) {
        // A mistyped name must not quietly measure or test the wrong engine.
        std::fprintf(stderr, "FELM_MEMO_ENGINE=%s names no text box engine (view)\n", name);
        std::abort();
    }
    return kind;
}

}  // namespace

bool memoEngineKindNamed(std::string_view name, MemoEngineKind& kind) {
    if (name == "view") {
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
        case MemoEngineKind::View:
            return std::make_unique<textview::TextView>(parent);
    }
    throw std::runtime_error("This build has no such text box engine");
}
