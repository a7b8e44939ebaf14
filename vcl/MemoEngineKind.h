// Which engine a text box is built on, and the one place engines are made.
#pragma once

#include <memory>
#include <string_view>

#include "MemoEngine.h"

enum class MemoEngineKind { View };

// The engine a text box gets when nobody chooses: the program's default, unless the
// environment variable FELM_MEMO_ENGINE (view) names another, so that the tests and
// the end-to-end scripts can run on either. Read once.
MemoEngineKind defaultMemoEngineKind();

// The kind a name of FELM_MEMO_ENGINE stands for; false for a name that is none.
bool memoEngineKindNamed(std::string_view name, MemoEngineKind& kind);

// A new engine whose widget is a child of `parent`. Fails with an exception for a kind this
// build does not have.
std::unique_ptr<MemoEngine> makeMemoEngine(MemoEngineKind kind, QWidget* parent);
