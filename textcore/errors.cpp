/*
 * Builds the messages of the file errors: each constructor hands its verb, the name and an errno
 * value to one helper, which joins the absolute name and the trimmed system text.
 */
#include "errors.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace textcore {

namespace {

std::string fileMessage(const char* verb, std::string_view fileName, int error) {
    return std::string("Cannot ") + verb + " file \"" + absoluteName(fileName) + "\". " +
           systemErrorText(error);
}

}  // namespace

FileOpenError::FileOpenError(std::string_view fileName, int error)
    : Exception(fileMessage("open", fileName, error)) {}

FileCreateError::FileCreateError(std::string_view fileName, int error)
    : Exception(fileMessage("create", fileName, error)) {}

std::string absoluteName(std::string_view fileName) {
    if (fileName.empty()) {
        return {};
    }
    namespace fs = std::filesystem;
    fs::path path{std::string(fileName)};
    if (path.is_relative()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        // If the current directory cannot be read, the name stays relative, so that no second
        // error replaces the one being reported.
        if (!ec) {
            path = cwd / path;
        }
    }
    return path.lexically_normal().string();
}

std::string systemErrorText(int error) {
    return trimmedSystemText(std::strerror(error));
}

std::string trimmedSystemText(std::string text) {
    while (!text.empty()) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters, cutting a UTF-8 letter off the end.
        unsigned char last = static_cast<unsigned char>(text.back());
        if (last <= ' ' || last == '.' || last == 0x7f) {
            text.pop_back();
        } else {
            break;
        }
    }
    return text;
}

}  // namespace textcore
