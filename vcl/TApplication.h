// The application object: the Qt application under it, the title, the icon, the window
// set, and the one guard through which every handler runs.
#pragma once

#include <QApplication>
#include <QTranslator>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TForm;

class TApplication {
  public:
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The program file's name up to its first ".", lower case after the first character.
    const std::string& Title() const { return title_; }

    // Creates a window, hidden; the first one created is the main window. The application
    // owns it and destroys it when it ends.
    template <typename Form>
    void CreateForm(Form*& form) {
        form = new Form();
        adopt(form);
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main window and runs the message loop until the main window is closed.
    int Run();
    void Terminate();

    // Runs a handler. An error escaping it is shown in the error box, and the program goes
    // on: errors must never unwind through Qt, which is built without exception support.
    template <typename Handler>
    void Guard(Handler&& handler) noexcept {
        try {
            handler();
        } catch (const std::exception& error) {
            ShowException(error.what());
        } catch (...) {
            ShowException("Unknown error");
        }
    }
    void ShowException(const std::string& message) noexcept;

    // The text of the error box: a full stop is put behind a message that ends in a
    // character after "." in code order (letters, digits, anything not ASCII).
    static std::string ErrorBoxText(std::string message);
    // The title rule applied to a program file's path.
    static std::string TitleOf(const std::string& programPath);

  private:
    void adopt(TForm* form);

    QApplication qt_;
    QTranslator qtTexts_;
    std::string title_;
    TForm* mainForm_ = nullptr;
    std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication* Application;

// Runs the handler of an event that arrives from Qt through the application's guard. Where
// there is no application object (benchmarks, tests of a lone widget) nothing can show the
// error, and an escaping one ends the program here rather than unwinding through Qt.
template <typename Handler>
void Guarded(Handler&& handler) noexcept {
    if (Application != nullptr) {
        Application->Guard(std::forward<Handler>(handler));
    } else {
        handler();
    }
}
