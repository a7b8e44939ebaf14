// The text view on large texts, beside QPlainTextEdit in the same run: a whole text set and
// its first screen painted, and the operations that must stay within a frame anywhere in
// it (a key at the end, Ctrl+End, Page Down, a key inside a long line, find and select).
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <map>
#include <string>

#include "mimebytes.h"
#include "textview.h"

namespace textview {

// How far the idle wrapping got, which no public call tells.
struct TextViewAccess {
    static bool allWrapped(TextView& view) { return view.wrap_.allWrapped(); }
};

}  // namespace textview

using textview::TextViewAccessible;

namespace {

// kRussian: lines of Russian in UTF-8 (some 100 bytes), where every letter is decoded;
// kRussian1251: the same in windows-1251, shown through that code page; kTabbed: source code
// indented and aligned with tabs, where every tab is measured. The files people open by
// accident or on purpose: kZeros, zero bytes only (each one a mark); kRandom, random bytes
// (a compressed or binary file); kScripts, lines in many scripts (Greek, Hebrew, Arabic,
// Devanagari, Thai, CJK, Hangul, emoji sequences, Russian with stress marks). In UTF-16 LE
// with its byte-order mark, as Windows writes "Unicode": kLines80Utf16, the text of kLines80
// at half the megabytes (a file of as many megabytes); kRussianUtf16, that of kRussian.
enum Shape {
    kLines80,
    kLines1M,
    kOneLine,
    kRussian,
    kRussian1251,
    kTabbed,
    kZeros,
    kRandom,
    kScripts,
    kLines80Utf16,
    kRussianUtf16
};

// The code page a shape's bytes are read in.
const textcore::CodePage& codePageOf(Shape shape) {
    switch (shape) {
        case kRussian1251:
            return textcore::windows1251CodePage();
        case kLines80Utf16:
        case kRussianUtf16:
            return textcore::utf16leCodePage();
        default:
            return textcore::systemCodePage();
    }
}

// A line of one of the scripts, chosen by `seed`, some 100-200 bytes.
std::string scriptsLine(std::uint32_t& seed) {
    static const char* const kAlphabets[] = {
        "αβγδεζηθικλμνξοπρστυφχψω",
        "אבגדהוזחטיכלמנסעפצקרשת",
        "ابتثجحخدذرزسشصضطظعغفقكلمنهوي",
        "कखगघङचछजझञटठडढणतथदधनपफबभमयरलवशषसह",
        "กขคงจฉชซญดตถทธนบปผพฟภมยรลวศษสหอฮ",
        "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学"
        "对可",
        "가나다라마바사아자차카타파하거너더러머버서어저처",
        "съешьжеещёэтихмягкихфранцузскихбулокдавыпейчаю",
    };
    static const char* const kEmoji[] = {
        "😀",  "🎉",     "👍🏽", "👩‍💻", "👨‍👩‍👧‍👦", "🏳️‍🌈",
        "🇷🇺", "❤️"};
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const std::uint32_t kind = next(std::size(kAlphabets) + 1);
    std::string line;
    for (std::uint32_t w = 0, words = 6 + next(8); w < words; ++w) {
        if (kind == std::size(kAlphabets)) {
            line += "чай ";
            line += kEmoji[next(std::size(kEmoji))];
        } else {
            const QString letters = QString::fromUtf8(kAlphabets[kind]);
            QString word;
            for (std::uint32_t k = 0, n = 2 + next(8); k < n; ++k) {
                word += letters[next(static_cast<std::uint32_t>(letters.size()))];
                if (kind + 1 == std::size(kAlphabets) && k == 1 && next(3) == 0) {
                    word += QChar(0x0301);  // a stress mark
                }
            }
            line += word.toStdString();
        }
        line += ' ';
    }
    line.back() = '\r';
    return line + '\n';
}

std::string makeText(std::size_t megabytes, Shape shape) {
    const std::size_t bytes = megabytes << 20;
    std::string text;
    text.reserve(bytes + 100);
    if (shape == kOneLine) {
        text.assign(bytes, 'x');
        return text;
    }
    if (shape == kLines80Utf16 || shape == kRussianUtf16) {
        const bool latin = shape == kLines80Utf16;
        const std::string utf8 =
            "\uFEFF" + makeText(latin ? megabytes / 2 : megabytes, latin ? kLines80 : kRussian);
        return *textcore::encodeUtf8(utf8, codePageOf(shape));
    }
    if (shape == kRussian || shape == kRussian1251) {
        const std::string line = "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n";
        const std::string shown =
            shape == kRussian ? line : *textcore::encodeUtf8(line, textcore::windows1251CodePage());
        while (text.size() < bytes) {
            text += shown;
        }
        return text;
    }
    if (shape == kZeros) {
        text.assign(bytes, '\0');
        return text;
    }
    if (shape == kRandom) {
        std::uint32_t seed = 20261216;
        for (std::size_t i = 0; i < bytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            text += static_cast<char>(seed >> 24);
        }
        return text;
    }
    if (shape == kScripts) {
        std::uint32_t seed = 20261216;
        while (text.size() < bytes) {
            text += scriptsLine(seed);
        }
        return text;
    }
    if (shape == kTabbed) {
        const std::string lines =
            "static int\tcount;\t\t/* how many */\r\n"
            "\tif (count > limit) {\r\n"
            "\t\treturn\tlimit;\t/* no more than that */\r\n"
            "\t}\r\n";
        while (text.size() < bytes) {
            text += lines;
        }
        return text;
    }
    const std::size_t lineBytes = shape == kLines80 ? 80 : std::size_t{1} << 20;
    const std::string words = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do ";
    while (text.size() < bytes) {
        const std::size_t end = std::min(bytes, text.size() + lineBytes - 2);
        while (text.size() < end) {
            text.append(words, 0, std::min(words.size(), end - text.size()));
        }
        text += "\r\n";
    }
    return text;
}

const std::string& textOf(std::size_t megabytes, Shape shape) {
    static std::map<std::pair<std::size_t, int>, std::string> made;
    auto& text = made[{megabytes, shape}];
    if (text.empty()) {
        text = makeText(megabytes, shape);
    }
    return text;
}

// Renders the widget as the screen would get it; repaint() alone paints nothing on the
// offscreen platform.
void paint(QWidget& widget) {
    benchmark::DoNotOptimize(widget.grab());
}

struct Shown {
    Shown() {
        view.resize(775, 489);
        view.show();
        view.setFocus();
    }
    textview::TextView view;
};

void key(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
         const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&widget, &press);
    paint(widget);
}

