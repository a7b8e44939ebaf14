// The text box beside the edit box people know (Qt's QPlainTextEdit): the same generated,
// seeded sequences of keys and mouse actions on the same texts, compared after every step.
// A difference that is not one of the deliberate ones below fails the test, with the seed
// and the steps that show it.
//
// FELM_CONFORMANCE_SEQUENCES (how many, default 120) and FELM_CONFORMANCE_SEED (the first
// seed, default 1) make a long run: FELM_CONFORMANCE_SEQUENCES=5000 ./conformance_tests.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <cstdlib>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <vector>

#include "conformance.h"

using conformance::Boxes;
using conformance::State;

namespace {

// The words texts are made of: ASCII, Cyrillic, combining marks, characters outside the
// Basic Multilingual Plane (two UTF-16 units, four bytes) and words wider than the box.
const std::vector<std::string> kWords = {
    "a",
    "word",
    "alpha",
    "the",
    "editor",
    "box",
    "lorem",
    "ipsum",
    "слово",
    "текст",
    "ёж",
    "привет",
    "Москва",
    "e\u0301te",
    "n\u0303o",
    "a\u0308\u0304b",
    "𝑥𝑦",
    "x𝑥",
    "12345",
    "ab_cd",
    "Pneumonoultramicroscopicsilicovolcanoconiosis_and_more_of_it_again_and_again"};

std::string textFor(std::mt19937& random) {
    std::string text;
    const int lines = int(random() % 30);
    for (int line = 0; line < lines; ++line) {
        if (line > 0) {
            text += '\n';
        }
        if (random() % 6 == 0) {
            continue;  // an empty line
        }
        const int words = 1 + int(random() % 24);
        for (int w = 0; w < words; ++w) {
            if (w > 0) {
                text += random() % 10 == 0 ? "  " : " ";
            }
            text += kWords[random() % kWords.size()];
        }
    }
    return text;
}

// One step of a sequence, done the same way to both boxes.
struct Step {
    std::string name;
    // Does its result depend on rows (and so compare only where both wrap alike)?
    bool byRows = false;
    std::function<void(Boxes&, QWidget* box, bool ours, int target)> act;
};

void key(QWidget* box, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(box, k, modifiers);
}

void type(QWidget* box, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QApplication::sendEvent(box, &release);
}

QWidget* viewportOf(QWidget* box) {
    return static_cast<QAbstractScrollArea*>(box)->viewport();
}

std::vector<Step> steps() {
    std::vector<Step> all;
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool byRows;
    };
    const Key keys[] = {
        {"Left", Qt::Key_Left, {}, false},
        {"Right", Qt::Key_Right, {}, false},
        {"Up", Qt::Key_Up, {}, true},
        {"Down", Qt::Key_Down, {}, true},
        {"Home", Qt::Key_Home, {}, true},
        {"End", Qt::Key_End, {}, true},
        {"PageUp", Qt::Key_PageUp, {}, true},
        {"PageDown", Qt::Key_PageDown, {}, true},
        {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, false},
        {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, false},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, false},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, false},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, false},
        {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, false},
        {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier, true},
        {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier, true},
        {"Shift+End", Qt::Key_End, Qt::ShiftModifier, true},
        {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, true},
        {"Shift+Ctrl+Right", Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier, false},
        {"Shift+Ctrl+Left", Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier, false},
        {"Backspace", Qt::Key_Backspace, {}, false},
        {"Delete", Qt::Key_Delete, {}, false},
        {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, false},
        {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier, false},
        {"Enter", Qt::Key_Return, {}, false},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, false},
        {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, false},
    };
    for (const Key& k : keys) {
        all.push_back({k.name, k.byRows,
                       [k](Boxes&, QWidget* box, bool, int) { key(box, k.key, k.modifiers); }});
    }
    for (const char* text : {"x", " ", "ж", "e\u0301", "𝑥", "Word "}) {
        all.push_back(
            {std::string("type ") + text, false,
             [t = QString::fromUtf8(text)](Boxes&, QWidget* box, bool, int) { type(box, t); }});
    }
    // The mouse aims at a character position, found in each box's own geometry.
    const auto at = [](Boxes& boxes, bool ours, int target,
                       bool whole = false) -> std::optional<QPoint> {
        const auto points = boxes.pointsOf(target, whole);
        if (!points) {
            return std::nullopt;
        }
        return ours ? points->first : points->second;
    };
    all.push_back({"click", true, [at](Boxes& boxes, QWidget* box, bool ours, int target) {
                       if (const auto point = at(boxes, ours, target)) {
                           QTest::mouseClick(viewportOf(box), Qt::LeftButton, {}, *point);
                       }
                   }});
    all.push_back({"shift+click", true, [at](Boxes& boxes, QWidget* box, bool ours, int target) {
                       if (const auto point = at(boxes, ours, target)) {
                           QTest::mouseClick(viewportOf(box), Qt::LeftButton, Qt::ShiftModifier,
                                             *point);
                       }
                   }});
    // A double click in the middle of the character at `target`, as a hand aims it.
    all.push_back({"double click", true, [at](Boxes& boxes, QWidget* box, bool ours, int target) {
                       const auto from = at(boxes, ours, target);
                       const auto to = at(boxes, ours, target + 1);
                       if (from && to && from->y() == to->y() && to->x() > from->x()) {
                           QTest::mouseDClick(viewportOf(box), Qt::LeftButton, {},
                                              (*from + *to) / 2);
                       }
                   }});
    // A click far right of a row, on the row of `target`, as far from the right edge of the
    // rows in both boxes: this box keeps its 3 px right of them inside its viewport, the
    // reference outside.
    all.push_back(
        {"click right of a row", true, [at](Boxes& boxes, QWidget* box, bool ours, int target) {
             if (const auto point = at(boxes, ours, target)) {
                 const int right = viewportOf(box)->width() - (ours ? 3 : 0);
                 QTest::mouseClick(viewportOf(box), Qt::LeftButton, {},
                                   QPoint(right - 2, point->y()));
             }
         }});
    // A drag from the caret's character to the target (never from inside a selection: that
    // would drag the selected text away), both in rows the reference shows whole: it scrolls
    // a row cut by its bottom edge whole on a press there, which may take the target out of
    // sight (this box shows whole rows from the top, so its rows are cut elsewhere).
    all.push_back({"drag", true, [at](Boxes& boxes, QWidget* box, bool ours, int target) {
                       const State state = ours ? boxes.oursState() : boxes.referenceState();
                       const auto from = at(boxes, ours, state.caret, true);
                       const auto to = at(boxes, ours, target, true);
                       if (!from || !to || state.caret != state.anchor) {
                           return;
                       }
                       QWidget* viewport = viewportOf(box);
                       QTest::mousePress(viewport, Qt::LeftButton, {}, *from);
                       QTest::mouseMove(viewport, (*from + *to) / 2);
                       QTest::mouseMove(viewport, *to);
                       QTest::mouseRelease(viewport, Qt::LeftButton, {}, *to);
                   }});
    return all;
}

