/*
 * Builds and runs a modal window in which a TFont is edited. Execute() hands the caller's font to
 * FontWindow, whose constructor fills the controls from it; after that the controls hold the
 * state, and chosen() reads them back into a copy of the font the window opened with. A change in
 * a control leads to refresh(), which draws the sample from chosen() and decides whether OK can be
 * pressed. On OK, Execute() stores the result of the same chosen(), so the sample and the outcome
 * agree.
 */
#include "TFontDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "labelledcombobox.h"
#include "qtstrings.h"

namespace {

// The name is UTF-8 and must be decoded with fromUtf8 before display; the colour is plain
// 0x00RRGGBB, the form fillColors() compares with.
struct NamedColor {
    const char* name;
    TColor color;
};

constexpr std::array<NamedColor, 16> kStandardColors{{
    {"Чёрный", 0x000000},
    {"Бордовый", 0x800000},
    {"Зелёный", 0x008000},
    {"Оливковый", 0x808000},
    {"Тёмно-синий", 0x000080},
    {"Фиолетовый", 0x800080},
    {"Сизый", 0x008080},
    {"Серый", 0x808080},
    {"Серебристый", 0xC0C0C0},
    {"Красный", 0xFF0000},
    {"Лайм", 0x00FF00},
    {"Жёлтый", 0xFFFF00},
    {"Синий", 0x0000FF},
    {"Фуксия", 0xFF00FF},
    {"Голубой", 0x00FFFF},
    {"Белый", 0xFFFFFF},
}};

constexpr std::array kListedSizes{8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
constexpr int kMinSize = 1;
constexpr int kMaxSize = 1638;

// The style list's order makes its index two bits: italic is 1, bold is 2.
constexpr int kItalicBit = 1;
constexpr int kBoldBit = 2;

QIcon swatch(TColor color) {
    QPixmap pixmap(16, 12);
    pixmap.fill(toQColor(color));
    // A frame keeps white and silver visible against a light list.
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
    // so 15 by 11 outlines exactly the 16 by 12 pixmap; unadjusted, the right and bottom edges
    // would fall outside.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

class FontWindow : public QDialog {
  public:
    FontWindow(const TFont& font, QWidget* owner) : QDialog(owner), initial_(font) {
        setWindowTitle(QString::fromUtf8("Шрифт"));

        face_ = new LabelledComboBox(this);
        face_->setObjectName("face");
        // Family names can be long; the list need not widen the whole dialog for them.
        face_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        face_->setMinimumContentsLength(22);
        face_->setMaxVisibleItems(16);
        fillFaces(vcl::toQString(font.Name));

        style_ = new LabelledComboBox(this);
        style_->setObjectName("style");
        for (const char* name : {"Обычный", "Курсив", "Полужирный", "Полужирный курсив"}) {
            style_->addItem(QString::fromUtf8(name));
        }
        // Bold and italic together give 2 | 1 = 3, the fourth entry; reordering the names above
        // without the bits would mix up the styles here and in chosen().
        style_->setCurrentIndex((font.Style.bold ? kBoldBit : 0) |
                                (font.Style.italic ? kItalicBit : 0));

        size_ = new LabelledComboBox(this);
        size_->setObjectName("size");
        // Must come before the completer, the validator and any use of lineEdit(): a combo box has
        // a line edit only while it is editable.
        size_->setEditable(true);
        size_->setInsertPolicy(QComboBox::NoInsert);
        // Completing from the list would turn a typed "1" into "10" and "7" into "72": the
        // size typed is the size taken.
        size_->setCompleter(nullptr);
        size_->setMaxVisibleItems(16);
        for (int points : kListedSizes) {
            size_->addItem(QString::number(points));
        }
        size_->setValidator(new QIntValidator(kMinSize, kMaxSize, size_));
        // Clamped so that the window opens with a size the validator accepts; otherwise OK would
        // start out disabled.
        size_->setCurrentText(QString::number(std::clamp(font.Size(), kMinSize, kMaxSize)));

        strikeOut_ = new QCheckBox(QString::fromUtf8("Зачёркнутый"), this);
        strikeOut_->setObjectName("strikeOut");
        strikeOut_->setChecked(font.Style.strikeOut);
        underline_ = new QCheckBox(QString::fromUtf8("Подчёркнутый"), this);
        underline_->setObjectName("underline");
        underline_->setChecked(font.Style.underline);

        color_ = new LabelledComboBox(this);
        color_->setObjectName("color");
        fillColors(font.Color);

        sample_ = new QLabel(QString::fromUtf8("АаБбЯя AaBbYyZz"), this);
        sample_->setObjectName("sample");
        sample_->setTextFormat(Qt::PlainText);
        sample_->setAlignment(Qt::AlignCenter);
        // A large size is clipped by the frame instead of stretching the dialog.
        sample_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        sample_->setMinimumSize(260, 80);

        buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons_->setObjectName("buttons");
        connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

        layOut();

        // Connected after the controls are filled and laid out: refresh() and chosen() between
        // them read every control, and a signal sent while some pointers were still unset would
        // reach them too early. The explicit refresh() below draws the first sample.
        const auto changed = [this] { refresh(); };
        connect(face_, &QComboBox::currentIndexChanged, this, changed);
        connect(style_, &QComboBox::currentIndexChanged, this, changed);
        // The text, not the index, is watched: typing a size that is not in the list leaves the
        // index alone, while picking one from the list changes the text too.
        connect(size_, &QComboBox::editTextChanged, this, changed);
        connect(strikeOut_, &QCheckBox::toggled, this, changed);
        connect(underline_, &QCheckBox::toggled, this, changed);
        connect(color_, &QComboBox::currentIndexChanged, this, changed);
        refresh();
    }

    // The font as the controls describe it; what the controls do not show (the charset) is
    // carried over from the font the dialog opened with.
    TFont chosen() const {
        TFont font = initial_;
        font.Name = vcl::fromQString(face_->currentText());
        // An untouched size keeps the exact height: -14 shows as 11 points but would come
        // back as -15.
        if (size_->lineEdit()->hasAcceptableInput() &&
            size_->currentText().toInt() != initial_.Size()) {
            font.SetSize(size_->currentText().toInt());
        }
        const int style = style_->currentIndex();
        font.Style.bold = (style & kBoldBit) != 0;
        font.Style.italic = (style & kItalicBit) != 0;
        font.Style.strikeOut = strikeOut_->isChecked();
        font.Style.underline = underline_->isChecked();
        font.Color = color_->currentData().value<TColor>();
        return font;
    }

  private:
    // Fills the list with the installed families and selects the font's own, added in its sorted
    // place if the system lacks it.
    void fillFaces(const QString& current) {
        QStringList families;
        for (const QString& family : QFontDatabase::families()) {
            if (!QFontDatabase::isPrivateFamily(family)) {
                families.append(family);
            }
        }
        // A face this system lacks stays the font's face: Qt draws it with a stand-in, and
        // the name must survive until the user picks another.
        const bool known = std::any_of(families.cbegin(), families.cend(), [&](const QString& f) {
            return f.compare(current, Qt::CaseInsensitive) == 0;
        });
        if (!known && !current.isEmpty()) {
            families.append(current);
            families.sort(Qt::CaseInsensitive);
        }
        face_->addItems(families);
        // MatchFixedString ignores case, as the test above does, so a font named "tahoma" selects
        // "Tahoma" and chosen() returns the list's spelling. An empty name matches nothing: the
        // index is -1 and the name stays empty.
        face_->setCurrentIndex(face_->findText(current, Qt::MatchFixedString));
    }

    void fillColors(TColor current) {
        for (const NamedColor& entry : kStandardColors) {
            color_->addItem(swatch(entry.color), QString::fromUtf8(entry.name),
                            QVariant::fromValue(entry.color));
        }
        // The raw value is looked up first. clWindowText, 0xFF000008, has no entry; if the theme's
        // text is black it resolves to 0x000000 and selects the first entry, and chosen() then
        // returns that plain colour. A colour such as 0x123456 resolves to itself, is not found
        // either, and is appended last.
        int index = color_->findData(QVariant::fromValue(current));
        if (index < 0) {
            // A theme colour is shown as what it stands for now; any other colour keeps its
            // own entry so that OK does not change it behind the user's back.
            const TColor resolved = fromQColor(toQColor(current));
            index = color_->findData(QVariant::fromValue(resolved));
            if (index < 0) {
                color_->addItem(swatch(resolved), QString::fromUtf8("Другой"),
                                QVariant::fromValue(resolved));
                index = color_->count() - 1;
            }
        }
        color_->setCurrentIndex(index);
    }

    void layOut() {
        const auto labelFor = [this](const char* text, QWidget* buddy) {
            auto* label = new QLabel(QString::fromUtf8(text), this);
            label->setBuddy(buddy);
            // The box gets the label's text without its colon, "Шрифт:" as "Шрифт". The cast is
            // needed because the buddy arrives as a plain QWidget.
            if (auto* box = qobject_cast<LabelledComboBox*>(buddy)) {
                box->setLabel(label->text().remove(QLatin1Char(':')));
            }
            return label;
        };

        auto* effects = new QGroupBox(QString::fromUtf8("Видоизменение"), this);
        auto* effectsLayout = new QVBoxLayout(effects);
        effectsLayout->addWidget(strikeOut_);
        effectsLayout->addWidget(underline_);
        effectsLayout->addWidget(labelFor("Цвет:", color_));
        effectsLayout->addWidget(color_);
        effectsLayout->addStretch();

        auto* sampleBox = new QGroupBox(QString::fromUtf8("Образец"), this);
        auto* sampleLayout = new QVBoxLayout(sampleBox);
        sampleLayout->addWidget(sample_);

        auto* grid = new QGridLayout(this);
        grid->addWidget(labelFor("Шрифт:", face_), 0, 0);
        grid->addWidget(labelFor("Начертание:", style_), 0, 1);
        grid->addWidget(labelFor("Размер:", size_), 0, 2);
        grid->addWidget(face_, 1, 0);
        grid->addWidget(style_, 1, 1);
        grid->addWidget(size_, 1, 2);
        grid->addWidget(effects, 2, 0);
        grid->addWidget(sampleBox, 2, 1, 1, 2);
        grid->addWidget(buttons_, 3, 0, 1, 3);
        grid->setSizeConstraint(QLayout::SetFixedSize);
    }

    // With an unacceptable size, such as an empty box, chosen() keeps the original height, so the
    // sample falls back to that while OK is disabled.
    void refresh() {
        const TFont font = chosen();
        sample_->setFont(font.toQFont());
        QPalette palette = sample_->palette();
        palette.setColor(QPalette::WindowText, font.qColor());
        sample_->setPalette(palette);
        // A size outside 1..1638 (or none) cannot be confirmed.
        buttons_->button(QDialogButtonBox::Ok)->setEnabled(size_->lineEdit()->hasAcceptableInput());
    }

    // Not changed after construction: chosen() compares the typed size with it and takes from it
    // what no control shows.
    TFont initial_;
    QComboBox* face_;
    QComboBox* style_;
    QComboBox* size_;
    QCheckBox* strikeOut_;
    QCheckBox* underline_;
    QComboBox* color_;
    QLabel* sample_;
    QDialogButtonBox* buttons_;
};

}  // namespace

bool TFontDialog::Execute() {
    FontWindow window(Font, owner_);
    if (window.exec() != QDialog::Accepted) {
        return false;
    }
    // exec() hides the window without destroying it, so its controls can still be read here.
    Font = window.chosen();
    return true;
}
