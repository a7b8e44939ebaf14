// The text box on large and awkward texts: the same operations through the same TMemo
// interface for each engine, beside QPlainTextEdit doing the same and the floor of reading
// the bytes (read() + memchr), all in one run.
//
// One process measures one subject on one input (`--subject=S --input=I`; `--list` prints
// every pair), so a case's peak memory is its own and a subject that takes too long on an
// input can be stopped from outside without losing the rest. bench/run drives it and prints
// the table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MemoEngineKind.h"
#include "TMemo.h"
#ifdef FELM_BENCH_QSCI
#include "QsciMemoEngine.h"
#endif
#include "search.h"
#include "textfile.h"

namespace {

// The engines measured through TMemo; an engine joins with one line here.
const std::pair<const char*, TMemo::EngineMaker> kEngines[] = {
    {"view", [](QWidget* box) { return makeMemoEngine(MemoEngineKind::View, box); }},
#ifdef FELM_BENCH_QSCI
    {"qsci", [](QWidget* box) { return std::make_unique<QsciMemoEngine>(box); }},
#endif
};

// No single operation may run longer than this: the process then ends at once (see
// Watchdog), and the cases after it are reported as not measured.
constexpr double kBudgetSeconds = 60;
// How long the event loop may go on working in the background after a load (an engine
// wrapping what is off the screen) before the remaining cases are skipped.
constexpr double kBackgroundSeconds = 180;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// --- the inputs, generated: no large file lives in the repository ---

// The last word of every text that has words. Its letters x, y, z (and э, ю, я in the
// Cyrillic text) appear nowhere else, so its first occurrence is the last word.
constexpr char kLastWord[] = "xylozebraquartz";
constexpr char kLastCyrillicWord[] = "эюяэюя";

class Letters {
  public:
    // A deterministic stream of words from letters a to w.
    std::size_t wordLength() { return 2 + next() % 9; }
    char letter() { return static_cast<char>('a' + next() % 23); }

  private:
    unsigned next() {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 16) & 0x7fff;
    }
    unsigned state_ = 42;
};

// Lines of words, each line `columns` characters at most before its CR LF, until `bytes`.
std::string wordLines(std::size_t bytes, std::size_t columns) {
    Letters letters;
    std::string text;
    text.reserve(bytes + columns + 32);
    std::size_t column = 0;
    while (text.size() + sizeof kLastWord + 2 < bytes) {
        const std::size_t length = letters.wordLength();
        if (column > 0 && column + 1 + length > columns) {
            text += "\r\n";
            column = 0;
        } else if (column > 0) {
            text += ' ';
            ++column;
        }
        for (std::size_t i = 0; i < length; ++i) {
            text += letters.letter();
        }
        column += length;
    }
    text += ' ';
    text += kLastWord;
    text += "\r\n";
    return text;
}

std::string oneLongLine(std::size_t bytes) {
    Letters letters;
    std::string text(bytes - (sizeof kLastWord - 1), '\0');
    for (char& c : text) {
        c = letters.letter();
    }
    return text + kLastWord;
}

std::string emptyLines(std::size_t count) {
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += "\r\n";
    }
    return text;
}

// Words drawn from `words` (ten of them), `columns` characters to a line (0: one line),
// until the text holds `bytes`.
std::string wordsInLines(std::size_t bytes, std::size_t columns, const char* const (&words)[10]) {
    Letters letters;
    std::string text;
    text.reserve(bytes + 200);
    std::size_t column = 0;
    while (text.size() < bytes) {
        const std::string word = words[letters.wordLength() % 10];
        const std::size_t length = static_cast<std::size_t>(
            QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())).size());
        if (columns > 0 && column > 0 && column + 1 + length > columns) {
            text += "\r\n";
            column = 0;
        } else if (column > 0) {
            text += ' ';
            ++column;
        }
        text += word;
        column += length;
    }
    return text;
}