// Differences that are meant: what this box does is the better behaviour here, or follows
// the rest of this program. `what` is what differs ("caret", "anchor", "top row by one",
// ...), `step` the step after which it showed, "*" any step. Deliberate for any key and
// not compared at all: Tab (it moves the focus here), CR LF (one character here, as the
// reference's line break is), bytes that are not UTF-8 (the reference has no such text).
struct Deliberate {
    const char* what;
    const char* step;
    const char* reason;
};
const Deliberate kDeliberate[] = {
    {"top row by one", "*",
     "The reference may stop a row short of or past this box at either end of the text: it "
     "lets a row be cut at the top edge to put the last row against the bottom one; this box "
     "shows whole rows from the top edge down."},
    {"top row past the end", "*",
     "Where the text gets shorter (a selection replaced, a deletion), the reference may go on "
     "showing the rows it showed with nothing below its last row; this box never scrolls past "
     "the end, and shows as much of the text as fits."},
    {"caret shown", "*",
     "The same cut rows: the reference puts the caret in a row cut by the edge where this box "
     "shows that row whole."},
    {"caret", "PageDown",
     "A page key moves the text by the rows that were wholly shown less one, and the caret "
     "keeps its row on the screen; the reference moves the caret one row further."},
    {"anchor", "PageDown", "As for the caret."},
    {"caret", "PageUp", "As after PageDown."},
    {"anchor", "PageUp", "As after PageDown."},
    {"among taller rows", "*",
     "A row holding a character from a fallback font (the math letters here) is taller in the "
     "reference; this box gives every row one height. Where that leaves fewer of the "
     "reference's rows on a screen, it scrolls by other counts of rows to show the caret or "
     "a page."},
    {"caret", "shift+click",
     "Shift+click extends the selection from its anchor. After a double click the reference "
     "extends by words from the word it double-clicked, even when keys have moved the "
     "selection since, which it never forgets until the next click."},
    {"anchor", "shift+click", "As for the caret."},
    {"at a broken word", "*",
     "A word wider than the box is broken at the edge; this box has a place behind the last "
     "character of such a row (the caret drawn at the row end) and the reference has none, "
     "so End, clicks and vertical moves there may end a character apart, and the reference "
     "breaks such a word where it begins a row after blanks, this box after the blanks."},
    {"text", "Ctrl+Z",
     "A run of Backspace or Delete at one place is one undo step here, as in the reference; "
     "the reference also starts a new step where the characters taken lay apart in its own "
     "store (typed at another time than their neighbours, or typed beside loaded text), "
     "which nobody sees on the screen."},
};

