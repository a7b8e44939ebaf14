// The box a long task over the text (a search, a save) shows once it has run a while: how far
// it has come, and a button to stop it where it can be stopped. The task tells it between its
// slices (textcore::Progress); meanwhile the windows repaint and follow moves and resizes,
// while the box, modal, keeps the user's hands off the text the task is reading.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "progress.h"

class QDialog;

class ProgressBox {
  public:
    // How long a task runs before the box shows: half a second, which a person notices.
    // Tests set 0, so that a small task shows it too.
    static void SetDelay(std::chrono::milliseconds delay);
    static std::chrono::milliseconds Delay();

    // Before `parent`, saying `label`; a Stop button where `stoppable`.
    ProgressBox(QWidget* parent, const std::string& label, bool stoppable);
    ~ProgressBox();
    ProgressBox(const ProgressBox&) = delete;
    ProgressBox& operator=(const ProgressBox&) = delete;

    // What the task calls between slices; false once the user asked it to stop.
    textcore::Progress Progress();

  private:
    bool advance(std::size_t done, std::size_t total);

    QWidget* parent_;
    QString label_;
    bool stoppable_;
    bool stopped_ = false;
    QElapsedTimer started_;
    std::unique_ptr<QDialog> box_;
    QPointer<QWidget> active_;  // the window that was active before the box
};
