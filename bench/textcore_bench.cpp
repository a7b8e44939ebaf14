// The text core on large texts, each figure beside a baseline measured in the same run:
// a plain memchr/memcpy pass for the rules, a plain read()/write() for the files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "detectcodepage.h"
#include "document.h"
#include "editortext.h"
#include "linebreaks.h"
#include "progress.h"
#include "search.h"
#include "textfile.h"

namespace {

// Mixed Russian and English prose with LF breaks, as a Linux text file has them.
std::string prose(std::size_t bytes, const char* lineBreak = "\n") {
    static const char* const words[] = {"текст", "файл",   "редактор", "строка", "text",
                                        "file",  "editor", "line",     "поиск",  "save"};
    std::mt19937 random(42);
    std::string text;
    text.reserve(bytes + 64);
    std::size_t column = 0;
    while (text.size() < bytes) {
        const char* word = words[random() % 10];
        text += word;
        column += std::strlen(word);
        if (column > 70) {
            text += lineBreak;
            column = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

constexpr std::size_t kSize = std::size_t{64} << 20;

void BM_Baseline_MemchrPass(benchmark::State& state) {
    const std::string text = prose(kSize);
    for (auto _ : state) {
        std::size_t breaks = 0;
        for (const char* p = text.data();
             (p = static_cast<const char*>(std::memchr(p, '\n', text.data() + text.size() - p)));
             ++p) {
            ++breaks;
        }
        std::string copy(text);
        benchmark::DoNotOptimize(breaks);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_MemchrPass)->Unit(benchmark::kMillisecond);

// Line breaks as a Linux file (LF), a Windows file (CR LF, returned unchanged) and an old
// Mac file (lone CRs, not one LF) have them.
void BM_Normalize(benchmark::State& state) {
    static const char* const kBreaks[] = {"\n", "\r\n", "\r"};
    const std::string text = prose(kSize, kBreaks[state.range(0)]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(textcore::normalizeLineBreaks(text).data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Normalize)->ArgName("lf_crlf_cr")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_FindAtTheEnd(benchmark::State& state) {
    const std::string text = prose(kSize) + "в самом конце";
    for (auto _ : state) {
        benchmark::DoNotOptimize(textcore::findFirst("в самом конце", text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindAtTheEnd)->Unit(benchmark::kMillisecond);

// A pattern that defeats a naive search: a long run of one byte ending in another.
void BM_FindPeriodicWorstCase(benchmark::State& state) {
    const std::string text(kSize, 'a');
    const std::string pattern = std::string(1000, 'a') + "b";
    for (auto _ : state) {
        benchmark::DoNotOptimize(textcore::findFirst(pattern, text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindPeriodicWorstCase)->Unit(benchmark::kMillisecond);

// The code page chosen at load: a UTF-8 file is checked whole; a windows-1251 one (the same
// prose, its Cyrillic bytes taken one for each letter) goes to the detector from its first
// non-ASCII line, 64 KiB of it.
void BM_DetectCodePage(benchmark::State& state) {
    std::string text = prose(kSize);
    if (state.range(0) == 1) {
        std::string singleByte;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const auto byte = static_cast<unsigned char>(text[at]);
            if (byte >= 0xC0) {
                singleByte += static_cast<char>(0xC0 | (text[++at] & 0x3F));
            } else {
                singleByte += static_cast<char>(byte);
            }
        }
        text = std::move(singleByte);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(&textcore::detectCodePage(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DetectCodePage)
    ->ArgName("utf8_cp1251")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond);

std::string scratchFile() {
    return (std::filesystem::temp_directory_path() / ("felm-bench-" + std::to_string(getpid())))
        .string();
}

void BM_Baseline_ReadWholeFile(benchmark::State& state) {
    const std::string name = scratchFile();
    {
        const std::string text = prose(kSize, "\r\n");
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
        ::close(fd);
    }
    for (auto _ : state) {
        std::string bytes(kSize + 64, '\0');
        const int fd = ::open(name.c_str(), O_RDONLY);
        std::size_t got = 0;
        ssize_t n;
        while ((n = ::read(fd, bytes.data() + got, bytes.size() - got)) > 0) {
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(got);
    }
    std::filesystem::remove(name);
}
BENCHMARK(BM_Baseline_ReadWholeFile)->Unit(benchmark::kMillisecond);

// The same text as a UTF-8 file and as a UTF-16LE file with its mark, as Windows writes it
// (twice the bytes for the Latin and Cyrillic letters alike).
void BM_LoadFromFile(benchmark::State& state) {
    const std::string name = scratchFile();
    textcore::MemoryText text;
    if (state.range(0) == 0) {
        text.replaceText(prose(kSize, "\r\n"));
    } else {
        const auto& utf16 = textcore::utf16leCodePage();
        text.replaceText(*textcore::encodeUtf8("\uFEFF" + prose(kSize, "\r\n"), utf16), utf16);
    }
    textcore::saveToFile(text, name);
    for (auto _ : state) {
        textcore::MemoryText loaded;
        textcore::loadFromFile(loaded, name);
        benchmark::DoNotOptimize(loaded.length());
    }
    std::filesystem::remove(name);
}
BENCHMARK(BM_LoadFromFile)->ArgName("utf8_utf16")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_Baseline_WriteWholeFile(benchmark::State& state) {
    const std::string name = scratchFile();
    const std::string text = prose(kSize, "\r\n");
    for (auto _ : state) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
        ::fsync(fd);
        ::close(fd);
    }
    std::filesystem::remove(name);
}
BENCHMARK(BM_Baseline_WriteWholeFile)->Unit(benchmark::kMillisecond);

// The safe save: temporary file, fsync, rename. Its cost over the plain write is the price
// of never losing the old file.
void BM_SaveToFile(benchmark::State& state) {
    const std::string name = scratchFile();
    textcore::MemoryText text;
    text.replaceText(prose(kSize, "\r\n"));
    for (auto _ : state) {
        textcore::saveToFile(text, name);
    }
    std::filesystem::remove(name);
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);

// The document at 100 MB, each row beside what the same work costs on one plain string:
// finding its line feeds, memmove for an insertion, memmem for a search.
constexpr std::size_t kDocumentSize = std::size_t{100} << 20;
const char* const kLastWords = "в самом конце";

// 80-column lines (0), one line without a break or a space (1), 50 million empty lines (2), or
// the text of the 80-column lines in UTF-16 LE (3, 137 MiB), whose lines end after "\n\0".
const std::string& documentText(int kind) {
    static const std::string lines = prose(kDocumentSize, "\r\n") + kLastWords;
    static const std::string oneLine = std::string(kDocumentSize, 'x') + kLastWords;
    static const std::string empty = [] {
        std::string text;
        text.reserve(kDocumentSize + 32);
        while (text.size() < kDocumentSize) {
            text += "\r\n";
        }
        return text + kLastWords;
    }();
    if (kind == 3) {
        static const std::string utf16 = *textcore::encodeUtf8(lines, textcore::utf16leCodePage());
        return utf16;
    }
    return kind == 0 ? lines : kind == 1 ? oneLine : empty;
}

// A document for a text of documentText(kind), its line feed set as its code page has it.
void setLineFeedFor(textcore::Document& doc, int kind) {
    doc.setLineFeed(kind == 3 ? std::string_view("\n\0", 2) : std::string_view("\n"));
}

std::size_t countLineFeeds(std::string_view text) {
    std::size_t breaks = 0;
    for (const char* p = text.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', text.data() + text.size() - p))); ++p) {
        ++breaks;
    }
    return breaks;
}

void BM_Baseline_DocumentMemchr(benchmark::State& state) {
    const std::string& text = documentText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(countLineFeeds(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_DocumentMemchr)
    ->ArgName("lines_oneline_empty")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);

// Bytes the program has taken from the heap, mapped chunks included.
double heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Taking a loaded text: the bytes are moved in, then their lines counted. Beside the time,
// the memory the document takes besides the text, in percent of it.
void BM_DocumentReplaceAll(benchmark::State& state) {
    const std::string& text = documentText(static_cast<int>(state.range(0)));
    textcore::Document doc;
    double overhead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        doc.replaceAll({});
        std::string loaded = text;
        const double before = heapInUse();
        state.ResumeTiming();
        doc.replaceAll(std::move(loaded));
        benchmark::DoNotOptimize(doc.lineCount());
        state.PauseTiming();
        overhead = heapInUse() - before;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["extra_memory_pct"] = 100 * overhead / static_cast<double>(text.size());
}
BENCHMARK(BM_DocumentReplaceAll)
    ->ArgName("lines_oneline_empty")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);

// The same text loaded in UTF-8 (100 MiB) and in UTF-16 LE (137 MiB), whose line feed units
// are counted at even offsets only.
void BM_DocumentReplaceAllUtf16(benchmark::State& state) {
    const int kind = state.range(0) == 0 ? 0 : 3;
    const std::string& text = documentText(kind);
    textcore::Document doc;
    setLineFeedFor(doc, kind);
    for (auto _ : state) {
        state.PauseTiming();
        doc.replaceAll({});
        std::string loaded = text;
        state.ResumeTiming();
        doc.replaceAll(std::move(loaded));
        benchmark::DoNotOptimize(doc.lineCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["lines"] = static_cast<double>(doc.lineCount());
}
BENCHMARK(BM_DocumentReplaceAllUtf16)
    ->ArgName("utf8_utf16")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond);

// The code page of a loaded UTF-16 text switched: its line feed from "\n" to "\n\0".
void BM_DocumentSetLineFeedUtf16(benchmark::State& state) {
    textcore::Document doc;
    doc.replaceAll(documentText(3));
    for (auto _ : state) {
        state.PauseTiming();
        doc.setLineFeed("\n");
        state.ResumeTiming();
        doc.setLineFeed(std::string_view("\n\0", 2));
        benchmark::DoNotOptimize(doc.lineCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.length()));
}
BENCHMARK(BM_DocumentSetLineFeedUtf16)->Unit(benchmark::kMillisecond);

// A 100 MB document of one of the kinds above with one edit in its middle, as after typing.
textcore::Document& editedDocument(int kind = 0) {
    static textcore::Document docs[4];
    textcore::Document& doc = docs[kind];
    if (doc.length() == 0) {
        setLineFeedFor(doc, kind);
        doc.replaceAll(documentText(kind));
        if (kind == 3) {
            doc.insert(doc.length() / 4 * 2, std::string_view("x\0", 2));
        } else {
            doc.insert(doc.length() / 2, "x");
        }
    }
    return doc;
}

std::vector<std::size_t> randomOffsets(std::size_t below) {
    std::mt19937_64 random(7);
    std::vector<std::size_t> offsets(4096);
    for (auto& offset : offsets) {
        offset = random() % below;
    }
    return offsets;
}

void BM_Baseline_LineStartsSearched(benchmark::State& state) {
    const std::string& text = documentText(0);
    std::vector<std::size_t> starts{0};
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        starts.push_back(at + 1);
    }
    const auto offsets = randomOffsets(text.size());
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t offset = offsets[i++ % offsets.size()];
        benchmark::DoNotOptimize(std::upper_bound(starts.begin(), starts.end(), offset));
    }
}
BENCHMARK(BM_Baseline_LineStartsSearched);

// Random lookups: each lands in another block, whose line feeds are found first; among
// 80-column lines, among empty ones, and among the 80-column lines in UTF-16 (3).
void BM_DocumentLineOfRandom(benchmark::State& state) {
    const textcore::Document& doc = editedDocument(static_cast<int>(state.range(0)));
    const auto offsets = randomOffsets(doc.length());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.lineOf(offsets[i++ % offsets.size()]));
    }
}
BENCHMARK(BM_DocumentLineOfRandom)->ArgName("lines_empty")->Arg(0)->Arg(2)->Arg(3);

void BM_DocumentLineStartRandom(benchmark::State& state) {
    const textcore::Document& doc = editedDocument(static_cast<int>(state.range(0)));
    const auto lines = randomOffsets(doc.lineCount());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.lineStart(lines[i++ % lines.size()]));
    }
}
BENCHMARK(BM_DocumentLineStartRandom)->ArgName("lines_empty")->Arg(0)->Arg(2)->Arg(3);

// Line after line, as painting asks.
void BM_DocumentLineStartSequential(benchmark::State& state) {
    const textcore::Document& doc = editedDocument();
    std::size_t line = doc.lineCount() / 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.lineStart(line++));
        benchmark::DoNotOptimize(doc.lineOf(doc.lineStart(line) + 5));
    }
}
BENCHMARK(BM_DocumentLineStartSequential);

std::size_t placeOf(int where, std::size_t length) {
    return where == 0 ? 0 : where == 1 ? length / 2 : length;
}

void BM_Baseline_StringInsert(benchmark::State& state) {
    std::string text = documentText(0);
    for (auto _ : state) {
        text.insert(placeOf(static_cast<int>(state.range(0)), text.size()), 1, 'x');
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_Baseline_StringInsert)
    ->ArgName("start_middle_end")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond);

// A key typed (one undo step each), then the line of the caret, as the view asks next.
void BM_DocumentInsert(benchmark::State& state) {
    textcore::Document doc;
    doc.replaceAll(documentText(0));
    for (auto _ : state) {
        const std::size_t at = placeOf(static_cast<int>(state.range(0)), doc.length());
        doc.insert(at, "x");
        benchmark::DoNotOptimize(doc.lineOf(at + 1));
    }
}
BENCHMARK(BM_DocumentInsert)
    ->ArgName("start_middle_end")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond);

// The same in UTF-16: a key is a unit, and the blocks it touches count units anew.
void BM_DocumentInsertUtf16(benchmark::State& state) {
    textcore::Document doc;
    setLineFeedFor(doc, 3);
    doc.replaceAll(documentText(3));
    for (auto _ : state) {
        const std::size_t at = placeOf(static_cast<int>(state.range(0)), doc.length() / 2) * 2;
        doc.insert(at, std::string_view("x\0", 2));
        benchmark::DoNotOptimize(doc.lineOf(at + 2));
    }
}
BENCHMARK(BM_DocumentInsertUtf16)
    ->ArgName("start_middle_end")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond);

// The rare edit that costs a scan: one byte inserted at the start of a UTF-16 text moves
// every unit behind it by half a unit, so every block's units are counted again.
void BM_DocumentInsertByteUtf16(benchmark::State& state) {
    textcore::Document doc;
    setLineFeedFor(doc, 3);
    doc.replaceAll(documentText(3));
    for (auto _ : state) {
        doc.insert(0, "x");
        benchmark::DoNotOptimize(doc.lineCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.length()));
}
BENCHMARK(BM_DocumentInsertByteUtf16)->Unit(benchmark::kMillisecond);

// How the block size was chosen: a key typed in the middle (which copies a block and, with
// more blocks, moves more of the block row) and then a random lookup (which reads a block
// it has not seen). Kilobytes per block as the argument.
void BM_DocumentBlockSizeChoice(benchmark::State& state) {
    textcore::Document doc(static_cast<std::size_t>(state.range(0)) << 10);
    doc.replaceAll(documentText(0));
    const auto offsets = randomOffsets(doc.length());
    std::size_t i = 0;
    for (auto _ : state) {
        doc.insert(doc.length() / 2, "x");
        benchmark::DoNotOptimize(doc.lineOf(offsets[i++ % offsets.size()]));
    }
}
BENCHMARK(BM_DocumentBlockSizeChoice)
    ->ArgName("kib")
    ->RangeMultiplier(4)
    ->Range(4, 1024)
    ->Unit(benchmark::kMicrosecond);

// A word typed in the middle and undone.
void BM_DocumentUndoTypedWord(benchmark::State& state) {
    textcore::Document doc;
    doc.replaceAll(documentText(0));
    const std::size_t at = doc.length() / 2;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 5; ++i) {
            doc.insert(at + i, "w", textcore::Document::Undo::Typing);
        }
        doc.undo();
    }
}
BENCHMARK(BM_DocumentUndoTypedWord)->Unit(benchmark::kMicrosecond);

// Deleting almost all of the text and undoing that: slices move, bytes stay. Beside the
// time, the memory the deletion took, in percent of the text.
void BM_DocumentEraseAllAndUndo(benchmark::State& state) {
    textcore::Document doc;
    doc.replaceAll(documentText(0));
    double taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = heapInUse();
        state.ResumeTiming();
        doc.erase(10, doc.length() - 10);
        state.PauseTiming();
        taken = heapInUse() - before;
        state.ResumeTiming();
        doc.undo();
    }
    state.counters["extra_memory_pct"] = 100 * taken / static_cast<double>(doc.length());
}
BENCHMARK(BM_DocumentEraseAllAndUndo)->Unit(benchmark::kMicrosecond);

void BM_Baseline_StringFindLastWords(benchmark::State& state) {
    const std::string& text = documentText(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(textcore::findFirst(kLastWords, text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_StringFindLastWords)->Unit(benchmark::kMillisecond);

void BM_DocumentFindLastWords(benchmark::State& state) {
    const textcore::Document& doc = editedDocument();
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.find(kLastWords));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.length()));
}
BENCHMARK(BM_DocumentFindLastWords)->Unit(benchmark::kMillisecond);

// Every piece handed out, each read once (as a save writes them).
void BM_DocumentForEachPiece(benchmark::State& state) {
    const textcore::Document& doc = editedDocument();
    for (auto _ : state) {
        std::size_t breaks = 0;
        doc.forEachPiece(0, doc.length(), [&](std::string_view piece) {
            breaks += countLineFeeds(piece);
            return true;
        });
        benchmark::DoNotOptimize(breaks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.length()));
}
BENCHMARK(BM_DocumentForEachPiece)->Unit(benchmark::kMillisecond);

// Save and find at size: the editor text in a document (edited, so that it is many pieces),
// saved and searched the way the windows do it, in slices with their progress told; each
// beside what a copy of the file (cp: read and write the same bytes) and a plain memchr and
// memmem over one string cost in the same run.
constexpr std::size_t kLargeSize = std::size_t{256} << 20;
constexpr char kPhrase[] = "xylozebraquartz";

// The editor text as a box keeps it: a document handed out piece by piece.
class DocumentText final : public textcore::EditorText {
  public:
    DocumentText() {
        std::string text = prose(kLargeSize, "\r\n");
        text.replace(text.size() - sizeof kPhrase + 1, sizeof kPhrase - 1, kPhrase);
        document_.replaceAll(std::move(text));
        for (std::size_t at = 1; at < 64; ++at) {  // an edit every 4 MB
            document_.insert(at * (kLargeSize / 64), "edit");
        }
    }
    std::string text() const override { return document_.text(); }
    std::size_t length() const override { return document_.length(); }
    std::size_t capacity() const override { return static_cast<std::size_t>(-1); }
    void forEachPiece(std::size_t from, std::size_t to,
                      const std::function<bool(std::string_view)>& piece) const override {
        document_.forEachPiece(from, to, piece);
    }

  protected:
    void store(std::string text) override { document_.replaceAll(std::move(text)); }

  private:
    textcore::Document document_;
};

const DocumentText& largeText() {
    static const DocumentText text;
    return text;
}

// What the windows' progress box costs at least: being called between slices.
bool countSlices(std::size_t done, std::size_t) {
    benchmark::DoNotOptimize(done);
    return true;
}

// cp: the file read and written again through a buffer of 128 KiB, as coreutils does when it
// cannot copy in the kernel; with fsync = 1 also synced, as a save is.
void BM_Baseline_CopyFile(benchmark::State& state) {
    const std::string from = scratchFile() + "-from";
    const std::string to = scratchFile() + "-to";
    textcore::saveToFile(largeText(), from);
    std::vector<char> buffer(std::size_t{128} << 10);
    for (auto _ : state) {
        const int in = ::open(from.c_str(), O_RDONLY);
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ssize_t n;
        while ((n = ::read(in, buffer.data(), buffer.size())) > 0) {
            benchmark::DoNotOptimize(::write(out, buffer.data(), static_cast<std::size_t>(n)));
        }
        if (state.range(0) != 0) {
            ::fsync(out);
        }
        ::close(out);
        ::close(in);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * largeText().length()));
    std::filesystem::remove(from);
    std::filesystem::remove(to);
}
BENCHMARK(BM_Baseline_CopyFile)
    ->ArgName("fsync")
    ->DenseRange(0, 1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A whole save: a new file beside the old one, written from the document's pieces, synced,
// renamed over it.
void BM_SaveLargeDocument(benchmark::State& state) {
    const std::string name = scratchFile() + "-save";
    const DocumentText& text = largeText();
    for (auto _ : state) {
        textcore::saveToFile(text, name, textcore::Existing::Replace, countSlices);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.length()));
    std::filesystem::remove(name);
}
BENCHMARK(BM_SaveLargeDocument)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Baseline_MemchrLarge(benchmark::State& state) {
    const std::string text = largeText().text();
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(text.data(), '\x01', text.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_MemchrLarge)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Baseline_MemmemLarge(benchmark::State& state) {
    const std::string text = largeText().text();
    for (auto _ : state) {
        benchmark::DoNotOptimize(memmem(text.data(), text.size(), kPhrase, sizeof kPhrase - 1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_MemmemLarge)->UseRealTime()->Unit(benchmark::kMillisecond);

// The find window's search: the phrase stands at the very end, so all of it is read.
void BM_FindPhraseInLargeDocument(benchmark::State& state) {
    const DocumentText& text = largeText();
    for (auto _ : state) {
        const textcore::Found found =
            textcore::findPhrase(kPhrase, text, textcore::systemCodePage(), countSlices);
        if (found.position == 0) {
            state.SkipWithError("not found");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.length()));
}
BENCHMARK(BM_FindPhraseInLargeDocument)->UseRealTime()->Unit(benchmark::kMillisecond);

// A text kept in its file beside the same file read into memory, as the box loads it today:
// the open (counting lines; read, normalised and taken), then Ctrl+End and a key there, and
// a search through the whole text. The file is of 100-byte LF lines, kSize bytes, or
// FELM_BENCH_FILE_MB megabytes when set (the 1 GB and 3 GB figures). Each reports the peak
// resident memory of the process while it ran, from a reset of the peak before it.
std::size_t fileBenchBytes() {
    const char* mb = std::getenv("FELM_BENCH_FILE_MB");
    return mb != nullptr ? std::strtoull(mb, nullptr, 10) << 20 : kSize;
}

// Removed when the run ends.
struct ScratchLog {
    std::string path = scratchFile() + "-log";
    ScratchLog() {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string chunk;
        for (int i = 0; chunk.size() < (std::size_t{8} << 20); ++i) {
            std::string line = "2026-12-18 10:00:00 INFO request " + std::to_string(i) + " ";
            line.resize(99, 'x');
            chunk += line + "\n";
        }
        for (std::size_t written = 0; written < fileBenchBytes(); written += chunk.size()) {
            benchmark::DoNotOptimize(::write(fd, chunk.data(), chunk.size()));
        }
        ::close(fd);
    }
    ~ScratchLog() { std::filesystem::remove(path); }
};

const std::string& logFile() {
    static const ScratchLog log;
    return log.path;
}

void resetPeakMemory() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    benchmark::DoNotOptimize(::write(fd, "5", 1));
    ::close(fd);
}

double peakMemoryMB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kb = std::strtod(line + 6, nullptr);
        }
    }
    std::fclose(status);
    return kb / 1024;
}

void openLog(textcore::Document& doc, bool keptInFile) {
    const int fd = ::open(logFile().c_str(), O_RDONLY);
    if (keptInFile) {
        doc.replaceAllFromFile(fd, logFile());
    } else {
        textcore::MemoryText unlimited;
        std::string bytes = textcore::readToEnd(fd, logFile(), fileBenchBytes(), unlimited);
        textcore::normalizeLineBreaksInPlace(bytes);
        doc.replaceAll(std::move(bytes));
    }
    ::close(fd);
}

void BM_DocumentOpenLog(benchmark::State& state) {
    const bool keptInFile = state.range(0) == 1;
    double peak = 0;
    for (auto _ : state) {
        malloc_trim(0);
        resetPeakMemory();
        textcore::Document doc;
        openLog(doc, keptInFile);
        const std::size_t last = doc.lineStart(doc.lineCount() - 1);  // Ctrl+End
        doc.insert(doc.length(), "x", textcore::Document::Undo::Typing);
        benchmark::DoNotOptimize(doc.text(last, doc.length()));
        peak = std::max(peak, peakMemoryMB());
    }
    state.counters["peak_MB"] = peak;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBenchBytes()));
}
BENCHMARK(BM_DocumentOpenLog)
    ->ArgName("in_file")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_DocumentFindInLog(benchmark::State& state) {
    const bool keptInFile = state.range(0) == 1;
    malloc_trim(0);
    textcore::Document doc;
    openLog(doc, keptInFile);
    resetPeakMemory();
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.find("absent from the log"));
    }
    state.counters["peak_MB"] = peakMemoryMB();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.length()));
}
BENCHMARK(BM_DocumentFindInLog)
    ->ArgName("in_file")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
