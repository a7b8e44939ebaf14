#include "ProgressBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "TApplication.h"
#include "qtstrings.h"

namespace {

std::chrono::milliseconds delay{500};

// The bar counts in thousandths: a text's bytes do not fit the bar's int.
constexpr int kSteps = 1000;

// A plain dialog rather than QProgressDialog, which shows itself from a timer of its own and
// handles every pending event (other programs' requests too) whenever its value is set.
// A task that cannot be stopped halfway (a save) keeps its box until it ends: neither Escape
// nor the window's close button takes it away, which would give the text back to the user
// while it is still being read.
class Box final : public QDialog {
  public:
    Box(const QString& label, bool stoppable, bool& stopped, QWidget* parent)
        : QDialog(parent), stoppable_(stoppable), stopped_(stopped) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(label, this));
        bar_ = new QProgressBar(this);
        bar_->setRange(0, kSteps);
        bar_->setMinimumWidth(300);
        layout->addWidget(bar_);
        if (stoppable) {
            auto* buttons = new QDialogButtonBox(this);
            QPushButton* stop =
                buttons->addButton(QStringLiteral("Остановить"), QDialogButtonBox::RejectRole);
            stop->setObjectName(QStringLiteral("stop"));
            connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
            layout->addWidget(buttons);
        }
    }
    void setValue(int value) { bar_->setValue(value); }

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        reject();
    }
    void reject() override {
        // The box stays on show until the task has seen the request and ended.
        if (stoppable_) {
            stopped_ = true;
        }
    }

  private:
    bool stoppable_;
    bool& stopped_;
    QProgressBar* bar_;
};

}  // namespace

void ProgressBox::SetDelay(std::chrono::milliseconds value) {
    delay = value;
}

std::chrono::milliseconds ProgressBox::Delay() {
    return delay;
}

ProgressBox::ProgressBox(QWidget* parent, const std::string& label, bool stoppable)
    : parent_(parent), label_(vcl::toQString(label)), stoppable_(stoppable) {
    started_.start();
}

ProgressBox::~ProgressBox() {
    if (box_) {
        box_.reset();
        // The window the task came from has the focus again, as if no box had been shown (not
        // every window system gives it back by itself).
        if (active_) {
            active_->activateWindow();
        }
    }
}

textcore::Progress ProgressBox::Progress() {
    return [this](std::size_t done, std::size_t total) { return advance(done, total); };
}

bool ProgressBox::advance(std::size_t done, std::size_t total) {
    if (!box_ && started_.elapsed() >= delay.count()) {
        active_ = QApplication::activeWindow();
        auto box = std::make_unique<Box>(label_, stoppable_, stopped_, parent_);
        box->setWindowTitle(Application != nullptr ? vcl::toQString(Application->Title())
                                                   : QString());
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
        box_ = std::move(box);
    }
    if (box_) {
        static_cast<Box*>(box_.get())
            ->setValue(total == 0 ? kSteps
                                  : static_cast<int>(static_cast<double>(done) / total * kSteps));
    }
    // Until the box shows (and blocks the other windows) the user's keys and clicks wait
    // for the task's end. Requests from other programs (to open a file) wait throughout:
    // nothing may change the text the task is reading.
    QApplication::processEvents(box_ ? QEventLoop::ExcludeSocketNotifiers
                                     : QEventLoop::ExcludeUserInputEvents |
                                           QEventLoop::ExcludeSocketNotifiers);
    return !stopped_;
}
