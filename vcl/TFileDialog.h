// The open and save dialogs. Each keeps its own FileName: it opens with it filled in and
// holds the absolute path the user confirmed.
#pragma once

#include <string>

class QFileDialog;
class QWidget;

class TOpenDialog {
  public:
    explicit TOpenDialog(QWidget* owner = nullptr) : owner_(owner) {}
    virtual ~TOpenDialog() = default;

    std::string FileName;
    // "Description|pattern", one entry.
    std::string Filter;

    // Runs the dialog modally; true, with FileName set, when the user confirmed it.
    bool Execute();

  protected:
    virtual void configure(QFileDialog& dialog) const;

  private:
    QWidget* owner_;
};

class TSaveDialog : public TOpenDialog {
  public:
    using TOpenDialog::TOpenDialog;

  protected:
    void configure(QFileDialog& dialog) const override;
};
