// What the undo history costs in memory: the same mix of edits (typing, Backspace, pastes and
// cuts of 1-100 KB over selections, bursts of undo and redo, scrolling) on the text box and
// on QPlainTextEdit, each in a megabyte of text, in one run. The figure is the heap the
// process holds afterwards (glibc's count of allocated bytes) per edit; the clipboard holds
// one paste at a time in both.
//
//   undo_bench [edits]   (10000 by default)
#include <malloc.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "textview.h"

namespace {

std::size_t heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::strtoul(line.c_str() + 6, nullptr, 10) * 1024;
        }
    }
    return 0;
}

struct PerEdit {
    double heap = 0;
    double resident = 0;
};

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &event);
}

// Lines of words, ASCII, 80 columns: a text both count alike (bytes and characters).
QString words(std::mt19937& rng, std::size_t length) {
    QString text;
    text.reserve(static_cast<qsizetype>(length));
    std::size_t column = 0;
    while (static_cast<std::size_t>(text.size()) < length) {
        const std::size_t word = 2 + rng() % 9;
        if (column + word > 80) {
            text += QLatin1Char('\n');
            column = 0;
        }
        for (std::size_t i = 0; i < word; ++i) {
            text += QLatin1Char(static_cast<char>('a' + rng() % 23));
        }
        text += QLatin1Char(' ');
        column += word + 1;
    }
    text.truncate(static_cast<qsizetype>(length));
    return text;
}

// One subject: how it selects [from, to) (characters, the text being ASCII) and how long
// its text is; every other edit goes through keys and the clipboard.
struct Subject {
    QWidget* keys = nullptr;
    std::function<void(std::size_t, std::size_t)> select;
    std::function<std::size_t()> length;
};

// The mix; the same seed gives both subjects the same edits.
void edit(Subject& s, std::size_t edits) {
    std::mt19937 rng(7);
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (std::size_t i = 0; i < edits; ++i) {
        const std::size_t length = s.length();
        const std::size_t at = length > 0 ? rng() % length : 0;
        const std::size_t span = 1024 + rng() % (100 * 1024);
        switch (rng() % 20) {
            case 0:
            case 1:  // a paste over a selection or at the caret
                clipboard->setText(words(rng, span));
                s.select(at, std::min(length, at + (rng() % 2 == 0 ? 0 : rng() % span)));
                press(s.keys, Qt::Key_V, Qt::ControlModifier);
                break;
            case 2:
            case 3:  // a cut
                s.select(at, std::min(length, at + span));
                press(s.keys, Qt::Key_X, Qt::ControlModifier);
                break;
            case 4:
            case 5: {  // a burst of undo, some of it redone
                const std::size_t undos = 1 + rng() % 5;
                for (std::size_t k = 0; k < undos; ++k) {
                    press(s.keys, Qt::Key_Z, Qt::ControlModifier);
                }
                for (std::size_t k = rng() % (undos + 1); k > 0; --k) {
                    press(s.keys, Qt::Key_Y, Qt::ControlModifier);
                }
                break;
            }
            case 6:
                press(s.keys, Qt::Key_PageDown);
                break;
            case 7:
            case 8:
            case 9:
                s.select(at, at);
                for (int k = 0; k < 8; ++k) {
                    press(s.keys, Qt::Key_Backspace);
                }
                break;
            default:
                s.select(at, at);
                for (int k = 0; k < 8; ++k) {
                    press(s.keys, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                }
                break;
        }
        QApplication::processEvents();
    }
}

// Heap bytes the edits left behind, and resident bytes they added, per edit, with the
// subject's text loaded before.
PerEdit perEdit(const std::function<Subject()>& make, std::size_t edits,
                const std::function<void()>& drop) {
    QGuiApplication::clipboard()->clear();
    QApplication::processEvents();
    Subject s = make();
    QApplication::processEvents();
    malloc_trim(0);
    const std::size_t heap = heapBytes();
    const std::size_t resident = residentBytes();
    edit(s, edits);
    QGuiApplication::clipboard()->clear();
    QApplication::processEvents();
    const auto per = [edits](std::size_t after, std::size_t before) {
        return (static_cast<double>(after) - static_cast<double>(before)) /
               static_cast<double>(edits);
    };
    PerEdit result;
    result.resident = per(residentBytes(), resident);
    malloc_trim(0);
    result.heap = per(heapBytes(), heap);
    drop();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const std::size_t edits = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    std::mt19937 textRng(1);
    const QString text = words(textRng, 1 << 20);

    std::unique_ptr<textview::TextView> view;
    const PerEdit box = perEdit(
        [&] {
            view = std::make_unique<textview::TextView>();
            view->resize(775, 489);
            view->show();
            const QByteArray utf8 = text.toUtf8();
            view->store(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            textview::TextView* v = view.get();
            return Subject{v, [v](std::size_t from, std::size_t to) { v->setSelection(from, to); },
                           [v] { return v->length(); }};
        },
        edits, [&] { view.reset(); });

    std::unique_ptr<QPlainTextEdit> plain;
    const PerEdit qt = perEdit(
        [&] {
            plain = std::make_unique<QPlainTextEdit>();
            plain->resize(775, 489);
            plain->show();
            plain->setPlainText(text);
            QPlainTextEdit* e = plain.get();
            return Subject{
                e,
                [e](std::size_t from, std::size_t to) {
                    QTextCursor cursor = e->textCursor();
                    const int last = e->document()->characterCount() - 1;
                    cursor.setPosition(std::min(static_cast<int>(from), last));
                    cursor.setPosition(std::min(static_cast<int>(to), last),
                                       QTextCursor::KeepAnchor);
                    e->setTextCursor(cursor);
                },
                [e] { return static_cast<std::size_t>(e->document()->characterCount() - 1); }};
        },
        edits, [&] { plain.reset(); });

    // Run after run the resident figure of the first subject can include heap that the
    // second then reuses; the allocated bytes are each subject's own.
    std::printf("| %zu edits | text box | QPlainTextEdit | ratio |\n", edits);
    std::printf("|---|---|---|---|\n");
    std::printf("| heap held, bytes per edit | %.0f | %.0f | %.2f× |\n", box.heap, qt.heap,
                qt.heap > 0 ? box.heap / qt.heap : 0.0);
    std::printf("| resident, bytes per edit | %.0f | %.0f | %.2f× |\n", box.resident, qt.resident,
                qt.resident > 0 ? box.resident / qt.resident : 0.0);
}
