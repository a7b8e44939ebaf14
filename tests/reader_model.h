// A screen reader's view of the text box, for the tests: the text as a reader is to count
// it, and a copy of the text kept from the box's events alone.
#pragma once

#include <QAccessible>
#include <QString>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codepage.h"
#include "textview.h"

// The text as a screen reader is to count it, decoded on its own: one character for each
// character or invalid byte, CR LF one character told as LF.
inline QString readable(std::string_view bytes, const textcore::CodePage& codePage) {
    const std::u32string codes = textcore::toUtf32(bytes, codePage);
    QString text;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (!(codes[i] == U'\r' && i + 1 < codes.size() && codes[i + 1] == U'\n')) {
            text += QChar::fromUcs4(codes[i]);  // a U+FEFF stays, even first
        }
    }
    return text;
}

// A screen reader's copy of the text, kept from the events alone, as a reader keeps it:
// every event must be of the class its type names, and every removal must name the text
// that was there.
struct ReaderModel {
    static inline ReaderModel* current = nullptr;
    QString text;
    int caret = -1;
    std::vector<std::pair<int, int>> selections;
    std::vector<QString> faults;
    qsizetype longestTold = 0;  // units of the longest text an event carried
    // A whole text was replaced: the copy holds only its start until re-read.
    bool replacedWhole = false;

    void listen() {
        current = this;
        textview::TextViewAccessible::setListener(&handle);
    }
    void stop() {
        textview::TextViewAccessible::setListener(nullptr);
        current = nullptr;
    }
    // What went wrong since last asked, one fault a line; empty when nothing did.
    std::string takeFaults() {
        std::string all;
        for (const QString& fault : faults) {
            all += fault.toStdString() + "\n";
        }
        faults.clear();
        return all;
    }

    static void handle(QAccessibleEvent* event) {
        if (current != nullptr && qobject_cast<textview::TextView*>(event->object()) != nullptr) {
            current->take(event);
        }
    }
    // Offsets count characters; a character beyond the Basic Multilingual Plane is two
    // units of the copy.
    qsizetype unitOf(int characters) const {
        qsizetype unit = 0;
        for (int k = 0; k < characters && unit < text.size(); ++k) {
            unit += text.at(unit).isHighSurrogate() && unit + 1 < text.size() ? 2 : 1;
        }
        return unit;
    }
    void take(QAccessibleEvent* event) {
        switch (event->type()) {
            case QAccessible::TextInserted: {
                auto* inserted = dynamic_cast<QAccessibleTextInsertEvent*>(event);
                if (inserted == nullptr || inserted->changePosition() > text.size()) {
                    faults.push_back("bad insertion");
                    return;
                }
                text.insert(unitOf(inserted->changePosition()), inserted->textInserted());
                longestTold = std::max(longestTold, inserted->textInserted().size());
                break;
            }
            case QAccessible::TextRemoved: {
                auto* removed = dynamic_cast<QAccessibleTextRemoveEvent*>(event);
                if (removed == nullptr ||
                    text.mid(unitOf(removed->changePosition()), removed->textRemoved().size()) !=
                        removed->textRemoved()) {
                    faults.push_back("removal of text that is not there");
                    return;
                }
                text.remove(unitOf(removed->changePosition()), removed->textRemoved().size());
                longestTold = std::max(longestTold, removed->textRemoved().size());
                break;
            }
            case QAccessible::TextUpdated: {
                // Only a whole text replaced is told so: both texts are the starts of the
                // old and the new text, bounded; the reader re-reads the rest.
                auto* updated = dynamic_cast<QAccessibleTextUpdateEvent*>(event);
                if (updated == nullptr || updated->changePosition() != 0 ||
                    text.left(updated->textRemoved().size()) != updated->textRemoved() ||
                    updated->textRemoved().size() >
                        qsizetype(textview::TextViewAccessible::kHeadTold) * 2 ||
                    updated->textInserted().size() >
                        qsizetype(textview::TextViewAccessible::kHeadTold) * 2) {
                    faults.push_back(
                        "an update event that is not a whole text's, bounded: " +
                        (updated == nullptr
                             ? QString("of another class")
                             : QString("at %1, removing %2 units of a copy of %3, inserting %4")
                                   .arg(updated->changePosition())
                                   .arg(updated->textRemoved().size())
                                   .arg(text.size())
                                   .arg(updated->textInserted().size())));
                    return;
                }
                text = updated->textInserted();
                replacedWhole = true;
                longestTold = std::max(
                    {longestTold, updated->textRemoved().size(), updated->textInserted().size()});
                break;
            }
            case QAccessible::TextSelectionChanged: {
                auto* selected = dynamic_cast<QAccessibleTextSelectionEvent*>(event);
                if (selected == nullptr) {
                    faults.push_back("bare selection event");
                    return;
                }
                selections.emplace_back(selected->selectionStart(), selected->selectionEnd());
                break;
            }
            case QAccessible::TextCaretMoved: {
                auto* moved = dynamic_cast<QAccessibleTextCursorEvent*>(event);
                if (moved == nullptr) {
                    faults.push_back("bare caret event");
                    return;
                }
                caret = moved->cursorPosition();
                break;
            }
            default:
                break;
        }
    }
};

// Where two texts part, for a failure message: empty when they are the same.
inline std::string firstDifference(const QString& told, const QString& truth) {
    if (told == truth) {
        return {};
    }
    qsizetype at = 0;
    while (at < told.size() && at < truth.size() && told.at(at) == truth.at(at)) {
        ++at;
    }
    return "from unit " + std::to_string(at) + ": told \"" + told.mid(at, 12).toStdString() +
           "\", is \"" + truth.mid(at, 12).toStdString() + "\" (" + std::to_string(told.size()) +
           " and " + std::to_string(truth.size()) + " units)";
}
