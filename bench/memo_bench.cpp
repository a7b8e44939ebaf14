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

void BM_Baseline_PlainTextEditSetText(benchmark::State& state) {
    const QString text = QString::fromUtf8(lines(static_cast<std::size_t>(state.range(0)) << 20));
    for (auto _ : state) {
        QPlainTextEdit edit;
        edit.resize(775, 489);
        edit.show();
        edit.setPlainText(text);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_Baseline_PlainTextEditSetText)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_MemoReplaceText(benchmark::State& state) {
    const std::string text = lines(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        TMemo memo;
        memo.resize(775, 489);
        memo.show();
        memo.replaceText(text);
        QApplication::processEvents();
    }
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