// Russian words of the letters а to ш, 80 characters to a line.
std::string cyrillicLines(std::size_t bytes) {
    static const char* const words[] = {"текст",  "строка", "редактор", "файл",  "поиск",
                                        "правка", "шрифт",  "окно",     "буква", "слово"};
    return wordsInLines(bytes - 2 * sizeof kLastCyrillicWord, 80, words) + ' ' + kLastCyrillicWord;
}

// Words of many scripts (right-to-left, CJK, emoji, Cyrillic, letters with combining
// marks), or of Arabic alone, `columns` characters to a line (0: one line).
std::string scriptWords(std::size_t bytes, std::size_t columns, bool arabicOnly) {
    static const char* const arabic[] = {"مرحبا", "بالعالم", "كتاب", "مدينة", "السلام",
                                         "عليكم", "الحرف",   "النص", "جميل",  "اليوم"};
    static const char* const mixed[] = {
        "مرحبا",           "שלום",           "漢字", "かな交じり", "😀👍🏽", "привет",
        "e\u0301te\u0301", "a\u0308\u0323b", "עולם", "النص"};
    return wordsInLines(bytes, columns, arabicOnly ? arabic : mixed);
}

// Bytes of every value, evenly: line feeds where they fall, invalid UTF-8 throughout.
std::string randomBytes(std::size_t bytes) {
    std::string text(bytes, '\0');
    std::uint64_t state = 42;
    for (char& c : text) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        c = static_cast<char>(state >> 56);
    }
    return text;
}

struct Input {
    const char* name;
    std::function<std::string()> make;
    const char* lastWord;  // nullptr: the text has no word to find
    bool longLines;        // lines of a megabyte or more
    // Keys go to a word in the middle of the line, not to a line's start.
    bool keyInLine = false;
    // Delete keys in the middle of the text before one Ctrl+Z (0: no such case).
    int deletions = 0;
};

const Input kInputs[] = {
    {"1MB_80col", [] { return wordLines(1 * kMiB, 80); }, kLastWord, false},
    {"20MB_80col", [] { return wordLines(20 * kMiB, 80); }, kLastWord, false},
    {"100MB_80col", [] { return wordLines(100 * kMiB, 80); }, kLastWord, false, false, 300},
    {"20MB_1MBlines", [] { return wordLines(20 * kMiB, kMiB); }, kLastWord, true},
    {"100MB_1MBlines", [] { return wordLines(100 * kMiB, kMiB); }, kLastWord, true},
    {"100MB_oneline", [] { return oneLongLine(100 * kMiB); }, kLastWord, true},
    {"50M_emptylines", [] { return emptyLines(50'000'000); }, nullptr, false},
    {"20MB_cyrillic", [] { return cyrillicLines(20 * kMiB); }, kLastCyrillicWord, false},
    {"2KB_arabic_line", [] { return scriptWords(2 << 10, 0, true); }, nullptr, false, true, 300},
    {"8KB_arabic_line", [] { return scriptWords(8 << 10, 0, true); }, nullptr, false, true, 423},
    {"32KB_arabic_line", [] { return scriptWords(32 << 10, 0, true); }, nullptr, false, true},
    {"60KB_mixed_line", [] { return scriptWords(60 << 10, 0, false); }, nullptr, false, true},
    {"64KB_mixed_lines", [] { return scriptWords(64 << 10, 80, false); }, nullptr, false, false,
     1000},
    {"20MB_mixed_lines", [] { return scriptWords(20 * kMiB, 80, false); }, nullptr, false},
    {"100MB_random", [] { return randomBytes(100 * kMiB); }, nullptr, false},
};

// --- measuring ---

using Clock = std::chrono::steady_clock;

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) {
            return std::stol(line.substr(length + 1));
        }
    }
    return -1;
}

