// The text box with a large text, beside Qt's own plain-text widget as the baseline: how
// long replacing the whole text and reading it back take.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <string>

#include "TMemo.h"

namespace {

std::string lines(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 100);
    for (int i = 0; text.size() < bytes; ++i) {
        text += "Строка номер " + std::to_string(i) + " of a long text, wrapped or not.\r\n";
    }
    return text;
}

// A fresh widget the size of the main window's text box takes the whole text and shows it.
template <typename Widget, typename Text>
void replaceInFreshWidget(benchmark::State& state, const Text& text,
                          void (*replace)(Widget&, const Text&)) {
    for (auto _ : state) {
        Widget widget;
        widget.resize(775, 489);
        widget.show();
        replace(widget, text);
        QApplication::processEvents();
    }
}

void BM_Baseline_PlainTextEditSetText(benchmark::State& state) {
    replaceInFreshWidget<QPlainTextEdit, QString>(
        state, QString::fromUtf8(lines(static_cast<std::size_t>(state.range(0)) << 20)),
        [](QPlainTextEdit& edit, const QString& text) { edit.setPlainText(text); });
}
BENCHMARK(BM_Baseline_PlainTextEditSetText)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_MemoReplaceText(benchmark::State& state) {
    replaceInFreshWidget<TMemo, std::string>(
        state, lines(static_cast<std::size_t>(state.range(0)) << 20),
        [](TMemo& memo, const std::string& text) { memo.replaceText(text); });
}
BENCHMARK(BM_MemoReplaceText)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_MemoReadText(benchmark::State& state) {
    TMemo memo;
    memo.replaceText(lines(static_cast<std::size_t>(state.range(0)) << 20));
    for (auto _ : state) {
        benchmark::DoNotOptimize(memo.text().size());
    }
}
BENCHMARK(BM_MemoReadText)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