// Differences the suite found that are not mended yet: each stays reported in every run,
// and is to be mended or moved to the list above with its reason.
const std::vector<Deliberate> kOpen = {};

const Deliberate* deliberate(const std::string& what, const std::string& step) {
    for (const Deliberate& d : kDeliberate) {
        if (what.starts_with(d.what) && (std::string_view(d.step) == "*" || step == d.step)) {
            return &d;
        }
    }
    return nullptr;
}

// Does the caret stand in a row that begins or ends inside a word?
bool besideABrokenWord(const State& s) {
    const auto row = std::upper_bound(s.rows.begin(), s.rows.end(), s.caret) - 1;
    const auto broken = [&](std::vector<int>::const_iterator start) {
        if (start == s.rows.end() || *start == 0 || *start > s.text.size()) {
            return false;
        }
        const QChar before = s.text[*start - 1];
        return before != u' ' && before != u'\n';
    };
    return row >= s.rows.begin() && (broken(row) || broken(row + 1));
}

// Do fewer of the reference's rows fit its screen from either top row, or above the end of
// the text, than of this box's (a character from a fallback font makes a row taller there)?
bool fewerRowsFit(const State& ours, const State& theirs, int rowHeight, int height) {
    const auto fits = [&](const State& s) {
        const auto top =
            std::find(theirs.rows.begin(), theirs.rows.end(), s.top) - theirs.rows.begin();
        const auto end =
            std::min<std::ptrdiff_t>(top + height / rowHeight, std::ssize(theirs.rowHeights));
        return std::accumulate(theirs.rowHeights.begin() + std::min(top, end),
                               theirs.rowHeights.begin() + end, 0) <= height;
    };
    // A page key moves the reference by as many of its rows as fit above the end of the
    // text, wherever the caret is.
    const int rowCount = static_cast<int>(theirs.rowHeights.size());
    int fitAboveTheEnd = 0;
    for (int used = 0; fitAboveTheEnd < rowCount; ++fitAboveTheEnd) {
        used += theirs.rowHeights[std::size_t(rowCount - 1 - fitAboveTheEnd)];
        if (used > height) {
            break;
        }
    }
    return !fits(ours) || !fits(theirs) || fitAboveTheEnd < std::min(rowCount, height / rowHeight);
}