// Starts a new peak: the kernel sets the high-water mark back to what is resident now.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Ends the process when an operation runs over the budget: nothing inside the operation
// can be interrupted, and the driver records why the remaining cases have no figure.
class Watchdog {
  public:
    Watchdog() {
        std::thread([this] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const auto deadline = deadline_.load();
                if (deadline != 0 && Clock::now().time_since_epoch().count() > deadline) {
                    std::fprintf(stderr, "memo_bench: an operation ran over %.0f s\n",
                                 kBudgetSeconds);
                    std::_Exit(3);
                }
            }
        }).detach();
    }
    void arm() {
        deadline_ = (Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(kBudgetSeconds)))
                        .time_since_epoch()
                        .count();
    }
    void disarm() { deadline_ = 0; }

  private:
    std::atomic<Clock::rep> deadline_{0};
};

Watchdog& watchdog() {
    static Watchdog dog;
    return dog;
}

// Set once the event loop still had work (such as an engine's background wrapping) a whole
// budget after an operation; nothing measured after that would be measured at rest.
bool stillBusy = false;

// Runs the event loop until nothing is left to do: no posted event, no due timer. Gives up
// after the budget.
void settle(double seconds = kBudgetSeconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents)) {
        if (Clock::now() > deadline) {
            stillBusy = true;
            return;
        }
    }
}

// Runs `operation` after an unmeasured `reset` a few times and reports the median as the
// case's time, and how long the event loop then had work left as `idle_ms` (-1: more than
// the budget): many runs for quick operations, one for an operation that (with its reset)
// takes many seconds.
void measure(benchmark::State& state, const std::function<void()>& reset,
             const std::function<void()>& operation, double background = kBudgetSeconds) {
    std::vector<double> seconds;
    std::vector<double> idle;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto wall = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
        while (seconds.size() < 15 && !(seconds.size() >= 3 && wall() > 2.0) &&
               !(!seconds.empty() && wall() > 10.0) && !stillBusy) {
            reset();
            settle();
            watchdog().arm();
            const auto start = Clock::now();
            operation();
            const auto done = Clock::now();
            watchdog().disarm();
            settle(background);
            seconds.push_back(std::chrono::duration<double>(done - start).count());
            idle.push_back(std::chrono::duration<double>(Clock::now() - done).count());
        }
        if (seconds.empty()) {
            state.SkipWithError("the event loop never came to rest");
            return;
        }
        state.counters["max_s"] = *std::max_element(seconds.begin(), seconds.end());
        // FELM_BENCH_EACH=1: each run's time in the order run, to find the slow one among them.
        if (std::getenv("FELM_BENCH_EACH") != nullptr) {
            for (double s : seconds) {
                std::fprintf(stderr, " %.2f", s * 1000);
            }
            std::fprintf(stderr, " ms\n");
        }
        std::sort(seconds.begin(), seconds.end());
        std::sort(idle.begin(), idle.end());
        state.SetIterationTime(seconds[seconds.size() / 2]);
    }
    state.counters["runs"] = static_cast<double>(seconds.size());
    state.counters["idle_ms"] = stillBusy ? -1 : 1000 * idle[idle.size() / 2];
}

// Paints what the widget shows now, as the screen would.
void paint(QWidget* widget) {
    QApplication::processEvents();
    (void)widget->grab();
}

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &event);
}

// The start of the line nearest after `offset`, so that a caret put there stands between
// characters in any text.
std::size_t lineStartAfter(const std::string& text, std::size_t offset) {
    const std::size_t lf = text.find('\n', offset);
    return lf == std::string::npos ? offset : lf + 1;
}

// --- what is measured: one subject on one input ---

// How each subject does the operations; an empty function is an operation it lacks.
struct Subject {
    std::unique_ptr<QWidget> owner;
    QWidget* widget = nullptr;  // what is painted
    QWidget* keys = nullptr;    // what key presses go to
    // Takes a text of its own, as a load hands over the bytes it has just read.
    std::function<void(std::string)> replace;
    std::function<void(std::size_t)> moveTo;  // caret there, selection empty
    std::function<void(const std::string&)> findAndSelect;
    std::function<std::size_t()> read;
    std::function<void(const std::string&)> save;
};

