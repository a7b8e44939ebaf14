// The small controls of the find, about and settings windows.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <string>

// One-line edit box. Its text is handed out as bytes of the code page.
class TEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit TEdit(QWidget* parent = nullptr);
    std::string Text() const;

  protected:
    // Whole text selected when the box is entered other than by a click, so that typing
    // replaces the last search text.
    void focusInEvent(QFocusEvent* event) override;
};

class TLabel : public QLabel {
    Q_OBJECT

  public:
    using QLabel::QLabel;
    std::string Caption() const;
};

// A button that never takes the keyboard focus, so it acts only on a click.
class TSpeedButton : public QToolButton {
    Q_OBJECT

  public:
    explicit TSpeedButton(QWidget* parent = nullptr);
};
