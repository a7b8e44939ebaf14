// The text box under random sequences of what hands and programs do to it, offscreen: typing
// in many scripts, keys with Shift and Ctrl, the mouse, selections set from outside, pastes
// of exact bytes, input methods, undo and redo, whole texts in every code page, resizes,
// fonts, idle wrapping and paints. After each step the text must equal a plain model of it,
// the caret and the anchor must stand between characters (never between CR and LF), the
// rows must be those of a fresh wrap of the same text, the row index the scroll bar uses
// must agree with them, no row may be drawn wider than the box, and the top row must be a
// row start; at each paint, what the window shows must be
// what a fresh paint of the box shows; at the end, undoing everything gives the first
// bytes back exactly and redoing it the last ones.
//
// Each fault such a run found stays as a fixed sequence (BoxFuzzSeeds). A longer run:
//   FELM_BOX_FUZZ_SEED=1000 FELM_BOX_FUZZ_COUNT=5000 tests/box_fuzz_tests
//   --gtest_filter=BoxFuzz.RandomSequences
// (FELM_BOX_FUZZ_SCREEN=1 also compares the screen with a fresh paint after every step.)
// BoxFuzz.WideSequences is the profile of UTF-16 and UTF-32 texts (seeds from 100001).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <array>
#include <deque>
#include <random>
#include <set>
#include <sstream>

#include "TMemo.h"
#include "linebreaks.h"
#include "reader_model.h"
#include "screen_pixels.h"
#include "textview.h"

namespace textview {

struct TextViewAccess {
    static std::size_t caret(const TextView& view) { return view.caret_; }
    static std::size_t anchor(const TextView& view) { return view.anchor_; }
    static std::size_t top(const TextView& view) { return view.top_; }
    static std::pair<std::size_t, std::size_t> dragOrigin(const TextView& view) {
        return view.dragOrigin_;
    }
    static bool maybeDrag(const TextView& view) { return view.maybeDrag_; }
    static bool preedit(const TextView& view) { return view.preedit_.has_value(); }
    static QString preeditText(const TextView& view) { return view.preedit_->text; }
    static qreal wrapWidth(const TextView& view) { return view.wordWrap_ ? view.wrapWidth() : 0; }
    static bool topIsRowStart(TextView& view) {
        return view.wrap_.rowAt(view.top_).start == view.top_;
    }

    static std::vector<std::size_t> rowStarts(WrapMap& wrap) {
        std::vector<std::size_t> starts;
        for (Row row = wrap.rowAt(0);; row = wrap.next(row)) {
            if (!starts.empty() && starts.back() == row.start) {
                break;
            }
            starts.push_back(row.start);
        }
        return starts;
    }
    static std::vector<std::size_t> rowStarts(TextView& view) { return rowStarts(view.wrap_); }
    // The first row whose index, as the scroll bar counts it, is not its place among the
    // rows; npos when all agree. Meant once every row is wrapped.
    // The first of the rows `starts` whose index, as the scroll bar counts it, is not its
    // place among them, or whose index does not lead back to it; npos when all agree.
    static std::size_t indexOf(TextView& view, std::size_t at) { return view.wrap_.indexOf(at); }
    static std::size_t misindexedRow(TextView& view, const std::vector<std::size_t>& starts) {
        WrapMap& wrap = view.wrap_;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            if (wrap.indexOf(starts[k]) != k || wrap.rowByIndex(k).start != starts[k]) {
                return k;
            }
        }
        return view.wrap_.rowCount() == starts.size() ? std::string::npos : starts.size();
    }
    // The same text wrapped by a map that never saw an edit.
    static std::vector<std::size_t> freshRowStarts(TextView& view) {
        textcore::Document document;
        document.setLineFeed(view.document_.lineFeed());
        document.replaceAll(view.document_.text());
        WrapMap fresh(document, view.widths_, view.decoder_);
        fresh.setWidth(wrapWidth(view));
        return rowStarts(fresh);
    }
    // Rows that do not fit the box: their text (blanks at the end aside) is drawn wider
    // than the wrap width, the lean of its last glyph included, though they hold more than
    // one character. How wide `content` is drawn as one row in the box's font.
    static qreal drawnWidth(TextView& view, std::string_view content) {
        return RowLayout(content, view.widths_, view.decoder_, Qt::black).naturalWidth();
    }
    static std::vector<std::size_t> overwideRows(TextView& view) {
        std::vector<std::size_t> wide;
        const qreal width = wrapWidth(view);
        if (width <= 0) {
            return wide;
        }
        const std::vector<std::size_t> starts = rowStarts(view);
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const Row row = view.wrap_.rowAt(starts[k]);
            std::string content = view.rowContent(row);
            const textview::Decoder& decoder = view.decoder_;
            while (decoder.isBefore(content, content.size(), ' ') ||
                   decoder.isBefore(content, content.size(), '\t')) {
                content.resize(content.size() - decoder.unitSize());
            }
            const qreal drawn = drawnWidth(view, content);
            const bool oneCharacter = view.nextCharacter(row.start) >= row.start + content.size();
            if (drawn > width && !oneCharacter) {
                wide.push_back(row.start);
                wide.push_back(row.end);
                wide.push_back(static_cast<std::size_t>(drawn));
                wide.push_back(static_cast<std::size_t>(width));
            }
        }
        return wide;
    }
    // The first row whose text, laid out by Qt in the box's font apart from the box's own
    // measuring, is wider than the wrap width, or whose ink passes the viewport's right edge
    // where it is cut; "" when none. A row of one character may be wider than the box.
    static std::string drawnPastTheEdge(TextView& view) {
        const qreal width = wrapWidth(view);
        const QFont font = view.shownFont();
        for (const std::size_t start : rowStarts(view)) {
            std::string content = view.rowContent(view.wrap_.rowAt(start));
            while (!content.empty() && content.back() == ' ') {
                content.pop_back();
            }
            const QString text = QString::fromUtf8(content.data(), qsizetype(content.size()));
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
            if (characters.toNextBoundary() >= text.size()) {
                continue;
            }
            QTextLayout layout(text, font);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(1e6);
            layout.endLayout();
            QImage image(static_cast<int>(line.naturalTextWidth() + 2 * line.height()),
                         static_cast<int>(std::ceil(line.height())), QImage::Format_RGB32);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                painter.setPen(Qt::black);
                layout.draw(&painter, QPointF(0, 0));
            }
            int ink = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = image.width() - 1; x >= ink; --x) {
                    if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                        ink = x + 1;
                        break;
                    }
                }
            }
            if (line.naturalTextWidth() > width ||
                TextView::kMargin + ink > view.viewport()->width()) {
                return "row \"" + content + "\" is " + std::to_string(line.naturalTextWidth()) +
                       " px wide, inked to " + std::to_string(ink) + ", in a box of " +
                       std::to_string(width) + " (viewport " +
                       std::to_string(view.viewport()->width()) + ") in " +
                       font.toString().toStdString();
            }
        }
        return {};
    }
    static qreal tabStop(const TextView& view) { return view.widths_.tabStop(); }
    static void wrapAll(TextView& view) {
        QElapsedTimer clock;
        clock.start();
        while (view.wrap_.wrapSome(clock, 1000)) {
        }
    }
};

}  // namespace textview

using textview::TextView;
using textview::TextViewAccess;
using namespace std::string_literals;