struct Run {
    std::string text;
    const Input* input = nullptr;
    Subject subject;
    std::filesystem::path dir;
};

Run* run = nullptr;

// Skips a case once the event loop did not come to rest after the load: every further
// operation would wait for that.
bool stillWorking(benchmark::State& state) {
    if (stillBusy) {
        state.SkipWithError("the event loop did not come to rest after the load");
        return true;
    }
    return false;
}

void replaceAndPaint(benchmark::State& state) {
    Subject& s = run->subject;
    const long before = statusKiB("VmRSS:");
    resetPeakMemory();
    // The text is copied before the clock starts: a load reads the file into a string of
    // its own and moves that into the box, it never copies the text it has read.
    std::string fresh;
    measure(
        state,
        [&] {
            s.replace("");
            paint(s.widget);
            fresh = run->text;
        },
        [&] {
            s.replace(std::move(fresh));
            paint(s.widget);
        },
        kBackgroundSeconds);
    state.counters["added_MB"] = static_cast<double>(statusKiB("VmHWM:") - before) / 1024;
    state.counters["peak_MB"] = static_cast<double>(statusKiB("VmHWM:")) / 1024;
}

// How an action's time ends: with a grab that paints the whole widget afresh, or when the
// event loop rests after what the widget itself paints into its window (as a screen gets it).
enum class Until { Grab, Rest };

// With the caret at `offset`, `prepare` done and the screen painted, `action` and the
// repaint it causes.
void fromCaret(benchmark::State& state, std::size_t offset, const std::function<void()>& action,
               Until until = Until::Grab, const std::function<void()>& prepare = {}) {
    if (stillWorking(state)) {
        return;
    }
    Subject& s = run->subject;
    measure(
        state,
        [&] {
            s.moveTo(offset);
            if (prepare) {
                prepare();
            }
            paint(s.widget);
        },
        [&] {
            action();
            if (until == Until::Grab) {
                paint(s.widget);
            } else {
                settle();
            }
        });
}

void keyAt(benchmark::State& state, std::size_t offset, Until until = Until::Grab) {
    fromCaret(
        state, offset,
        [] { press(run->subject.keys, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); }, until);
}

void keyFromTop(benchmark::State& state, int key, Qt::KeyboardModifiers modifiers) {
    fromCaret(state, 0, [&] { press(run->subject.keys, key, modifiers); });
}

// A run of Delete keys at `offset` before the clock starts, then one Ctrl+Z that brings
// back what the last step of them took.
void undoDeletions(benchmark::State& state, std::size_t offset, int deletions) {
    fromCaret(
        state, offset, [] { press(run->subject.keys, Qt::Key_Z, Qt::ControlModifier); },
        Until::Rest,
        [deletions] {
            for (int i = 0; i < deletions; ++i) {
                press(run->subject.keys, Qt::Key_Delete);
            }
        });
}

