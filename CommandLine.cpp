/*
 * Turns the arguments into a CommandLine value in one pass, without printing or exiting itself.
 * Parsing stops at the first argument that settles the outcome, so "--help" after an unknown
 * option is never reached. The caller tests exitStatus: when set, Finish prints the output and
 * gives the status, otherwise fileName is used. A relative name is resolved during parsing, so the
 * current folder must not change before then.
 */
#include "CommandLine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "Использование: felm [ФАЙЛ]\n"
    "ФЕЛМ, простой редактор текстовых файлов. Если задан ФАЙЛ, открывает его так же,\n"
    "как команда «Файл → Открыть»; «Сохранить» записывает текст обратно в него.\n"
    "\n"
    "  --help       показать эту справку и выйти\n"
    "  --version    показать версию и выйти\n"
    "  --           дальше только имя файла (для имени, которое начинается с «-»)\n";

CommandLine mistake(const std::string& what) {
    return {2, "felm: " + what + "\nСправка: felm --help\n", {}};
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> arguments) {
    std::optional<std::string> file;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // A null entry is treated as an empty argument and ends in the empty-name mistake.
        const std::string argument = arguments[i] != nullptr ? arguments[i] : "";
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--help") {
            return {0, std::string(kUsage), {}};
        } else if (!optionsEnded && argument == "--version") {
            return {0, "ФЕЛМ " FELM_VERSION "\n", {}};
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            // A lone "-" does not get here: its size is 1, so it is taken as a file name.
            return mistake("неизвестный параметр «" + argument + "»");
        } else if (argument.empty()) {
            return mistake("пустое имя файла");
        } else if (file) {
            return mistake("открывается только один файл, а задано несколько: «" + *file + "», «" +
                           argument + "»");
        } else {
            file = argument;
        }
    }
    CommandLine start;
    if (file) {
        start.fileName = AbsoluteFileName(*file);
    }
    return start;
}

int CommandLine::Finish() const {
    const int status = exitStatus.value_or(0);
    std::FILE* stream = status == 0 ? stdout : stderr;
    // With an item size of 1 the result counts bytes; empty output gives 0 == 0 and passes.
    const bool written = std::fwrite(output.data(), 1, output.size(), stream) == output.size();
    // Help that could not be printed (a closed or full output) is not a success.
    if ((std::fflush(stream) != 0 || !written) && status == 0) {
        return 1;
    }
    return status;
}

std::string AbsoluteFileName(const std::string& name) {
    std::string joined = name;
    if (name.empty() || name[0] != '/') {
        // Given a null buffer, getcwd allocates one, which must be released with free after the
        // copy.
        char* folder = ::getcwd(nullptr, 0);
        if (folder == nullptr) {
            return name;  // no current folder to lean on: the name is used as given
        }
        joined = std::string(folder) + "/" + name;
        std::free(folder);
    }
    // In "/home/u", the name "./a//b/" becomes "/home/u/a/b": each kept part brings its own
    // leading slash, so a trailing one disappears.
    std::string path;
    std::size_t at = 0;
    while (at < joined.size()) {
        std::size_t end = joined.find('/', at);
        if (end == std::string::npos) {
            end = joined.size();
        }
        const std::string_view part(joined.data() + at, end - at);
        if (!part.empty() && part != ".") {
            path += '/';
            path += part;
        }
        at = end + 1;
    }
    // Nothing is kept from "/" or "/./", which leaves the root.
    return path.empty() ? "/" : path;
}
