// The error kinds of the program. Every failure travels as one of these up to the
// application's single guard, which shows its message in the error box.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace textcore {

class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

  private:
    std::string message_;
};

// A file could not be opened for loading.
class FileOpenError : public Exception {
  public:
    FileOpenError(std::string_view fileName, int error);
};

// A file could not be created for saving.
class FileCreateError : public Exception {
  public:
    FileCreateError(std::string_view fileName, int error);
};

// Writing the bytes of a file failed or came short.
class WriteError : public Exception {
  public:
    WriteError() : Exception("Stream write error") {}
};

// An operation the editor text refuses, such as a text beyond its capacity.
class InvalidOperation : public Exception {
  public:
    using Exception::Exception;
};

// The name as the user gave it, made absolute against the current directory; an empty
// name stays empty so that the message shows what was (not) given.
std::string absoluteName(std::string_view fileName);

// strerror(error), trimmed.
std::string systemErrorText(int error);

// A system text without its trailing control characters, spaces and full stops, so that the
// error box can put its own full stop behind it.
std::string trimmedSystemText(std::string text);

}  // namespace textcore