namespace {

const textcore::CodePage& utf8CodePage() {
    return textcore::systemCodePage();
}

// Every CR LF stays, a lone CR or LF becomes CR LF.
bool isWide(const textcore::CodePage& codePage) {
    return codePage.unitSize() > 1;
}

std::string crLf(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else if (bytes[i] == '\r' || bytes[i] == '\n') {
            out += "\r\n";
        } else {
            out += bytes[i];
        }
    }
    return out;
}

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Whether `at` lies inside a well-formed UTF-8 sequence of `text`.
bool insideUtf8Character(std::string_view text, std::size_t at) {
    for (std::size_t back = 1; back <= 3 && back <= at && at < text.size(); ++back) {
        const textview::Decoded d = textview::decodeUtf8(text, at - back);
        if (d.valid && d.length > back) {
            return true;
        }
    }
    return false;
}

// Whether `at` lies where no caret of a UTF-16 or UTF-32 text may stand: inside a unit,
// between the halves of a surrogate pair or of a CR LF, or before the byte-order mark.
bool insideUnits(std::string_view text, std::size_t at, const textcore::CodePage& codePage) {
    const auto& wide = dynamic_cast<const textcore::WideCodePage&>(codePage);
    const std::size_t size = wide.unitSize();
    if (at == text.size()) {
        return false;
    }
    if (at % size != 0) {
        return true;
    }
    if (at == 0) {
        return text.size() >= size && wide.unit(text, 0) == 0xFEFF;
    }
    if (at + size > text.size()) {
        return false;
    }
    const char32_t before = wide.unit(text, at - size);
    const char32_t here = wide.unit(text, at);
    return (size == 2 && before >= 0xD800 && before <= 0xDBFF && here >= 0xDC00 &&
            here <= 0xDFFF) ||
           (before == '\r' && here == '\n');
}

const char* const kPieces[] = {
    "word ",
    "the quick brown fox ",
    "привет мир ",
    "Съешь же ещё ",
    "😀",
    "👍🏽",
    "👨‍👩‍👧",
    "e\u0301",
    "a\u0308\u0323 ",
    "\u0436\u0301",
    "\u0628\u0651\u064E",
    "\u6F22\u0301",
    "\u05D0\u05B8\u0301 ",
    "漢字かな交じり文 ",
    "שלום עולם ",
    "مرحبا بالعالم ",
    "\u200B",
    "\u200D",
    "\uFEFF",
    "\u00AD",
    "\u0600",
    "\t",
    "  ",
    "-",
    "x",
    "€",
    "ё",
    "\n",
    "\r",
    "\r\n",
    "a\n",
};
// Index 3 stands for the zero byte.
const char* const kBytePieces[] = {"\xE2",     "\x82\xAC", "\xFF", "",   "\xC0\x80",
                                   "\xF0\x9F", "\x98\x80", "\r",   "\n", "\r\n"};

