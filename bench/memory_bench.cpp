// Resident memory after large texts are replaced: a 20 MB file opened in the text box and
// then a small one, again and again, as a user goes through files. Each figure stands beside
// what the process held before the first large file, measured in the same run (the
// baseline): what the program still holds once the large text is gone should not grow
// with every large file it has seen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "TMemo.h"
#include "textfile.h"

namespace {

double residentMiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

struct Files {
    Files() {
        folder = std::filesystem::temp_directory_path() /
                 ("felm-memory-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::string line;
        std::string text;
        for (int i = 0; text.size() < (std::size_t{20} << 20); ++i) {
            line = "Строка " + std::to_string(i) +
                   ": съешь же ещё этих мягких французских булок, да выпей чаю.\n";
            text += line;
        }
        std::ofstream(large(), std::ios::binary) << text;
        std::ofstream(large2(), std::ios::binary) << "2" << text;
        std::ofstream(small(), std::ios::binary) << "Короткий файл.\n";
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string large() const { return (folder / "large.txt").string(); }
    std::string large2() const { return (folder / "large2.txt").string(); }
    std::string small() const { return (folder / "small.txt").string(); }
    std::filesystem::path folder;
};

const Files& theFiles() {
    static const Files files;
    return files;
}

void open(TMemo& memo, const std::string& name) {
    textcore::loadFromFile(memo, name);
    memo.repaint();
    QApplication::processEvents();
}

// The text box as the window shows it, holding the small file, and what the process held
// then: the baseline.
struct Box {
    Box() {
        memo.resize(800, 600);
        memo.show();
        open(memo, theFiles().small());
        before = residentMiB();
    }
    TMemo memo;
    double before = 0;
};

// The window's events for a while, as when someone reads what was opened: memory a large
// text left is given back a second after it went.
void look() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// Each iteration opens the large file and then the small one, as "Открыть" does, and looks
// at the small one for a moment.
void BM_Memory_LargeThenSmall(benchmark::State& state) {
    const Files& files = theFiles();
    Box box;
    TMemo& memo = box.memo;
    const double before = box.before;
    double afterFirst = 0;
    double peak = 0;
    QElapsedTimer clock;
    qint64 firstNs = 0;  // the process's first large text: all its memory fresh
    qint64 largeNs = 0;
    qint64 smallNs = 0;
    for (auto _ : state) {
        clock.start();
        open(memo, files.large());
        const qint64 ns = clock.nsecsElapsed();
        if (firstNs == 0) {
            firstNs = ns;
        } else {
            largeNs += ns;
        }
        peak = std::max(peak, residentMiB());
        clock.start();
        open(memo, files.small());
        smallNs += clock.nsecsElapsed();
        look();
        if (afterFirst == 0) {
            afterFirst = residentMiB();
        }
    }
    const double after = residentMiB();
    state.counters["before_MiB"] = before;
    state.counters["with_large_MiB"] = peak;
    state.counters["after_first_MiB"] = afterFirst;
    state.counters["after_all_MiB"] = after;
    state.counters["after_all_x_before"] = after / before;
    // The time of opening each, which memory given back may cost: the next large text
    // takes fresh pages from the system.
    state.counters["first_open_large_ms"] = static_cast<double>(firstNs) / 1e6;
    state.counters["open_large_ms"] =
        static_cast<double>(largeNs) / 1e6 / static_cast<double>(state.iterations() - 1);
    state.counters["open_small_ms"] = static_cast<double>(smallNs) / 1e6 / state.iterations();
}
BENCHMARK(BM_Memory_LargeThenSmall)->Iterations(10)->Unit(benchmark::kMillisecond);

// Large files one after another: the memory one leaves is used by the next, not given back
// (which would cost each load fresh pages), and does not grow either. Its open time is the
// baseline of the one above: what opening the large file costs when its memory is at hand.
void BM_Memory_LargeAfterLarge(benchmark::State& state) {
    const Files& files = theFiles();
    Box box;
    TMemo& memo = box.memo;
    const double before = box.before;
    QElapsedTimer clock;
    qint64 largeNs = 0;
    bool second = false;
    for (auto _ : state) {
        clock.start();
        open(memo, second ? files.large2() : files.large());
        largeNs += clock.nsecsElapsed();
        second = !second;
    }
    open(memo, files.small());
    look();
    const double after = residentMiB();
    state.counters["before_MiB"] = before;
    state.counters["after_all_MiB"] = after;
    state.counters["after_all_x_before"] = after / before;
    state.counters["open_large_ms"] = static_cast<double>(largeNs) / 1e6 / state.iterations();
}
BENCHMARK(BM_Memory_LargeAfterLarge)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
