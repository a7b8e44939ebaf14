// Answers the next modal window (a file, font or message dialog) from a timer, as a user
// would, while the code under test waits in its exec().
#pragma once

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ProgressBox.h"
#include "qtstrings.h"

// Stops waiting when it goes out of scope, so an answer meant for one step never lands
// on the dialog of a later one.
class ModalAnswer {
  public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : state_(std::make_shared<State>()) {
        state_->answer = std::move(answer);
        state_->started.start();
        schedule(state_, 0);
    }
    ~ModalAnswer() { state_->active = false; }
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;
    bool answered() const { return state_->answered; }

  private:
    struct State {
        std::function<void(QWidget*)> answer;
        QElapsedTimer started;
        bool active = true;
        bool answered = false;
    };
    static void schedule(const std::shared_ptr<State>& state, int delay) {
        QTimer::singleShot(delay, [state] {
            if (!state->active || state->answered) {
                return;
            }
            if (QWidget* modal = QApplication::activeModalWidget()) {
                state->answered = true;
                state->answer(modal);
            } else if (state->started.elapsed() < 10000) {
                schedule(state, 10);
            }
        });
    }
    std::shared_ptr<State> state_;
};

// Sets how long a task runs before its progress box shows, for the life of this object.
class ProgressDelay {
  public:
    explicit ProgressDelay(std::chrono::milliseconds delay) : before_(ProgressBox::Delay()) {
        ProgressBox::SetDelay(delay);
    }
    ~ProgressDelay() { ProgressBox::SetDelay(before_); }
    ProgressDelay(const ProgressDelay&) = delete;
    ProgressDelay& operator=(const ProgressDelay&) = delete;

  private:
    std::chrono::milliseconds before_;
};

struct ErrorBox {
    std::string title;
    std::string text;
    bool shown = false;
};

// Runs an action that may show the error box; records what the box said and presses OK.
inline ErrorBox errorBoxOf(const std::function<void()>& action) {
    ErrorBox box;
    ModalAnswer answer([&box](QWidget* modal) {
        if (auto* message = qobject_cast<QMessageBox*>(modal)) {
            box.shown = true;
            box.title = vcl::fromQString(message->windowTitle());
            box.text = vcl::fromQString(message->text());
            message->button(QMessageBox::Ok)->click();
        }
    });
    action();
    return box;
}

// Confirms the file dialog with the name typed in, as a user would; "" cancels it.
inline void chooseFile(const std::string& name, const std::function<void()>& command) {
    ModalAnswer answer([name](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        if (name.empty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(vcl::fileNameToQString(name));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    command();
    EXPECT_TRUE(answer.answered()) << "no dialog was shown";
}