class Box {
  public:
    explicit Box(std::uint32_t seed) : rng_(seed) {
        // A caret that blinks on a timer would make the screen differ from one look to the
        // next.
        QApplication::setCursorFlashTime(0);
        window_.resize(400, 300);
        auto* layout = new QVBoxLayout(&window_);
        memo_ = new TMemo(&window_);
        layout->addWidget(memo_);
        window_.show();
        view_ = dynamic_cast<TextView*>(memo_->Engine().widget());
        view_->setFocus();
        QApplication::processEvents();
        reader_.listen();
        reader_.caret = 0;  // in the empty text
        started();
    }
    ~Box() { reader_.stop(); }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    TMemo& memo() { return *memo_; }
    TextView& view() { return *view_; }
    QWidget& window() { return window_; }
    std::mt19937& rng() { return rng_; }
    const std::string& model() const { return model_; }

    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }
    bool chance(int percent) { return pick(100) < static_cast<std::size_t>(percent); }

    // --- what is done to the box; each checks what it must have done ---

    void type(const QString& text) {
        note("type " + utf8(text));
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        if (!text.isEmpty() && text.front().category() != QChar::Other_Control) {
            expectReplacement(crLf(utf8(text)));
        }
        QApplication::sendEvent(view_, &press);
        check();
    }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        note("key " + std::to_string(key) + " mod " + std::to_string(modifiers.toInt()));
        const std::string before = view_->text();
        const std::size_t caret = TextViewAccess::caret(*view_);
        const std::size_t from = view_->selStart();
        const std::size_t to = from + view_->selLength();
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(view_, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(view_, &release);
        const std::string after = view_->text();
        const bool control = modifiers & Qt::ControlModifier;
        if (key == Qt::Key_Return) {
            model_ = before.substr(0, from) + *textcore::encodeUtf8("\r\n", view_->codePage()) +
                     before.substr(to);
        } else if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && from < to) {
            model_ = before.substr(0, from) + before.substr(to);
        } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            // Some characters at the caret went: before it for Backspace, behind it else.
            const std::size_t gone = before.size() - std::min(before.size(), after.size());
            model_ = key == Qt::Key_Backspace
                         ? before.substr(0, caret - std::min(caret, gone)) + before.substr(caret)
                         : before.substr(0, caret) +
                               before.substr(std::min(before.size(), caret + gone));
        } else if (control && (key == Qt::Key_Z || key == Qt::Key_Y)) {
            EXPECT_TRUE(seen_.count(after)) << "undo or redo made a text never seen" << log();
            model_ = after;
        } else if (control && key == Qt::Key_X) {
            model_ = before.substr(0, from) + before.substr(to);
        }
        check();
    }

    void mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        note("mouse " + std::to_string(type) + " " + std::to_string(at.x()) + "," +
             std::to_string(at.y()));
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view_->viewport()->mapToGlobal(at), button, held, modifiers);
        if (type == QEvent::MouseButtonPress && TextViewAccess::preedit(*view_)) {
            // A press keeps what was composed.
            expectReplacement(crLf(utf8(TextViewAccess::preeditText(*view_))));
        }
        QApplication::sendEvent(view_->viewport(), &event);
        check();
    }
    void click(QPoint at, int times) {
        for (int i = 0; i < times; ++i) {
            mouse(QEvent::MouseButtonPress, at);
            if (i == 1) {
                mouse(QEvent::MouseButtonDblClick, at);
            }
            mouse(QEvent::MouseButtonRelease, at);
        }
    }
    // A move with the button held; a press in the selection would start dragging it out,
    // which waits for a drop no one makes here, so such a press is let go instead.
    void drag(QPoint to) {
        if (TextViewAccess::maybeDrag(*view_)) {
            mouse(QEvent::MouseButtonRelease, to);
        } else {
            mouse(QEvent::MouseMove, to);
        }
    }

    void setSelection(std::size_t start, std::size_t end) {
        note("setSelection " + std::to_string(start) + " " + std::to_string(end));
        view_->setSelection(start, end);
        check();
    }
    void selStart(std::size_t start) {
        note("SetSelStart " + std::to_string(start));
        memo_->SetSelStart(start);
        check();
    }
    void selLength(std::size_t length) {
        note("SetSelLength " + std::to_string(length));
        const std::size_t start = memo_->SelStart();
        memo_->SetSelLength(length);
        EXPECT_EQ(memo_->SelStart(), start) << log();
        // The end is snapped back to a character's start; a length beyond the text selects
        // to its end, however large.
        const std::size_t end = memo_->SelStart() + memo_->SelLength();
        if (length >= view_->length() - start) {
            // In UTF-16 a cut unit at the end stays behind the last caret position.
            const std::size_t last =
                view_->length() - view_->length() % view_->codePage().unitSize();
            EXPECT_EQ(end, last) << log();
        } else {
            EXPECT_LE(end, start + length) << log();
        }
        check();
    }

    // Pastes exact bytes, as another box of this program offers them.
    void pasteBytes(const std::string& bytes) {
        note("paste " + escaped(bytes));
        auto* mime = new QMimeData;
        mime->setData(kMemoBytesMimeType, QByteArray(bytes.data(), qsizetype(bytes.size())));
        const std::string_view name = view_->codePage().name();
        mime->setData(kMemoCodePageMimeType, QByteArray(name.data(), qsizetype(name.size())));
        mime->setText(QStringLiteral("?"));
        QGuiApplication::clipboard()->setMimeData(mime);
        const textcore::CodePage& page = view_->codePage();
        if (!isWide(page)) {
            expectReplacementBytes(crLf(bytes));
        } else if (bytes.size() % page.unitSize() == 0) {
            expectReplacementBytes(bytes);
        } else {
            // Not whole units: what they read as goes in, a cut unit as U+FFFD.
            expectReplacement(crLf(textcore::toUtf8(bytes, page)));
        }
        view_->paste();
        check();
    }

    void commit(const QString& text, int replaceFrom = 0, int replaceLength = 0,
                const QString& preedit = {}) {
        note("commit " + utf8(text) + " replace " + std::to_string(replaceFrom) + "+" +
             std::to_string(replaceLength) + " preedit " + utf8(preedit));
        QInputMethodEvent event(preedit, {});
        event.setCommitString(text, replaceFrom, replaceLength);
        const std::string before = view_->text();
        if (replaceFrom == 0 && replaceLength == 0 && !text.isEmpty()) {
            expectReplacement(crLf(utf8(text)));
        }
        QApplication::sendEvent(view_, &event);
        if (replaceFrom != 0 || replaceLength != 0) {
            model_ = view_->text();  // what was taken back is the method's business
        }
        check();
    }

    void replaceAll(std::string text, const textcore::CodePage& codePage) {
        note("replaceAll " + std::string(codePage.name()) + " " + escaped(text));
        // Texts in UTF-16 are made with their line breaks in CR LF units already.
        const std::string normalised = isWide(codePage) ? text : crLf(text);
        memo_->replaceText(std::move(text), codePage);
        if (normalised != model_) {
            model_ = normalised;
            started();
        }
        check();
    }

    // The same bytes read in another code page: not one of them changes.
    void codePage(const textcore::CodePage& codePage) {
        note("codePage " + std::string(codePage.name()));
        view_->setCodePage(codePage);
        check();
    }

    void resize(int width, int height) {
        note("resize " + std::to_string(width) + "x" + std::to_string(height));
        window_.resize(width, height);
        QApplication::processEvents();
        check();
    }
    void font(int points) {
        TFont font;
        font.SetSize(points);
        this->font(font);
    }
    void font(const TFont& font) {
        note("font " + font.Name + " " + std::to_string(font.Height) +
             (font.Style.bold ? " bold" : "") + (font.Style.italic ? " italic" : ""));
        memo_->SetFont(font);
        check();
    }
    void idle() {
        note("idle");
        QApplication::processEvents();
        TextViewAccess::wrapAll(*view_);
        check();
    }
    // Rows are painted again only where their look changed: what the window shows is
    // still what a paint of the whole box gives.
    void paint() {
        note("paint");
        QApplication::processEvents();
        screenIsFresh();
        check();
    }
    // FELM_BOX_FUZZ_PICTURES=folder keeps the two pictures of a difference there.
    void screenIsFresh() {
        const QImage screen = onScreen(view_->viewport());
        const QImage fresh = freshPaint(view_->viewport());
        if (screen != fresh && std::getenv("FELM_BOX_FUZZ_PICTURES") != nullptr) {
            const QString folder = qEnvironmentVariable("FELM_BOX_FUZZ_PICTURES");
            screen.save(folder + "/screen.png");
            fresh.save(folder + "/fresh.png");
        }
        ASSERT_EQ(screen, fresh) << "the screen shows what the box no longer holds" << log();
    }

    // At the end: every step undone gives the first bytes, every one redone the last.
    void undoAndRedoAll() {
        const std::string last = view_->text();
        int undone = 0;
        for (; view_->canUndo() && undone < 100000; ++undone) {
            view_->undo();
        }
        EXPECT_EQ(view_->text(), original_) << "undo to the start" << log();
        // As many steps redone: steps undone before the end stay undone.
        for (int i = 0; i < undone; ++i) {
            ASSERT_TRUE(view_->canRedo()) << log();
            view_->redo();
        }
        EXPECT_EQ(view_->text(), last) << "redo to the end" << log();
    }

    // What must hold after every step.
    void check() {
        if (kScreenEveryStep) {
            screenIsFresh();
        }
        TextView& v = *view_;
        const std::string text = v.text();
        ASSERT_EQ(text, model_) << "the text is not the model's" << log();
        seen_.insert(text);
        const bool utf8 = &v.codePage() == &utf8CodePage();
        for (const auto& [what, at] :
             {std::pair{"caret", TextViewAccess::caret(v)},
              std::pair{"anchor", TextViewAccess::anchor(v)},
              std::pair{"drag origin", TextViewAccess::dragOrigin(v).first},
              std::pair{"drag end", TextViewAccess::dragOrigin(v).second}}) {
            ASSERT_LE(at, text.size()) << what << log();
            // (In UTF-16 and UTF-32 the bytes 0D 0A may be halves of other units.)
            ASSERT_FALSE(!isWide(v.codePage()) && at > 0 && at < text.size() &&
                         text[at - 1] == '\r' && text[at] == '\n')
                << what << " between CR and LF at " << at << log();
            ASSERT_FALSE(utf8 && insideUtf8Character(text, at))
                << what << " inside a character at " << at << log();
            ASSERT_FALSE(isWide(v.codePage()) && insideUnits(text, at, v.codePage()))
                << what << " inside a unit, a pair or a CR LF at " << at << log();
        }
        ASSERT_TRUE(TextViewAccess::topIsRowStart(v)) << "top " << TextViewAccess::top(v) << log();
        // A screen reader's copy, kept from the events alone, is the text; its caret too.
        ASSERT_EQ(reader_.takeFaults(), "") << log();
        ASSERT_EQ(reader_.caret,
                  QAccessible::queryAccessibleInterface(&v)->textInterface()->cursorPosition())
            << log();
        if (text.size() <= kCheckRowsUpTo && rowsEveryStep_) {
            ASSERT_EQ(firstDifference(reader_.text, readable(text, v.codePage())), "")
                << "the reader's copy" << log();
            const std::vector<std::size_t> starts = TextViewAccess::rowStarts(v);
            ASSERT_EQ(starts, TextViewAccess::freshRowStarts(v))
                << "rows after edits differ from a fresh wrap" << log();
            ASSERT_EQ(TextViewAccess::misindexedRow(v, starts), std::string::npos)
                << "the row index disagrees with the rows (" << v.codePage().name() << ")" << log();
            const std::vector<std::size_t> wide = TextViewAccess::overwideRows(v);
            ASSERT_TRUE(wide.empty())
                << "row [" << wide[0] << ", " << wide[1] << ") "
                << escaped(text.substr(wide[0], wide[1] - wide[0])) << " is " << wide[2]
                << " px in a box of " << wide[3] << " (" << v.codePage().name() << ")" << log();
        }
    }

    // Off: the rows are compared with a fresh wrap only at the next check after it is on
    // again (a walk through all rows wraps them, so it would hide what edits leave unwrapped).
    void rowsEveryStep(bool on) { rowsEveryStep_ = on; }

    std::string log() const {
        std::ostringstream out;
        out << "\nlast steps:";
        for (const std::string& step : steps_) {
            out << "\n  " << step;
        }
        return out.str();
    }

    // Rows are compared with a fresh wrap for texts up to this size (walking them all is
    // slow beyond it); the seeds of large texts check what they are about themselves.
    static constexpr std::size_t kCheckRowsUpTo = 70000;
    // The screen is compared with a fresh paint at every step, not only at paint steps.
    const bool kScreenEveryStep = std::getenv("FELM_BOX_FUZZ_SCREEN") != nullptr;
    // The failure message names this many steps before it (FELM_BOX_FUZZ_LOG for more).
    const std::size_t kLoggedSteps =
        std::getenv("FELM_BOX_FUZZ_LOG") != nullptr
            ? std::strtoul(std::getenv("FELM_BOX_FUZZ_LOG"), nullptr, 10)
            : 40;

  private:
    void started() {
        original_ = view_->text();
        model_ = original_;
        seen_ = {original_};
    }
    void expectReplacement(const std::string& utf8Bytes) {
        const std::optional<std::string> bytes = textcore::encodeUtf8(utf8Bytes, view_->codePage());
        if (bytes) {
            expectReplacementBytes(*bytes);
        }
    }
    void expectReplacementBytes(const std::string& bytes) {
        const std::size_t from = view_->selStart();
        model_ = model_.substr(0, from) + bytes + model_.substr(from + view_->selLength());
    }
    static std::string escaped(std::string_view bytes) {
        std::string out;
        for (const unsigned char c : bytes.substr(0, 60)) {
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        }
        return bytes.size() > 60 ? out + "... (" + std::to_string(bytes.size()) + " bytes)" : out;
    }
    void note(std::string step) {
        steps_.push_back(std::move(step) + "  (at " +
                         std::to_string(TextViewAccess::anchor(*view_)) + "-" +
                         std::to_string(TextViewAccess::caret(*view_)) + " of " +
                         std::to_string(view_->length()) + ")");
        if (steps_.size() > kLoggedSteps) {
            steps_.pop_front();
        }
    }

    QWidget window_;
    TMemo* memo_ = nullptr;
    TextView* view_ = nullptr;
    std::mt19937 rng_;
    ReaderModel reader_;
    std::string model_;
    std::string original_;
    std::set<std::string> seen_;
    std::deque<std::string> steps_;
    bool rowsEveryStep_ = true;
};