// Range: megabytes, shape.
void BM_View_SetAndPaint(benchmark::State& state) {
    const std::string& text =
        textOf(static_cast<std::size_t>(state.range(0)), Shape(state.range(1)));
    Shown shown;
    shown.view.setCodePage(codePageOf(Shape(state.range(1))));
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        shown.view.store("");
        state.ResumeTiming();
        shown.view.store(std::move(copy));
        paint(shown.view);
    }
}
BENCHMARK(BM_View_SetAndPaint)
    ->Args({1, kLines80})
    ->Args({50, kLines80})
    ->Args({100, kLines80})
    ->Args({100, kLines80Utf16})
    ->Args({100, kLines1M})
    ->Args({100, kOneLine})
    ->Args({1, kZeros})
    ->Args({1, kRandom})
    ->Args({20, kRussian})
    ->Args({20, kScripts})
    ->Unit(benchmark::kMillisecond);

void BM_View_KeyAtEnd(benchmark::State& state) {
    Shown shown;
    shown.view.store(textOf(static_cast<std::size_t>(state.range(0)), Shape(state.range(1))));
    key(shown.view, Qt::Key_End, Qt::ControlModifier);
    // The first insertion may grow the document's buffer once; the loop measures the rest.
    key(shown.view, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    for (auto _ : state) {
        key(shown.view, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    }
}
BENCHMARK(BM_View_KeyAtEnd)
    ->Args({100, kLines80})
    ->Args({100, kOneLine})
    ->Args({1, kZeros})
    ->Args({1, kRandom})
    ->Args({20, kScripts})
    ->Unit(benchmark::kMicrosecond);

void BM_View_KeyInLongLine(benchmark::State& state) {
    Shown shown;
    shown.view.store(textOf(static_cast<std::size_t>(state.range(0)), Shape(state.range(1))));
    const std::size_t middle = shown.view.length() / 2 + 12345;
    shown.view.setSelection(middle, middle);
    key(shown.view, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    for (auto _ : state) {
        key(shown.view, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    }
}
BENCHMARK(BM_View_KeyInLongLine)
    ->Args({100, kLines1M})
    ->Args({100, kOneLine})
    ->Unit(benchmark::kMicrosecond);

// A key typed in the middle of the text while a screen reader listens (range 2: 1) beside
// the same key without one (0): the reader is told the insertion and the caret's move, at
// character offsets the index answers.
void BM_View_KeyWithReader(benchmark::State& state) {
    Shown shown;
    shown.view.store(textOf(static_cast<std::size_t>(state.range(0)), Shape(state.range(1))));
    static std::size_t told = 0;
    if (state.range(2) != 0) {
        TextViewAccessible::setListener(
            [](QAccessibleEvent* event) { told += static_cast<std::size_t>(event->type()); });
    }
    const std::size_t middle = shown.view.length() / 2;
    shown.view.setSelection(middle, middle);
    key(shown.view, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    for (auto _ : state) {
        key(shown.view, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    }
    TextViewAccessible::setListener(nullptr);
    benchmark::DoNotOptimize(told);
}
BENCHMARK(BM_View_KeyWithReader)
    ->Args({100, kRussian, 0})
    ->Args({100, kRussian, 1})
    ->Unit(benchmark::kMicrosecond);

// A whole text set while a screen reader listens (range 2: 1) beside the same without one
// (0): the reader is told the text in pieces, counted in characters first.
void BM_View_SetWithReader(benchmark::State& state) {
    static std::size_t told = 0;
    if (state.range(2) != 0) {
        TextViewAccessible::setListener([](QAccessibleEvent* event) {
            if (event->type() == QAccessible::TextInserted) {
                told += static_cast<QAccessibleTextInsertEvent*>(event)->textInserted().size();
            }
        });
    }
    BM_View_SetAndPaint(state);
    TextViewAccessible::setListener(nullptr);
    benchmark::DoNotOptimize(told);
}
BENCHMARK(BM_View_SetWithReader)
    ->Args({100, kLines80, 0})
    ->Args({100, kLines80, 1})
    ->Args({100, kRussian, 0})
    ->Args({100, kRussian, 1})
    ->Unit(benchmark::kMillisecond);

// What a reader asks at a place far into a 100 MB text once it has been counted: the count,
// the caret, the row there and a few words of it.
void BM_View_ReaderQuestions(benchmark::State& state) {
    Shown shown;
    shown.view.store(textOf(static_cast<std::size_t>(state.range(0)), Shape(state.range(1))));
    QAccessibleTextInterface* text =
        QAccessible::queryAccessibleInterface(&shown.view)->textInterface();
    const int count = text->characterCount();  // counts the text once
    int offset = count / 3;
    for (auto _ : state) {
        int start = 0;
        int end = 0;
        benchmark::DoNotOptimize(text->characterCount());
        benchmark::DoNotOptimize(
            text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end));
        benchmark::DoNotOptimize(text->text(offset, offset + 20));
        offset = (offset + 7919) % count;
    }
}
BENCHMARK(BM_View_ReaderQuestions)->Args({100, kRussian})->Unit(benchmark::kMicrosecond);

// The first question of a reader: the whole text counted.
void BM_View_ReaderFirstCount(benchmark::State& state) {
    Shown shown;
    shown.view.store(textOf(static_cast<std::size_t>(state.range(0)), Shape(state.range(1))));
    for (auto _ : state) {
        state.PauseTiming();
        shown.view.setCodePage(textcore::windows1251CodePage());
        shown.view.setCodePage(textcore::systemCodePage());  // the index starts over
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            QAccessible::queryAccessibleInterface(&shown.view)->textInterface()->characterCount());
    }
}
BENCHMARK(BM_View_ReaderFirstCount)->Args({100, kRussian})->Unit(benchmark::kMillisecond);

void BM_View_CtrlEnd(benchmark::State& state) {
    Shown shown;
    shown.view.store(textOf(static_cast<std::size_t>(state.range(0)), Shape(state.range(1))));
    for (auto _ : state) {
        key(shown.view, Qt::Key_Home, Qt::ControlModifier);
        key(shown.view, Qt::Key_End, Qt::ControlModifier);
    }
}
BENCHMARK(BM_View_CtrlEnd)
    ->Args({100, kLines80})
    ->Args({100, kOneLine})
    ->Unit(benchmark::kMicrosecond);

void BM_View_PageDown(benchmark::State& state) {
    Shown shown;
    shown.view.store(textOf(static_cast<std::size_t>(state.range(0)), Shape(state.range(1))));
    shown.view.setSelection(shown.view.length() / 2, shown.view.length() / 2);
    for (auto _ : state) {
        key(shown.view, Qt::Key_PageDown);
    }
}
BENCHMARK(BM_View_PageDown)
    ->Args({100, kLines80})
    ->Args({100, kOneLine})
    ->Args({1, kZeros})
    ->Args({1, kRandom})
    ->Args({20, kRussian})
    ->Args({20, kScripts})
    ->Unit(benchmark::kMicrosecond);

void BM_View_FindLastAndSelect(benchmark::State& state) {
    Shown shown;
    std::string text = textOf(100, kLines80);
    text += "needle";
    shown.view.store(std::move(text));
    for (auto _ : state) {
        shown.view.setSelection(0, 0);
        const std::size_t at = shown.view.find("needle");
        shown.view.setSelection(at, at + 6);
        paint(shown.view);
    }
}
BENCHMARK(BM_View_FindLastAndSelect)->Unit(benchmark::kMillisecond);

// The whole text wrapped in idle time after it is set: the longest single pass of the
// event loop meanwhile (max_pass_ms) must stay short; the time is until all is wrapped.
void BM_View_WrapInIdleTime(benchmark::State& state) {
    const std::string& text =
        textOf(static_cast<std::size_t>(state.range(0)), Shape(state.range(1)));
    Shown shown;
    shown.view.setCodePage(codePageOf(Shape(state.range(1))));
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        state.ResumeTiming();
        shown.view.store(std::move(copy));
        paint(shown.view);
        QElapsedTimer pass;
        while (!textview::TextViewAccess::allWrapped(shown.view)) {
            pass.start();
            QApplication::processEvents();
            longest = std::max(longest, pass.nsecsElapsed() / 1e6);
        }
    }
    state.counters["max_pass_ms"] = longest;
}
BENCHMARK(BM_View_WrapInIdleTime)
    ->Args({50, kLines80})
    ->Args({100, kLines80})
    ->Args({100, kLines80Utf16})
    ->Args({100, kLines1M})
    ->Args({100, kOneLine})
    ->Args({100, kRussian})
    ->Args({100, kRussian1251})
    ->Args({100, kRussianUtf16})
    ->Args({100, kTabbed})
    ->Args({1, kZeros})
    ->Args({1, kRandom})
    ->Args({20, kRussian})
    ->Args({20, kScripts})
    ->Unit(benchmark::kMillisecond);

// What painting a screen costs by itself, to read the figures above against.
void BM_View_PaintOnly(benchmark::State& state) {
    Shown shown;
    shown.view.store(textOf(1, kLines80));
    for (auto _ : state) {
        paint(shown.view);
    }
}
BENCHMARK(BM_View_PaintOnly)->Unit(benchmark::kMicrosecond);

// The baseline: Qt's own plain-text widget with the same text.
void BM_PlainTextEdit_SetAndPaint(benchmark::State& state) {
    const QString text =
        QString::fromUtf8(textOf(static_cast<std::size_t>(state.range(0)), Shape(state.range(1))));
    QPlainTextEdit edit;
    edit.resize(775, 489);
    edit.show();
    for (auto _ : state) {
        edit.setPlainText(text);
        paint(edit);
    }
}
BENCHMARK(BM_PlainTextEdit_SetAndPaint)
    ->Args({1, kLines80})
    ->Args({20, kLines80})
    ->Args({1, kZeros})
    ->Args({1, kRandom})
    ->Args({20, kRussian})
    ->Args({20, kScripts})
    ->Unit(benchmark::kMillisecond);

// Range: megabytes, shape; a key at the end, or Page Down from the middle.
template <bool kPageDown>
void BM_PlainTextEdit_Key(benchmark::State& state) {
    QPlainTextEdit edit;
    edit.resize(775, 489);
    edit.show();
    edit.setPlainText(
        QString::fromUtf8(textOf(static_cast<std::size_t>(state.range(0)), Shape(state.range(1)))));
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(kPageDown ? static_cast<int>(edit.document()->characterCount() / 2)
                                 : edit.document()->characterCount() - 1);
    edit.setTextCursor(cursor);
    paint(edit);
    for (auto _ : state) {
        if (kPageDown) {
            key(edit, Qt::Key_PageDown);
        } else {
            key(edit, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        }
    }
}
// (A key at the end of the zero bytes takes QPlainTextEdit some 30 s: not repeated here.)
BENCHMARK_TEMPLATE(BM_PlainTextEdit_Key, false)
    ->Args({1, kRandom})
    ->Args({20, kScripts})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PlainTextEdit_Key, true)
    ->Args({1, kZeros})
    ->Args({1, kRandom})
    ->Args({20, kRussian})
    ->Args({20, kScripts})
    ->Unit(benchmark::kMicrosecond);

void BM_PlainTextEdit_KeyInLongLine(benchmark::State& state) {
    QPlainTextEdit edit;
    edit.resize(775, 489);
    edit.show();
    edit.setPlainText(
        QString::fromUtf8(textOf(static_cast<std::size_t>(state.range(0)), kLines1M)));
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(static_cast<int>(edit.document()->characterCount() / 2));
    edit.setTextCursor(cursor);
    for (auto _ : state) {
        key(edit, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    }
}
BENCHMARK(BM_PlainTextEdit_KeyInLongLine)->Arg(20)->Unit(benchmark::kMicrosecond);

// Copying out: the plain text another program takes of a whole copied text (range 0: MB) at
// each paste, as the window system asks for it (UTF-8 bytes). Ours is made straight from the
// copied bytes; the baseline is QMimeData holding the text as a QString, as QPlainTextEdit's
// copy holds it once made, asked the same; "Decoded" is ours made through a UTF-16 text
// first, as before.
void BM_Copy_PlainText(benchmark::State& state) {
    const std::string& text =
        textOf(static_cast<std::size_t>(state.range(0)), static_cast<Shape>(state.range(1)));
    const textview::Decoder decoder(codePageOf(static_cast<Shape>(state.range(1))));
    // Made once, at the copy; each paste asks again.
    const textview::BytesMimeData mime(QByteArray::fromStdString(text), decoder);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mime.data(QStringLiteral("text/plain;charset=utf-8")));
    }
}
BENCHMARK(BM_Copy_PlainText)
    ->Args({60, kLines80})
    ->Args({60, kRussian})
    ->Unit(benchmark::kMillisecond);

void BM_Copy_PlainTextDecoded(benchmark::State& state) {
    const std::string& text =
        textOf(static_cast<std::size_t>(state.range(0)), static_cast<Shape>(state.range(1)));
    const textview::Decoder decoder(codePageOf(static_cast<Shape>(state.range(1))));
    for (auto _ : state) {
        QString decoded = decoder.toQString(text);
        decoded.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        benchmark::DoNotOptimize(decoded.toUtf8());
    }
}
BENCHMARK(BM_Copy_PlainTextDecoded)
    ->Args({60, kLines80})
    ->Args({60, kRussian})
    ->Unit(benchmark::kMillisecond);

void BM_QMimeData_PlainText(benchmark::State& state) {
    const std::string& text =
        textOf(static_cast<std::size_t>(state.range(0)), static_cast<Shape>(state.range(1)));
    QString plain = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMimeData mime;
    mime.setText(plain);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mime.data(QStringLiteral("text/plain")));
    }
}
BENCHMARK(BM_QMimeData_PlainText)
    ->Args({60, kLines80})
    ->Args({60, kRussian})
    ->Unit(benchmark::kMillisecond);

}  // namespace