// Ctrl+End and Ctrl+Home by turns from wherever the last one left the caret: the slowest
// is the figure that counts (max_s).
void ctrlEndHome(benchmark::State& state) {
    if (stillWorking(state)) {
        return;
    }
    Subject& s = run->subject;
    bool atEnd = false;
    measure(
        state,
        [&] {
            if (atEnd) {
                return;
            }
            s.moveTo(0);
            paint(s.widget);
        },
        [&] {
            press(s.keys, atEnd ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
            atEnd = !atEnd;
            paint(s.widget);
        });
}

// The window made narrower and wider by turns, each run one resize and its paint.
void resizeWindow(benchmark::State& state) {
    if (stillWorking(state)) {
        return;
    }
    Subject& s = run->subject;
    const std::size_t middle = lineStartAfter(run->text, run->text.size() / 2);
    bool narrow = false;
    measure(
        state,
        [&] {
            s.moveTo(middle);
            paint(s.widget);
        },
        [&] {
            narrow = !narrow;
            s.widget->resize(narrow ? 610 : 775, 489);
            paint(s.widget);
        });
    s.widget->resize(775, 489);
}

void findLastWord(benchmark::State& state) {
    fromCaret(state, 0, [] { run->subject.findAndSelect(run->input->lastWord); });
}

void readText(benchmark::State& state) {
    if (stillWorking(state)) {
        return;
    }
    measure(
        state, [] {}, [] { benchmark::DoNotOptimize(run->subject.read()); });
}

void save(benchmark::State& state) {
    if (stillWorking(state)) {
        return;
    }
    const std::string file = (run->dir / "saved.txt").string();
    measure(
        state, [] {}, [&] { run->subject.save(file); });
}

// The floor: the bytes read from a file and their line breaks counted, nothing more.
void floorRead(benchmark::State& state) {
    const std::string file = (run->dir / "input.txt").string();
    { std::ofstream(file, std::ios::binary) << run->text; }
    std::string buffer;
    const long before = statusKiB("VmRSS:");
    resetPeakMemory();
    measure(
        // The buffer stays from run to run: the first touch of fresh memory (slow on a
        // virtual machine) is no part of reading.
        state, [] {},
        [&] {
            const int fd = ::open(file.c_str(), O_RDONLY);
            buffer.resize(run->text.size());
            std::size_t done = 0;
            while (done < buffer.size()) {
                const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
                if (got <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(got);
            }
            ::close(fd);
            std::size_t lines = 0;
            for (const char* p = buffer.data();
                 (p = static_cast<const char*>(std::memchr(p, '\n', buffer.data() + done - p))) !=
                 nullptr;
                 ++p) {
                ++lines;
            }
            benchmark::DoNotOptimize(lines);
        });
    state.counters["added_MB"] = static_cast<double>(statusKiB("VmHWM:") - before) / 1024;
    state.counters["peak_MB"] = static_cast<double>(statusKiB("VmHWM:")) / 1024;
}

Subject memoSubject(const TMemo::EngineMaker& make) {
    auto memo = std::make_unique<TMemo>(make, nullptr);
    memo->resize(775, 489);
    memo->show();
    memo->SetScrollBars(ssVertical);
    memo->SetWordWrap(true);
    memo->SetFocus();
    TMemo* m = memo.get();
    Subject s;
    s.owner = std::move(memo);
    s.widget = m;
    s.keys = m->Engine().widget();
    s.replace = [m](std::string text) { m->replaceText(std::move(text)); };
    s.moveTo = [m](std::size_t offset) { m->SetSelStart(offset); };
    // The find window's path: search the text, then select the match and show it.
    // As the find window does it: the phrase searched where the box keeps its text.
    s.findAndSelect = [m](const std::string& word) {
        const textcore::Found found = textcore::findPhrase(word, *m, textcore::systemCodePage());
        m->SetSelStart(found.position - 1);
        m->SetSelLength(found.length);
    };
    s.read = [m] { return m->text().size(); };
    s.save = [m](const std::string& file) { textcore::saveToFile(*m, file); };
    return s;
}

Subject plainTextSubject() {
    auto edit = std::make_unique<QPlainTextEdit>();
    edit->resize(775, 489);
    edit->show();
    edit->setFocus();
    QPlainTextEdit* e = edit.get();
    Subject s;
    s.owner = std::move(edit);
    s.widget = e;
    s.keys = e;
    s.replace = [e](std::string text) { e->setPlainText(QString::fromUtf8(text)); };
    s.moveTo = [e](std::size_t offset) {
        // The widget counts UTF-16 units where the text box counts bytes.
        static std::map<std::size_t, int> units;
        if (!units.contains(offset)) {
            units[offset] = static_cast<int>(
                QString::fromUtf8(run->text.data(),
                                  static_cast<qsizetype>(std::min(offset, run->text.size())))
                    .size());
        }
        const int position = units[offset];
        QTextCursor cursor = e->textCursor();
        cursor.setPosition(std::min(position, e->document()->characterCount() - 1));
        e->setTextCursor(cursor);
    };
    s.findAndSelect = [e](const std::string& word) { e->find(QString::fromUtf8(word)); };
    s.read = [e] { return static_cast<std::size_t>(e->toPlainText().toUtf8().size()); };
    return s;
}

template <typename Function>
void add(const std::string& name, Function function) {
    benchmark::RegisterBenchmark(name.c_str(), function)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void registerCases(const std::string& subjectName) {
    const std::string prefix = subjectName + "/" + run->input->name + "/";
    if (subjectName == "floor") {
        add(prefix + "read+memchr", floorRead);
        return;
    }
    const Subject& s = run->subject;
    const std::string& text = run->text;
    add(prefix + "replace+paint", replaceAndPaint);
    const std::size_t middle = run->input->keyInLine ? text.find(' ', text.size() / 2) + 1
                                                     : lineStartAfter(text, text.size() / 2);
    add(prefix + "key_start", [](benchmark::State& st) { keyAt(st, 0); });
    add(prefix + "key_middle", [middle](benchmark::State& st) { keyAt(st, middle); });
    add(prefix + "key_end", [](benchmark::State& st) { keyAt(st, run->text.size()); });
    add(prefix + "key_on_screen",
        [middle](benchmark::State& st) { keyAt(st, middle, Until::Rest); });
    if (run->input->longLines) {
        // Half way into the first line, which is a megabyte long or more.
        const std::size_t inside = std::min(text.find('\n'), text.size()) / 2;
        add(prefix + "key_in_long_line", [inside](benchmark::State& st) { keyAt(st, inside); });
    }
    if (run->input->deletions > 0) {
        add(prefix + "undo_deletions",
            [middle](benchmark::State& st) { undoDeletions(st, middle, run->input->deletions); });
    }
    add(prefix + "ctrl_end",
        [](benchmark::State& st) { keyFromTop(st, Qt::Key_End, Qt::ControlModifier); });
    add(prefix + "page_down",
        [](benchmark::State& st) { keyFromTop(st, Qt::Key_PageDown, Qt::NoModifier); });
    add(prefix + "ctrl_end_home", ctrlEndHome);
    add(prefix + "resize", resizeWindow);
    if (run->input->lastWord != nullptr && s.findAndSelect) {
        add(prefix + "find_last_word", findLastWord);
    }
    if (s.read) {
        add(prefix + "read_text", readText);
    }
    if (s.save) {
        add(prefix + "save", save);
    }
}

std::vector<std::string> subjectNames() {
    std::vector<std::string> names{"floor", "plaintextedit"};
    for (const auto& [name, kind] : kEngines) {
        names.emplace_back(name);
    }
    return names;
}

int usage() {
    std::fprintf(stderr, "usage: memo_bench --subject=S --input=I [benchmark options] | --list\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::string subject;
    std::string inputName;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--list") {
            for (const Input& input : kInputs) {
                for (const std::string& name : subjectNames()) {
                    std::printf("%s %s\n", name.c_str(), input.name);
                }
            }
            return 0;
        }
        if (arg.starts_with("--subject=")) {
            subject = arg.substr(10);
        } else if (arg.starts_with("--input=")) {
            inputName = arg.substr(8);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    QApplication app(restCount, rest.data());
    benchmark::Initialize(&restCount, rest.data());

    const auto input = std::find_if(std::begin(kInputs), std::end(kInputs),
                                    [&](const Input& i) { return inputName == i.name; });
    const auto names = subjectNames();
    if (input == std::end(kInputs) ||
        std::find(names.begin(), names.end(), subject) == names.end()) {
        return usage();
    }
    Run state;
    run = &state;
    state.input = &*input;
    state.text = input->make();
    state.dir =
        std::filesystem::temp_directory_path() / ("memo_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(state.dir);
    if (subject == "plaintextedit") {
        state.subject = plainTextSubject();
    } else {
        for (const auto& [name, kind] : kEngines) {
            if (subject == name) {
                state.subject = memoSubject(kind);
            }
        }
    }
    registerCases(subject);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(state.dir);
}