// --- the random sequences ---

QString randomText(Box& box, std::size_t pieces) {
    std::string bytes;
    for (std::size_t i = 0; i < pieces; ++i) {
        bytes += kPieces[box.pick(std::size(kPieces))];
    }
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Units of UTF-16 or UTF-32 with their breaks in CR LF units, now and then a unit that is no
// character, and at
// the end of a whole text maybe a byte alone: texts as they come from files.
std::string randomUnits(Box& box, std::size_t pieces, const textcore::CodePage& codePage,
                        bool wholeText) {
    std::string bytes;
    for (std::size_t i = 0; i < pieces; ++i) {
        if (box.chance(10)) {
            // A lone surrogate, or in UTF-32 a unit beyond U+10FFFF.
            const char high = char(0xD8 + box.pick(8));
            const bool big = codePage.name().ends_with("BE");
            if (codePage.unitSize() == 2) {
                bytes += big ? std::string{high, 'x'} : std::string{'x', high};
            } else {
                const std::string unit{'\0', char(0x11 + box.pick(0x30)), high, 'x'};
                bytes += big ? unit : std::string(unit.rbegin(), unit.rend());
            }
        } else {
            bytes += textcore::encodeUtf8(crLf(kPieces[box.pick(std::size(kPieces))]), codePage)
                         .value_or("");
        }
    }
    if (wholeText && box.chance(10)) {
        bytes += char(box.pick(256));
    }
    return bytes;
}

std::string randomBytes(Box& box, std::size_t pieces, bool singleByte) {
    std::string bytes;
    for (std::size_t i = 0; i < pieces; ++i) {
        if (singleByte) {
            bytes += box.chance(10) ? "\r\n"s : std::string(1, char(0x20 + box.pick(0xE0)));
        } else if (box.chance(30)) {
            const int k = int(box.pick(std::size(kBytePieces)));
            bytes += k == 3 ? "\0"s : std::string(kBytePieces[k]);
        } else {
            bytes += kPieces[box.pick(std::size(kPieces))];
        }
    }
    return bytes;
}

QPoint randomPoint(Box& box) {
    const QWidget* viewport = box.view().viewport();
    return QPoint(int(box.pick(std::size_t(viewport->width() + 40))) - 20,
                  int(box.pick(std::size_t(viewport->height() + 40))) - 20);
}

// One of the code pages a text may be in; in the wide profile any of the eight, else UTF-16
// beside the single-byte ones.
const textcore::CodePage& randomCodePage(Box& box, bool wide) {
    switch (box.pick(8)) {
        case 3:
            return textcore::utf16leCodePage();
        case 4:
            return textcore::utf16beCodePage();
        case 0:
            return textcore::windows1251CodePage();
        case 1:
            return textcore::koi8rCodePage();
        case 2:
            return textcore::ibm866CodePage();
        case 5:
            return wide ? textcore::utf32leCodePage() : utf8CodePage();
        case 6:
            return wide ? textcore::utf32beCodePage() : utf8CodePage();
        default:
            return utf8CodePage();
    }
}

// `wide`: the profile of texts in UTF-16 and UTF-32, with long pastes of many scripts and
// pastes of bytes that are not whole units.
void randomStep(Box& box, bool wide) {
    const textcore::CodePage& page = box.view().codePage();
    const bool singleByte = &page != &utf8CodePage();
    const std::size_t length = box.view().length();
    const auto somewhere = [&] { return box.pick(length + 3); };
    static const int keys[] = {Qt::Key_Left,      Qt::Key_Right,  Qt::Key_Up,     Qt::Key_Down,
                               Qt::Key_Home,      Qt::Key_End,    Qt::Key_PageUp, Qt::Key_PageDown,
                               Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Z,
                               Qt::Key_Y,         Qt::Key_A,      Qt::Key_X,      Qt::Key_C};
    switch (box.pick(20)) {
        case 0:
        case 1:
        case 2:
            box.type(randomText(box, 1 + box.pick(3)));
            break;
        case 3:
        case 4:
        case 5:
        case 6: {
            const int key = keys[box.pick(std::size(keys))];
            const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
            Qt::KeyboardModifiers modifiers = letter ? Qt::ControlModifier : Qt::NoModifier;
            if (!letter && box.chance(40)) {
                modifiers |= Qt::ControlModifier;
            }
            if (!letter && box.chance(40)) {
                modifiers |= Qt::ShiftModifier;
            }
            box.key(key, modifiers);
            break;
        }
        case 7:
            box.click(randomPoint(box), 1 + int(box.pick(3)));
            break;
        case 8: {
            // A drag, maybe by words or lines, with an edit while the button is held.
            box.click(randomPoint(box), int(box.pick(3)));
            box.mouse(QEvent::MouseButtonPress, randomPoint(box),
                      box.chance(20) ? Qt::ShiftModifier : Qt::NoModifier);
            for (std::size_t i = 0, n = 1 + box.pick(4); i < n; ++i) {
                box.drag(randomPoint(box));
                if (box.chance(30)) {
                    box.chance(50) ? box.key(Qt::Key_Backspace) : box.type(randomText(box, 1));
                }
            }
            box.mouse(QEvent::MouseButtonRelease, randomPoint(box));
            break;
        }
        case 9: {
            const std::size_t huge = std::numeric_limits<std::size_t>::max() - box.pick(3);
            switch (box.pick(3)) {
                case 0:
                    box.setSelection(somewhere(), somewhere());
                    break;
                case 1:
                    box.selStart(somewhere());
                    break;
                default:
                    box.selLength(box.chance(20) ? huge : somewhere());
                    break;
            }
            break;
        }
        case 10:
        case 11: {
            const std::size_t pieces =
                wide && box.chance(3) ? 200 + box.pick(1200) : 1 + box.pick(4);
            box.pasteBytes(isWide(page) ? randomUnits(box, pieces, page, wide)
                                        : randomBytes(box, pieces, singleByte));
            break;
        }
        case 12: {
            const QString text = randomText(box, box.pick(3));
            if (box.chance(25)) {
                box.commit(text, -int(box.pick(4)), int(box.pick(6)));
            } else {
                box.commit(text, 0, 0, box.chance(40) ? randomText(box, 1) : QString());
            }
            break;
        }
        case 13:
            box.chance(50) ? box.key(Qt::Key_Z, Qt::ControlModifier)
                           : box.key(Qt::Key_Y, Qt::ControlModifier);
            break;
        case 14:
            if (wide && box.chance(15)) {
                box.codePage(randomCodePage(box, true));
            } else if (box.chance(15)) {
                const textcore::CodePage& codePage = randomCodePage(box, wide);
                box.replaceAll(isWide(codePage)
                                   ? randomUnits(box, box.pick(60), codePage, true)
                                   : randomBytes(box, box.pick(60), &codePage != &utf8CodePage()),
                               codePage);
            } else {
                box.idle();
            }
            break;
        case 15:
            box.resize(60 + int(box.pick(500)), 40 + int(box.pick(400)));
            break;
        case 16: {
            // Faces with their own italic and bold, and fallback fonts for what they lack.
            static const char* const kFaces[] = {"Tahoma", "DejaVu Serif", "Liberation Mono",
                                                 "Liberation Serif"};
            TFont font;
            font.Name = kFaces[box.pick(std::size(kFaces))];
            font.SetSize(6 + int(box.pick(20)));
            font.Style.bold = box.chance(30);
            font.Style.italic = box.chance(30);
            box.font(font);
            break;
        }
        case 17:
            box.paint();
            break;
        default:
            box.type(randomText(box, 1));
            break;
    }
}

std::uint32_t fromEnvironment(const char* name, std::uint32_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10))
                            : fallback;
}

