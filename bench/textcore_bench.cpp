// The text core on large texts, each figure beside a baseline measured in the same run:
// a plain memchr/memcpy pass for the rules, a plain read()/write() for the files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "detectcodepage.h"
#include "editortext.h"
#include "linebreaks.h"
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

void BM_LoadFromFile(benchmark::State& state) {
    const std::string name = scratchFile();
    textcore::MemoryText text;
    text.replaceText(prose(kSize, "\r\n"));
    textcore::saveToFile(text, name);
    for (auto _ : state) {
        textcore::MemoryText loaded;
        textcore::loadFromFile(loaded, name);
        benchmark::DoNotOptimize(loaded.length());
    }
    std::filesystem::remove(name);
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);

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

}  // namespace

BENCHMARK_MAIN();
