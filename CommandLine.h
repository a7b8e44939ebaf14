// What the command line asks of the program: start, perhaps with a file to open, or only
// print a few lines and exit. Parsed before any window exists, so that "--help" works
// without a display and a file name never passes through Qt.
#pragma once

#include <optional>
#include <span>
#include <string>

struct CommandLine {
    // Set when the program is only to print `output` and exit with this status: 0 for
    // "--help" and "--version" (printed on standard output), 2 for a mistake (standard error).
    std::optional<int> exitStatus;
    std::string output;
    // The file to open at start: the bytes given, made absolute; empty when none was given.
    std::string fileName;

    // Prints `output` where it belongs and returns the status to exit with.
    int Finish() const;
};

// arguments[0] is the program's own name, as in main's argv.
CommandLine ParseCommandLine(std::span<const char* const> arguments);

// NAME as an absolute path: a relative one is taken from the current folder. Only "."
// parts and doubled slashes are dropped; ".." stays, as it may lead through a symbolic link.
std::string AbsoluteFileName(const std::string& name);