void randomSequences(std::uint32_t defaultFirst, bool wide) {
    const std::uint32_t first = fromEnvironment("FELM_BOX_FUZZ_SEED", defaultFirst);
    const std::uint32_t count = fromEnvironment("FELM_BOX_FUZZ_COUNT", wide ? 5 : 25);
    const std::size_t steps = fromEnvironment("FELM_BOX_FUZZ_STEPS", 60);
    for (std::uint32_t seed = first; seed < first + count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Box box(seed);
        if (wide) {
            const textcore::CodePage& page = randomCodePage(box, true);
            box.replaceAll(isWide(page) ? randomUnits(box, box.pick(150), page, true)
                                        : randomBytes(box, box.pick(80), &page != &utf8CodePage()),
                           page);
        } else {
            box.replaceAll(randomBytes(box, box.pick(80), false), utf8CodePage());
        }
        for (std::size_t i = 0; i < steps && !::testing::Test::HasFatalFailure(); ++i) {
            randomStep(box, wide);
        }
        if (::testing::Test::HasFailure()) {
            return;
        }
        box.undoAndRedoAll();
    }
}

TEST(BoxFuzz, RandomSequences) {
    randomSequences(1, false);
}

// Texts in UTF-16 and UTF-32 switched among all eight code pages, long pastes of many
// scripts, bytes that are not whole units; seeds of their own (FELM_BOX_FUZZ_SEED picks
// the first as above, with --gtest_filter=BoxFuzz.WideSequences).
TEST(BoxFuzz, WideSequences) {
    randomSequences(100001, true);
}

// --- the faults found, each a fixed sequence ---

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// A: an input method's or a key's line break is CR LF like any other; a commit with a
// range after it reads no byte outside the row.
TEST(BoxFuzzSeeds, A_LineBreaksFromInputMethodsAndKeys) {
    Box box(1);
    box.replaceAll("ab", utf8CodePage());
    box.setSelection(1, 1);
    box.commit(QStringLiteral("x\ny"));
    box.commit(QStringLiteral("\r"));
    box.commit(QStringLiteral("z"), -2, 3);
    box.type(QStringLiteral("a\n"));
    box.undoAndRedoAll();
}

// B: a run of one character class longer than the search window.
TEST(BoxFuzzSeeds, B_WordStepsInALongRunStopBetweenCharacters) {
    Box box(2);
    box.replaceAll(repeat("─", 30000) + " end", utf8CodePage());
    box.key(Qt::Key_Home, Qt::ControlModifier);
    box.key(Qt::Key_Right, Qt::ControlModifier);
    box.type(QStringLiteral("x"));
    box.key(Qt::Key_End, Qt::ControlModifier);
    box.key(Qt::Key_Left, Qt::ControlModifier);
    box.key(Qt::Key_Left, Qt::ControlModifier);
    box.key(Qt::Key_Left, Qt::ControlModifier);
    box.key(Qt::Key_Backspace, Qt::ControlModifier);
    box.setSelection(50001, 50001);
    box.click(QPoint(30, 5), 2);
    box.undoAndRedoAll();
}

// C: joining two lines where the row map cut its pieces.
TEST(BoxFuzzSeeds, C_JoiningLinesAtAPieceBoundaryMakesOneRow) {
    Box box(3);
    box.replaceAll(repeat("abcdefghijklmn\r\n", 8192), utf8CodePage());
    box.setSelection(65536, 65536);
    box.key(Qt::Key_Backspace);
    EXPECT_EQ(TextViewAccess::rowStarts(box.view()), TextViewAccess::freshRowStarts(box.view()));
    box.key(Qt::Key_Home);
    EXPECT_EQ(TextViewAccess::caret(box.view()), 65536u - 16u);
    box.setSelection(65520, 65520);
    box.key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(TextViewAccess::rowStarts(box.view()), TextViewAccess::freshRowStarts(box.view()));
    box.undoAndRedoAll();
}

// D: an edit while the mouse still holds a word selection.
TEST(BoxFuzzSeeds, D_AnEditDuringAMouseDragMovesItsOrigin) {
    Box box(4);
    box.replaceAll("alpha beta gamma €€€ delta", utf8CodePage());
    box.idle();
    box.click(QPoint(200, 5), 1);  // behind the text: the last word
    box.mouse(QEvent::MouseButtonPress, QPoint(200, 5));
    box.mouse(QEvent::MouseButtonDblClick, QPoint(200, 5));
    box.key(Qt::Key_Backspace);
    box.setSelection(0, 14);
    box.key(Qt::Key_Delete);
    box.drag(QPoint(3, 5));
    box.drag(QPoint(300, 5));
    box.mouse(QEvent::MouseButtonRelease, QPoint(300, 5));
    box.undoAndRedoAll();
}