std::string describe(const State& s) {
    std::ostringstream out;
    out << "caret " << s.caret << " anchor " << s.anchor << " top " << s.top << " shown "
        << s.caretShown << " length " << s.text.size() << " around the caret ["
        << s.text.mid(std::max(0, s.caret - 24), 48).replace(u'\n', u'|').toStdString() << "]";
    return out.str();
}

int environmentNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

struct Found {
    int count = 0;
    std::string example;
    const Deliberate* deliberate = nullptr;
};

TEST(Conformance, SequencesMatchTheReferenceEditBox) {
    // A short double click time keeps the waits short that keep clicks apart from a third click.
    QApplication::setDoubleClickInterval(150);
    const int sequences = environmentNumber("FELM_CONFORMANCE_SEQUENCES", 120);
    const int firstSeed = environmentNumber("FELM_CONFORMANCE_SEED", 1);
    // Every step's state in both boxes, to follow a seed that differs.
    const bool trace = std::getenv("FELM_CONFORMANCE_TRACE") != nullptr;
    constexpr int kSteps = 40;
    Boxes boxes(320, 204);
    // The same rows: as high, and as wide as this box wraps them.
    ASSERT_EQ(boxes.ours().viewport()->height(), boxes.reference().viewport()->height());
    ASSERT_EQ(boxes.ours().viewport()->width() - 5, boxes.reference().viewport()->width());
    boxes.load("x");
    ASSERT_EQ(textview::TextViewAccess::rowHeight(boxes.ours()),
              boxes.reference().document()->begin().layout()->lineAt(0).height());
    const int rowHeight = textview::TextViewAccess::rowHeight(boxes.ours());
    const int height = boxes.ours().viewport()->height();
    // Rows the boxes show whole.
    const long wholeRows =
        boxes.ours().viewport()->height() / textview::TextViewAccess::rowHeight(boxes.ours());
    const std::vector<Step> all = steps();
    std::map<std::string, Found> found;
    int compared = 0;
    QElapsedTimer sinceDoubleClick;
    int rowsDiffer = 0;
    for (int seed = firstSeed; seed < firstSeed + sequences; ++seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        boxes.load(textFor(random));
        std::string history;
        for (int n = 0; n < kSteps; ++n) {
            const Step& step = all[random() % all.size()];
            const int length = boxes.referenceState().text.size();
            const int target = int(random() % unsigned(length + 1));
            history += step.name + "; ";
            // A click soon after a double click would be its third click in both boxes, but
            // by a race between their timers; the steps keep apart from it.
            const bool mouse = step.name.find("click") != std::string::npos || step.name == "drag";
            if (mouse && sinceDoubleClick.isValid() &&
                sinceDoubleClick.elapsed() <= QApplication::doubleClickInterval()) {
                QTest::qWait(QApplication::doubleClickInterval() + 20 -
                             int(sinceDoubleClick.elapsed()));
            }
            if (step.name == "double click") {
                sinceDoubleClick.start();
            }
            step.act(boxes, &boxes.ours(), true, target);
            boxes.settle();
            step.act(boxes, &boxes.reference(), false, target);
            boxes.settle();
            const State ours = boxes.oursState();
            const State theirs = boxes.referenceState();
            const bool sameRows = ours.rows == theirs.rows;
            if (trace) {
                std::cout << n << " " << step.name << "\n    ours " << describe(ours)
                          << "\n    them " << describe(theirs) << "\n";
            }
            rowsDiffer += !sameRows;
            std::vector<std::string> differs;
            if (ours.text != theirs.text) {
                differs.push_back("text");
            } else if (sameRows || !step.byRows) {
                ++compared;
                if (ours.caret != theirs.caret) {
                    differs.push_back("caret");
                }
                if (ours.anchor != theirs.anchor) {
                    differs.push_back("anchor");
                }
                if (sameRows && ours.top != theirs.top) {
                    const auto index = [](const State& s) {
                        return std::find(s.rows.begin(), s.rows.end(), s.top) - s.rows.begin();
                    };
                    // Text above the top row and fewer rows below it than the box shows whole.
                    const auto pastTheEnd = [&](const State& s) {
                        return index(s) > 0 && long(s.rows.size()) - index(s) < wholeRows;
                    };
                    differs.push_back(std::abs(index(ours) - index(theirs)) == 1 ? "top row by one"
                                      : pastTheEnd(theirs) ? "top row past the end"
                                                           : "top row");
                }
                if (sameRows && ours.caretShown != theirs.caretShown) {
                    differs.push_back("caret shown");
                }
            }
            const bool broken = besideABrokenWord(ours) || besideABrokenWord(theirs);
            const bool taller = sameRows && fewerRowsFit(ours, theirs, rowHeight, height);
            for (std::string what : differs) {
                if (broken && what != "text") {
                    what = "at a broken word: " + what;
                } else if (taller && what == "top row") {
                    what = "among taller rows: " + what;
                }
                Found& f = found[what + " after " + step.name];
                f.deliberate = deliberate(what, step.name);
                if (f.count++ == 0) {
                    f.example = "seed " + std::to_string(seed) + " step " + std::to_string(n) +
                                ": " + history + "\n    ours " + describe(ours) + "\n    them " +
                                describe(theirs);
                }
            }
            if (ours.text != theirs.text) {
                break;  // the rest of this sequence would compare different texts
            }
            // Go on from the same place, so that one difference is counted once, with the x
            // that Up and Down keep (a cursor that already stands there keeps its own). The
            // reference takes that x in whole pixels; both go on from the same whole pixel.
            if (ours.caret != theirs.caret || ours.anchor != theirs.anchor) {
                QTextCursor cursor(boxes.reference().document());
                cursor.setPosition(ours.anchor);
                cursor.setPosition(ours.caret, QTextCursor::KeepAnchor);
                const qreal x = textview::TextViewAccess::goalX(boxes.ours());
                if (x >= 0) {
                    textview::TextViewAccess::setGoalX(boxes.ours(), std::lround(x));
                }
                cursor.setVerticalMovementX(x < 0 ? -1 : int(std::lround(x)));
                boxes.reference().setTextCursor(cursor);
            }
            if (sameRows) {
                const auto row = std::find(theirs.rows.begin(), theirs.rows.end(), ours.top);
                if (row != theirs.rows.end()) {
                    boxes.reference().verticalScrollBar()->setValue(int(row - theirs.rows.begin()));
                }
            }
            boxes.settle();
        }
    }
    std::cout << sequences << " sequences of " << kSteps << " steps from seed " << firstSeed << "; "
              << compared << " steps compared in full, " << rowsDiffer
              << " where the boxes wrapped differently\n";
    int deliberateCount = 0;
    for (const auto& [what, f] : found) {
        if (f.deliberate != nullptr) {
            deliberateCount += f.count;
            continue;
        }
        const auto open = std::find_if(std::begin(kOpen), std::end(kOpen), [&](const auto& d) {
            return what == std::string(d.what) + " after " + d.step;
        });
        if (open != std::end(kOpen)) {
            std::cout << "open: " << what << ": " << f.count << " times; first " << f.example
                      << "\n";
        } else {
            ADD_FAILURE() << what << ": " << f.count << " times; first " << f.example;
        }
    }
    std::cout << deliberateCount << " deliberate differences\n";
    if (std::getenv("FELM_CONFORMANCE_VERBOSE") != nullptr) {
        for (const auto& [what, f] : found) {
            std::cout << what << ": " << f.count << " times; first " << f.example << "\n";
        }
    }
}

}  // namespace
