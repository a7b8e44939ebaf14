// A window of the program. Its layout comes from its .ui form description; this base adds
// what every window shares: its designed place and size, showing and closing, and the
// connection of handlers through the application's guard.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

#include "TApplication.h"

class TForm : public QMainWindow {
    Q_OBJECT

  public:
    explicit TForm(QWidget* parent = nullptr);

    // Makes the window visible, or brings it to the front when it already is.
    void Show();
    void SetMain(bool main) { main_ = main; }
    bool IsMain() const { return main_; }

  protected:
    // Places the window as designed: outer left, top, width and height in pixels at 96 dpi,
    // read from the properties designLeft, designTop, designWidth and designHeight that the
    // form description sets.
    void ApplyDesign();

    template <typename Form>
    void OnClick(QAction* item, void (Form::*handler)()) {
        connect(item, &QAction::triggered, this, [this, handler] { run(handler); });
    }
    template <typename Form>
    void OnClick(QAbstractButton* button, void (Form::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, [this, handler] { run(handler); });
    }

    // Files dropped on the window from a file manager, anywhere over it and its controls, go
    // to `handler` (through the guard) as their local names in bytes. Any other drop, text
    // dragged into the box for one, goes on to the control under the mouse.
    template <typename Form>
    void OnDropFiles(void (Form::*handler)(const std::vector<std::string>&)) {
        acceptFileDrops([this, handler](const std::vector<std::string>& names) {
            Application->Guard([&] { (static_cast<Form*>(this)->*handler)(names); });
        });
    }

    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void acceptFileDrops(std::function<void(const std::vector<std::string>&)> handler);

    template <typename Form>
    void run(void (Form::*handler)()) {
        Application->Guard([this, handler] { (static_cast<Form*>(this)->*handler)(); });
    }

    bool main_ = false;
    std::function<void(const std::vector<std::string>&)> dropFiles_;
};