// A line taken by a triple click starts after the byte-order mark of UTF-16, and so does
// the origin a drag by lines keeps.
TEST(BoxFuzzSeeds, N_ALineTakenInUtf16StartsAfterItsMark) {
    Box box(15037);
    for (const textcore::CodePage* page :
         {static_cast<const textcore::CodePage*>(&textcore::utf16leCodePage()),
          static_cast<const textcore::CodePage*>(&textcore::utf16beCodePage())}) {
        box.replaceAll(*textcore::encodeUtf8("\uFEFFfirst line\r\nsecond", *page), *page);
        box.idle();
        box.mouse(QEvent::MouseButtonPress, QPoint(30, 5));
        box.click(QPoint(30, 5), 3);
        box.mouse(QEvent::MouseButtonPress, QPoint(30, 5));
        box.drag(QPoint(40, 30));
        box.mouse(QEvent::MouseButtonRelease, QPoint(40, 30));
    }
}

// Q: bytes of the box's own format that are not whole units, pasted into UTF-16 or UTF-32,
// go in as the characters they read as: the units behind them keep their places, the line
// breaks stay line breaks, and no row starts inside a unit after a resize or undo and redo.
TEST(BoxFuzzSeeds, Q_APasteOfCutUnitsShiftsNoUnitBehindIt) {
    Box box(19);
    for (const textcore::CodePage* page : std::initializer_list<const textcore::CodePage*>{
             &textcore::utf16leCodePage(), &textcore::utf32beCodePage()}) {
        box.replaceAll(*textcore::encodeUtf8("ab\r\ncd\r\nef", *page), *page);
        box.setSelection(page->unitSize(), page->unitSize());
        box.pasteBytes("xyz");
        EXPECT_EQ(TextViewAccess::rowStarts(box.view()).size(), 3u);
        const std::string read = textcore::toUtf8(box.view().text(), *page);
        EXPECT_EQ(read.substr(read.find('b')), "b\r\ncd\r\nef");
        box.undoAndRedoAll();
    }
    // A long paste of an odd number of bytes into a long text, then a resize.
    const textcore::CodePage& page = textcore::utf16beCodePage();
    box.replaceAll(*textcore::encodeUtf8(repeat("שלום 漢字 привет\r\n", 4000), page), page);
    box.setSelection(1000, 1000);
    box.pasteBytes(repeat("xyz", 33463));
    box.resize(300, 200);
    box.undoAndRedoAll();
    box.resize(420, 200);
}

// R: a row painted again alone shows what a paint of the whole box shows, however far its
// ink reaches past its own box: marks stacked high over a letter typed in the third row
// reach over the rows above it, and go again.
TEST(BoxFuzzSeeds, R_ARowRepaintedAloneIsAFullPaint) {
    Box box(20);
    for (const char* face : {"DejaVu Sans", "Liberation Serif"}) {
        TFont font;
        font.Name = face;
        font.Height = -40;
        box.font(font);
        box.replaceAll("word\r\nword\r\n", utf8CodePage());
        box.paint();
        box.key(Qt::Key_End, Qt::ControlModifier);
        box.type("Ж");
        box.paint();
        for (const char* mark : {"\u0301", "\u0308", "\u0301", "\u0308", "\u0301"}) {
            box.type(mark);
            box.paint();
        }
        for (int i = 0; i < 5; ++i) {
            box.key(Qt::Key_Backspace);
            box.paint();
        }
    }
}

// E: positions set from outside inside a character.
TEST(BoxFuzzSeeds, E_SelectionsSetInsideACharacterSnapToItsStart) {
    Box box(5);
    box.replaceAll("€", utf8CodePage());
    box.setSelection(1, 1);
    box.type(QStringLiteral("x"));
    box.replaceAll("a😀b\r\nc", utf8CodePage());
    box.selStart(3);
    box.selLength(2);
    box.type(QStringLiteral("y"));
    box.setSelection(7, 2);
    box.undoAndRedoAll();
}

// F: an edit that joins bytes into a new character around the caret.
TEST(BoxFuzzSeeds, F_AnEditJoiningBytesIntoACharacterMovesTheCaretOut) {
    Box box(6);
    box.replaceAll("\xE2x\x82\xAC", utf8CodePage());
    box.setSelection(2, 2);
    box.key(Qt::Key_Backspace);
    box.type(QStringLiteral("y"));
    box.replaceAll("\x82\xAC", utf8CodePage());
    box.pasteBytes("\xE2");
    box.type(QStringLiteral("z"));
    box.undoAndRedoAll();
}

// G: the input method hears of every move of the caret, and a click ends a composition.
TEST(BoxFuzzSeeds, G_TheInputMethodIsToldWhereTheCaretIs) {
    Box box(7);
    box.replaceAll("some words\r\nmore words", utf8CodePage());
    QSignalSpy moved(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
    box.key(Qt::Key_Right);
    EXPECT_GT(moved.count(), 0) << "a key moved the caret";
    moved.clear();
    box.type(QStringLiteral("x"));
    EXPECT_GT(moved.count(), 0) << "typing moved the caret";
    moved.clear();
    box.commit({}, 0, 0, QStringLiteral("ж"));
    EXPECT_TRUE(TextViewAccess::preedit(box.view()));
    box.click(QPoint(5, 20), 1);
    EXPECT_GT(moved.count(), 0) << "a click moved the caret";
    EXPECT_FALSE(TextViewAccess::preedit(box.view())) << "the composition follows the click";
    box.type(QStringLiteral("y"));
    box.undoAndRedoAll();
}

// H: a scroll moves the input method's caret on the screen: it is told when the moved
// screen is drawn. A screen reader's offsets count from the start of the text and stay.
TEST(BoxFuzzSeeds, H_AScrollTellsTheInputMethodAndTheScreenReader) {
    Box box(8);
    box.replaceAll(repeat("a line of text\r\n", 400), utf8CodePage());
    box.paint();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&box.view());
    ASSERT_NE(accessible, nullptr);
    const QString before = accessible->textInterface()->text(0, 20);
    QSignalSpy moved(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
    box.view().verticalScrollBar()->setValue(100);
    box.paint();
    EXPECT_GT(moved.count(), 0) << "the caret moved on the screen without a word";
    // The caret off the screen, rows scrolled in that look like those they replace: nothing
    // needs painting, and still the input method is told.
    moved.clear();
    box.view().verticalScrollBar()->setValue(200);
    paintPending();
    EXPECT_GT(moved.count(), 0) << "a scroll that painted nothing was not told";
    EXPECT_EQ(accessible->textInterface()->text(0, 20), before);
}

// I: forced row breaks belong to lines longer than 64 KB only, and go when a line gets
// shorter. Without wrapping, a row is the longest row there is (4096 bytes) unless the row
// map forced a break inside it.
TEST(BoxFuzzSeeds, I_ForcedRowBreaksOnlyInLongLines) {
    Box box(9);
    box.memo().SetWordWrap(false);
    const auto longestRows = [](const std::string& text) {
        std::vector<std::size_t> rows;
        for (std::size_t start = 0;;) {
            const std::size_t lf = text.find('\n', start);
            const std::size_t end = lf == std::string::npos ? text.size() : lf - 1;
            for (std::size_t at = start; at == start || at < end;
                 at += textview::WrapMap::kMaxRowBytes) {
                rows.push_back(at);
            }
            if (lf == std::string::npos) {
                return rows;
            }
            start = lf + 1;
        }
    };
    // A 60 KB line whose piece of the row map starts with a few short lines.
    const std::string shortLines = repeat("yy\r\n", 1750);
    box.replaceAll(shortLines + repeat("abcdefgh", 7500) + "\r\nend", utf8CodePage());
    EXPECT_EQ(TextViewAccess::rowStarts(box.view()), longestRows(box.view().text()));
    // A 100 KB line cut to 40 KB.
    box.replaceAll(shortLines + repeat("abcdefgh", 12500), utf8CodePage());
    box.setSelection(shortLines.size() + 40000, box.view().length());
    box.key(Qt::Key_Delete);
    EXPECT_EQ(TextViewAccess::rowStarts(box.view()), longestRows(box.view().text()));
    box.undoAndRedoAll();
}

// J: rows are measured as they are drawn: format characters, a soft hyphen at a row's
// end, emoji and CJK from fallback fonts, and a huge selection length.
TEST(BoxFuzzSeeds, J_RowsFitTheBoxAsDrawn) {
    Box box(10);
    box.resize(230, 200);
    for (const char* piece :
         {"\u0600\u0601\u0602\u0603\u0604\u0605 ", "soft\u00ADhyphen\u00AD",
          "😀👍🏽👨‍👩‍👧 ", "漢字かな交じり文 ", "e\u0301\u0302 "}) {
        box.replaceAll(repeat(piece, 40), utf8CodePage());
        for (int points : {8, 11, 15}) {
            box.font(points);
            box.idle();
        }
    }
    // Found by a long run: U+0600 joins what follows it, but not a byte that is no
    // character; in a box narrower than the pair the row must break between them.
    box.resize(65, 84);
    box.replaceAll(repeat("\xD8\x80\x82\xAC", 10), utf8CodePage());
    box.selStart(3);
    box.selLength(std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(box.memo().SelStart() + box.memo().SelLength(), box.view().length());
}

// A press in the selection ends a composition without moving the caret: the composition
// leaves the screen too (seed 2003 with the screen compared at every step).
TEST(BoxFuzzSeeds, APressInTheSelectionTakesTheCompositionOffTheScreen) {
    Box box(12);
    box.replaceAll("alpha beta gamma", utf8CodePage());
    box.idle();
    box.commit({}, 0, 0, "the quick brown fox");
    box.paint();
    box.key(Qt::Key_A, Qt::ControlModifier);
    box.paint();
    box.mouse(QEvent::MouseButtonPress, QPoint(20, 5));
    box.paint();
    box.mouse(QEvent::MouseButtonRelease, QPoint(20, 5));
}

// A length whose end falls inside the combined character the start stands in keeps the
// start (seed 2037): the end does not snap back before it.
TEST(BoxFuzzSeeds, ALengthEndingInsideACombinedCharacterKeepsTheStart) {
    Box box(13);
    box.replaceAll("a\u0323\u0308\u0301 b", utf8CodePage());
    box.selStart(3);
    box.selLength(2);
    box.selLength(1);
}

// A tab that starts a hair before a stop is drawn on to the next stop, as Qt rounds where
// the pen stands to 1/64 of the stop; the wrap counts it so (seed 2048: "ещё \ta" drawn
// 124 px wide in a box of 70).
TEST(BoxFuzzSeeds, ATabJustBeforeAStopGoesOnToTheNext) {
    Box box(14);
    box.font(19);
    textview::TextView& view = box.view();
    const qreal stop = TextViewAccess::tabStop(view);
    // Letters and blanks that end within the last 1/128 of the first stop.
    const std::string prefix = [&]() -> std::string {
        for (int wide = 0; wide < 8; ++wide) {
            for (int blanks = 0; blanks < 8; ++blanks) {
                for (int narrow = 0; narrow < 24; ++narrow) {
                    std::string letters =
                        repeat("\u0449", wide) + repeat(" ", blanks) + repeat("i", narrow);
                    const qreal width = TextViewAccess::drawnWidth(view, letters);
                    if (width > stop - stop / 128 && width < stop) {
                        return letters;
                    }
                }
            }
        }
        return {};
    }();
    ASSERT_FALSE(prefix.empty()) << "nothing ends just before the stop of " << stop;
    const std::string text = prefix + "\ta";
    const qreal drawn = TextViewAccess::drawnWidth(view, text);
    ASSERT_GE(drawn, 2 * stop) << "the tab stops at the first stop";
    // A box the row would fit if the tab ended at the first stop.
    for (int width = 60; width < 1000; ++width) {
        box.resize(width, 200);
        if (TextViewAccess::wrapWidth(view) >= drawn - stop + 1) {
            break;
        }
    }
    ASSERT_LT(TextViewAccess::wrapWidth(view), drawn);
    box.replaceAll(text, utf8CodePage());
    box.idle();
    EXPECT_EQ(TextViewAccess::rowStarts(view), (std::vector<std::size_t>{0, prefix.size() + 1}));
}

// K: an edit rewraps a line from the row before its own until the new rows meet the old
// ones; they must be a fresh wrap's (Box::check) wherever the edit is and whatever the
// script: in the first or the last row, a word deleted so that the next one goes up a row,
// a line break made and taken out, the only character measured as drawn taken out of its
// line and put back (the rows behind it are measured the other way then), and a run of
// deletions undone at once.
TEST(BoxFuzzSeeds, K_EditsInLongLinesOfAnyScriptRewrapAsAFreshWrap) {
    Box box(15);
    box.resize(260, 200);
    const std::string lines[] = {
        repeat("مرحبا بالعالم ", 24),
        repeat("שלום עולם 漢字かな 😀👍🏽 привет e\u0301a\u0308\u0323 "
               "مرحبا ",
               8),
        "\u0628" + repeat("AVAV office Wo Ty ", 20),
        repeat("word\tx ", 40),
    };
    for (const std::string& line : lines) {
        box.replaceAll(line + "\r\n" + line, utf8CodePage());
        box.idle();
        // The first character out and back.
        box.setSelection(0, 2);
        box.key(Qt::Key_Delete);
        box.key(Qt::Key_Z, Qt::ControlModifier);
        const auto wordAfter = [&](std::size_t at) { return box.model().find(' ', at) + 1; };
        for (int where = 0; where < 6; ++where) {
            const std::size_t n = box.model().find('\r');
            const std::size_t at = std::array{std::size_t{0},       wordAfter(0), wordAfter(n / 3),
                                              wordAfter(2 * n / 3), n - 1,        n + 2}[where];
            box.setSelection(at, at);
            box.pasteBytes("x");
            box.setSelection(at, at + 1);
            box.pasteBytes(" ");
            box.setSelection(at, wordAfter(at + 1));
            box.key(Qt::Key_Delete);
            box.pasteBytes("\r\n");
            box.key(Qt::Key_Backspace);
        }
        // The first word of a row cut short from its end until it fits the row above.
        for (std::size_t row = 2; row < 5; ++row) {
            const std::size_t start = TextViewAccess::rowStarts(box.view())[row];
            const std::size_t end = box.model().find(' ', start);
            box.setSelection(end, end);
            for (std::size_t caret = end; caret > start && box.model()[caret - 1] != ' ';
                 caret = TextViewAccess::caret(box.view())) {
                box.key(Qt::Key_Backspace);
            }
        }
        box.setSelection(wordAfter(line.size() / 2), wordAfter(line.size() / 2));
        box.key(Qt::Key_Home);
        for (int i = 0; i < 12; ++i) {
            box.key(Qt::Key_Delete);
        }
        box.key(Qt::Key_Z, Qt::ControlModifier);
        box.key(Qt::Key_Y, Qt::ControlModifier);
    }
}

// L: rows that an edit pushes on (a word grown until it goes to the next row pushes the
// words behind it) are wrapped only as far as someone looks; the rest keep their old starts
// until they are looked at. Edits, undos and scrolls in between, both above and inside the
// rows not wrapped yet, must leave the rows of a fresh wrap once all of them are walked.
TEST(BoxFuzzSeeds, L_RowsPushedOnBelowTheScreenAreWrappedWhenLookedAt) {
    Box box(16);
    box.resize(260, 160);
    const std::string lines[] = {
        repeat("مرحبا بالعالم كتاب ", 40),
        repeat("שלום 漢字かな 😀👍🏽 привет éạ̈ مدينة ", 16),
    };
    for (const std::string& line : lines) {
        box.replaceAll(line + "\r\n" + line, utf8CodePage());
        box.idle();
        const std::size_t n = box.model().find('\r');
        const auto wordAfter = [&](std::size_t at) { return box.model().find(' ', at) + 1; };
        for (int round = 0; round < 4; ++round) {
            box.rowsEveryStep(false);
            // A word in the second row grows until it has pushed the rows behind it on.
            const std::size_t at = wordAfter(TextViewAccess::rowStarts(box.view())[1]) - 1;
            box.setSelection(at, at);
            for (int i = 0; i < 6 + 3 * round; ++i) {
                box.type("x");
            }
            box.paint();
            // Further on, past the screen, among rows not wrapped since.
            const std::size_t later = wordAfter((round + 1) * n / 5);
            box.setSelection(later, later);
            box.pasteBytes(round % 2 == 0 ? "xxxxxxxxxx" : "\r\n");
            box.key(Qt::Key_Z, Qt::ControlModifier);
            if (round == 1) {
                box.key(Qt::Key_End, Qt::ControlModifier);
                box.key(Qt::Key_PageUp);
            }
            if (round == 2) {
                box.key(Qt::Key_Home, Qt::ControlModifier);
                box.key(Qt::Key_PageDown);
                box.key(Qt::Key_PageDown);
            }
            // The grown word back, at once, then partly again.
            box.key(Qt::Key_Z, Qt::ControlModifier);
            box.key(Qt::Key_Y, Qt::ControlModifier);
            box.setSelection(at, at + 3);
            box.key(Qt::Key_Delete);
            box.paint();
            box.rowsEveryStep(true);
            box.check();
        }
    }
}

// M: a piece of lines that typing grows past its preferred size stays one piece with its
// rows kept, until it passes the largest size and is cut at a line break; the rows stay a
// fresh wrap's throughout.
TEST(BoxFuzzSeeds, M_APieceGrownPastItsSizeKeepsItsRows) {
    Box box(17);
    box.resize(300, 200);
    std::string text;
    while (text.size() < 16370) {
        text += "שלום 漢字 привет مرحبا éä word\r\n";
    }
    box.replaceAll(text, utf8CodePage());
    box.idle();
    const std::size_t middle = box.model().find('\n', text.size() / 2) + 1;
    box.setSelection(middle, middle);
    for (int i = 0; i < 30; ++i) {
        box.type(i % 7 == 6 ? " " : "x");
    }
    box.key(Qt::Key_Return);
    box.paint();
    box.pasteBytes(repeat("漢字 مرحبا word\r\n", 2100));
    box.paint();
    box.key(Qt::Key_Z, Qt::ControlModifier);
    box.key(Qt::Key_Z, Qt::ControlModifier);
    box.key(Qt::Key_Y, Qt::ControlModifier);
    box.paint();
}

// 11: Arabic fills its rows as Latin does: a row ends only where its next word would not fit.
TEST(BoxFuzzSeeds, ArabicRowsUseTheWholeWidth) {
    Box box(11);
    box.resize(300, 200);
    box.replaceAll(repeat("مرحبا بالعالم ", 40), utf8CodePage());
    box.idle();
    textview::TextView& view = box.view();
    const std::vector<std::size_t> starts = TextViewAccess::rowStarts(view);
    ASSERT_GT(starts.size(), 3u);
    const qreal width = TextViewAccess::wrapWidth(view);
    // Every row but the last, with the first word of the next row behind it, is too wide.
    for (std::size_t k = 0; k + 2 < starts.size(); ++k) {
        const std::string text = view.text();
        const std::size_t nextWordEnd = text.find(' ', starts[k + 1]);
        const QString joined =
            QString::fromUtf8(text.substr(starts[k], nextWordEnd - starts[k]).c_str());
        QTextLayout layout(joined, view.shownFont());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        EXPECT_GT(line.naturalTextWidth(), width) << "row " << k << " ends early";
    }
}

// L: a row is as wide as Qt draws it: its advances and what its last glyph leans past its
// own (an italic or bold letter, the box's or a fallback font's). Rows that end just at the
// wrap width, in boxes a pixel apart, were drawn up to 8 px past it and cut at the edge.
TEST(BoxFuzzSeeds, L_ALastGlyphLeaningPastItsAdvanceStaysInTheBox) {
    Box box(16);
    struct Case {
        const char* face;
        int height;
        bool bold;
        bool italic;
        const char* words;
    };
    const Case cases[] = {
        {"Liberation Serif", -35, true, true, "ʬf ffƬ "},
        {"Liberation Mono", -16, false, true, "─Ж Ж─Ж "},
        {"Liberation Sans", -19, false, true, "ŉ₽fЖſЖ ʃf "},
        {"DejaVu Serif", -38, true, true, "-中文中文 xf "},
        {"DejaVu Sans", -29, false, true, "שלום ſſ "},
        {"DejaVu Serif", -64, true, true, "ſf ff "},
        {"Liberation Serif", -64, false, true, "ſf ff "},
    };
    for (const Case& c : cases) {
        TFont font;
        font.Name = c.face;
        font.Height = c.height;
        font.Style.bold = c.bold;
        font.Style.italic = c.italic;
        box.font(font);
        box.replaceAll(repeat(c.words, 6), utf8CodePage());
        for (int width = 40; width < 160; width += 3) {
            box.resize(width, 300);
            const std::string past = TextViewAccess::drawnPastTheEdge(box.view());
            ASSERT_EQ(past, "") << box.log();
        }
    }
}

// O: a row looks the same at every paint, though Qt changes what it knows of a row's glyphs
// as it draws them. A combining mark that its font places by the glyphs' boxes (a Hebrew
// point from a fallback font) moved by a pixel once its glyph had been drawn, when the row
// was shaped again for the next paint (seeds 67, 79, 109, 195 and more of the long runs; a
// size that no other test draws, so that the glyphs are new here). A soft hyphen ending a
// row, shown as a hyphen, moved the caret behind it once drawn. The row of a composition
// was laid out afresh for every paint, and its mark moved so (seed 15379 and three more of
// 15000-15499 with the screen compared at every step).
TEST(BoxFuzzSeeds, O_ARowLooksTheSameAtEveryPaint) {
    Box box(17);
    TFont font;
    font.Name = "DejaVu Serif";
    font.Height = -41;
    font.Style.bold = true;
    box.font(font);
    box.replaceAll("\u05D0\u05B8 word", utf8CodePage());
    box.paint();
    box.key(Qt::Key_End);
    box.type("\u00AD");
    box.paint();
    box.type("x");
    box.paint();
    font.Height = -45;
    box.font(font);
    box.replaceAll("word ", utf8CodePage());
    box.key(Qt::Key_End);
    box.commit({}, 0, 0, "\u200B");
    box.type("\u05D0\u05B8");
    box.paint();
    // A composed soft hyphen on a row of its own (seeds 15088, 15176).
    box.replaceAll("word\r\n", utf8CodePage());
    box.key(Qt::Key_End, Qt::ControlModifier);
    box.commit({}, 0, 0, "\u00AD");
    box.paint();
}

}  // namespace
