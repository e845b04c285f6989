#include "ui/widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/bound_value.h"
#include "ui/theme.h"

namespace brimsnap {

ClickFilter::ClickFilter(std::function<void()> action, QObject* parent)
    : QObject(parent), action_(std::move(action)) {}

bool ClickFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        action_();
        return true;
    }
    // A target in the Tab order is pressed from the keyboard as a button is.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            action_();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

FreeSpinBox::FreeSpinBox(BoundValue& value, int low, int high, QWidget* parent)
    : QAbstractSpinBox(parent), value_(value), low_(low), high_(high) {
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    lineEdit()->setText(value_.text());
    // Every change of the text counts: typing, setText and the accessibility interface alike.
    connect(lineEdit(), &QLineEdit::textChanged, &value_, [this](const QString& text) {
        if (value_.text() != text) {
            value_.set(text);
        }
    });
    connect(&value_, &BoundValue::changed, this, [this] {
        if (lineEdit()->text() != value_.text()) {
            lineEdit()->setText(value_.text());
        }
    });
}

bool FreeSpinBox::current_number(int& out) const {
    bool ok = false;
    const double number = lineEdit()->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return false;
    }
    out = static_cast<int>(std::clamp(std::trunc(number), -1.0e9, 1.0e9));
    return true;
}

void FreeSpinBox::stepBy(int steps) {
    int number = low_;
    if (current_number(number)) {
        number = std::clamp(number + steps, low_, high_);
    }
    value_.set(number);
}

QVariant FreeSpinBox::current_value() const {
    bool ok = false;
    const double number = lineEdit()->text().trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? QVariant(number) : QVariant();
}

void FreeSpinBox::set_current_value(const QVariant& number) {
    bool ok = false;
    const double wanted = number.toDouble(&ok);
    if (!ok || !std::isfinite(wanted)) {
        return;
    }
    // Written as if typed: the recording bounds it, not the box.
    if (wanted == std::trunc(wanted) && std::abs(wanted) < 1.0e9) {
        value_.set(static_cast<int>(wanted));
    } else {
        value_.set(wanted);
    }
}

QValidator::State FreeSpinBox::validate(QString& /*input*/, int& /*pos*/) const {
    // Out-of-range and non-numeric text is the recording's to bound or refuse, not ours.
    return QValidator::Acceptable;
}

void FreeSpinBox::fixup(QString& /*input*/) const {}

QAbstractSpinBox::StepEnabled FreeSpinBox::stepEnabled() const {
    int number = 0;
    if (!current_number(number)) {
        return StepUpEnabled | StepDownEnabled;
    }
    StepEnabled enabled = StepNone;
    if (number < high_) {
        enabled |= StepUpEnabled;
    }
    if (number > low_) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

QSize FreeSpinBox::sizeHint() const {
    // Eight characters of text, as wide as the field is meant to be, plus the arrows.
    ensurePolished();
    const int text_width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8;
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize contents(text_width, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, contents, this);
}

QSize FreeSpinBox::minimumSizeHint() const {
    return sizeHint();
}

namespace {

// What assistive tools see of a ValueSlider: its value in the unit it stands for (seconds,
// pixels, ...) over its real range, not the handle's step position.
class ValueSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit ValueSliderAccessible(ValueSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return slider()->current(); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok) {
            slider()->set_current(number);
        }
    }
    QVariant maximumValue() const override { return slider()->high(); }
    QVariant minimumValue() const override { return slider()->low(); }
    QVariant minimumStepSize() const override {
        return (slider()->high() - slider()->low()) * slider()->singleStep() / ValueSlider::STEPS;
    }

  private:
    ValueSlider* slider() const { return static_cast<ValueSlider*>(widget()); }
};

QAccessibleInterface* value_slider_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(ValueSlider::staticMetaObject.className()) &&
        object->isWidgetType()) {
        return new ValueSliderAccessible(static_cast<ValueSlider*>(object));
    }
    return nullptr;
}

}  // namespace

namespace {

class WheelWithFocus : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Not taken: the event goes on to the widgets around it, the scrolling page.
            event->ignore();
            return true;
        }
        return false;
    }
};

}  // namespace

void wheel_only_when_focused(QWidget* control) {
    // The wheel would give it the focus first otherwise.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelWithFocus(control));
}

ValueSlider::ValueSlider(BoundValue& value, double low, double high, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), value_(value), low_(low), high_(high) {
    static const bool factory_installed = [] {
        QAccessible::installFactory(value_slider_accessible);
        return true;
    }();
    Q_UNUSED(factory_installed);
    setRange(0, STEPS);
    setSingleStep(STEPS / 100);
    setPageStep(STEPS / 10);
    wheel_only_when_focused(this);
    follow_value();
    connect(this, &QSlider::valueChanged, &value_,
            [this](int position) { value_.set(value_at(position)); });
    connect(&value_, &BoundValue::changed, this, [this] { follow_value(); });
}

double ValueSlider::current() const {
    try {
        return std::clamp(value_.real(), low_, high_);
    } catch (const ValueError&) {
        return value_at(value());
    }
}

void ValueSlider::set_current(double number) {
    if (!std::isfinite(number)) {
        return;
    }
    value_.set(std::clamp(number, low_, high_));
}

void ValueSlider::announce_value() {
    // QAbstractSlider announces its step position; tools are told the value in its unit too.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, current());
        QAccessible::updateAccessibility(&event);
    }
}

double ValueSlider::value_at(int position) const {
    return low_ + (high_ - low_) * static_cast<double>(position) / STEPS;
}

int ValueSlider::position_of(double value) const {
    if (!(high_ > low_) || !std::isfinite(value)) {
        return 0;
    }
    const double fraction = std::clamp((value - low_) / (high_ - low_), 0.0, 1.0);
    return static_cast<int>(std::lround(fraction * STEPS));
}

void ValueSlider::follow_value() {
    double number = low_;
    try {
        number = value_.real();
    } catch (const ValueError&) {
        return;  // text that is no number leaves the handle where it is
    }
    const int position = position_of(number);
    if (position != value()) {
        // Blocked, so moving the handle doesn't write the rounded position back into the value.
        const QSignalBlocker blocker(this);
        setValue(position);
    }
    announce_value();
}

void bind_label(QLabel* label, BoundValue& value) {
    label->setText(value.text());
    QObject::connect(&value, &BoundValue::changed, label,
                     [label, &value] { label->setText(value.text()); });
}

namespace {

// Puts the end of an entry's text in view when the user leaves it, as after any other change.
class EndInView : public QObject {
  public:
    explicit EndInView(QLineEdit* edit) : QObject(edit), edit_(edit) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit_ && event->type() == QEvent::FocusOut) {
            edit_->setCursorPosition(static_cast<int>(edit_->text().size()));
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QLineEdit* edit_;
};

}  // namespace

void bind_line_edit(QLineEdit* edit, BoundValue& value) {
    // setText leaves the cursor at the end, so a long path shows its file or folder name.
    edit->setText(value.text());
    edit->setToolTip(value.text());
    edit->installEventFilter(new EndInView(edit));
    QObject::connect(edit, &QLineEdit::textChanged, &value, [edit, &value](const QString& text) {
        edit->setToolTip(text);
        if (value.text() != text) {
            value.set(text);
        }
    });
    QObject::connect(&value, &BoundValue::changed, edit, [edit, &value] {
        if (edit->text() != value.text()) {
            edit->setText(value.text());
        }
    });
}

void bind_check_box(QCheckBox* box, BoundValue& value) {
    box->setChecked(value.flag());
    QObject::connect(box, &QCheckBox::toggled, &value, [&value](bool checked) {
        if (value.flag() != checked) {
            value.set(checked);
        }
    });
    QObject::connect(&value, &BoundValue::changed, box, [box, &value] {
        if (box->isChecked() != value.flag()) {
            box->setChecked(value.flag());
        }
    });
}

void bind_combo_box(QComboBox* combo, BoundValue& value) {
    // No choice (index -1, an empty or refilled list) leaves the value as it was. A pick of
    // the entry already shown changes no index, but is a choice all the same.
    const auto take = [combo, &value](int index) {
        if (index >= 0 && combo->itemText(index) != value.text()) {
            value.set(combo->itemText(index));
        }
    };
    QObject::connect(combo, &QComboBox::currentIndexChanged, &value, take);
    QObject::connect(combo, &QComboBox::activated, &value, take);
    QObject::connect(&value, &BoundValue::changed, combo, [combo, &value] {
        const int index = combo->findText(value.text());
        if (index >= 0 && index != combo->currentIndex()) {
            combo->setCurrentIndex(index);
        }
    });
}

QFrame* make_card(QWidget* parent, const QString& title) {
    auto* card = new QFrame(parent);
    set_style_name(card, QStringLiteral("Card.TFrame"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* heading = styled_label(title, QStringLiteral("Section.TLabel"), card);
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(heading);
    return card;
}

QVBoxLayout* card_column(QFrame* card) {
    return qobject_cast<QVBoxLayout*>(card->layout());
}

CardRow captioned_row(QWidget* parent, const QString& caption, int caption_chars) {
    auto* row = new QFrame(parent);
    set_style_name(row, QStringLiteral("Card.TFrame"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* label = styled_label(caption, QStringLiteral("CardBody.TLabel"), row);
    label->setFixedWidth(char_width(label, caption_chars));
    line->addWidget(label);
    return {row, line};
}

int char_width(const QWidget* widget, int characters) {
    return widget->fontMetrics().averageCharWidth() * characters;
}

void add_card_row(QWidget* card, QWidget* row, int spacing) {
    if (auto* column = qobject_cast<QBoxLayout*>(card->layout())) {
        column->addSpacing(spacing);
        column->addWidget(row);
        column->addSpacing(spacing);
    }
}

QLabel* styled_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    set_style_name(label, style);
    return label;
}

QPushButton* styled_button(const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    set_style_name(button, style);
    button->setAccessibleName(text);
    // Every button says what it does on hover; callers with more to say replace it.
    button->setToolTip(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

namespace {

// What a text widget paints in place of a text it has no room for: its own background, then the
// shortened text where the whole one would go.
void paint_shortened(QWidget& widget, const QStyleOption& option, QStyle::PrimitiveElement panel,
                     QPalette::ColorRole role, const QRect& room, int flags, const QString& shown) {
    QPainter painter(&widget);
    widget.style()->drawPrimitive(panel, &option, &painter, &widget);
    painter.setPen(widget.palette().color(role));
    painter.drawText(room, flags, shown);
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::set_full_text(const QString& text) {
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
}

QString ElidedLabel::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, contentsRect().width()));
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    const QString shown = shown_text();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QStyleOption option;
    option.initFrom(this);
    paint_shortened(*this, option, QStyle::PE_Widget, foregroundRole(), contentsRect(),
                    static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}

ScrolledView scrolled_view(QFrame* view) {
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* scroll = new QScrollArea(view);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    set_style_name(scroll, QStringLiteral("Panel.TFrame"));
    auto* cards = new QFrame(scroll);
    set_style_name(cards, QStringLiteral("Panel.TFrame"));
    scroll->setWidget(cards);
    auto* cards_layout = new QVBoxLayout(cards);
    cards_layout->setContentsMargins(0, 0, 0, 0);
    cards_layout->setSpacing(0);
    column->addWidget(scroll, 1);
    auto* footer = new QVBoxLayout();
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(0);
    column->addLayout(footer);
    // The footer is as wide as the cards above it, beside their scroll bar when they have one.
    QScrollBar* bar = scroll->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, view, [footer, bar](int, int top) {
        footer->setContentsMargins(0, 0, top > 0 ? bar->sizeHint().width() : 0, 0);
    });
    return {cards_layout, footer};
}

QString PathEdit::shown_text() const {
    QString path = text();
    const int room = text_room().width();
    const QFontMetrics metrics = fontMetrics();
    if (hasFocus() || metrics.horizontalAdvance(path) <= room) {
        return path;
    }
    // The last folder's name stays whole where it can, the path's start before it, the middle out.
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (cut > 0) {
        const QString name = path.mid(cut);
        const int head_room = room - metrics.horizontalAdvance(name);
        const QString head = metrics.elidedText(path.left(cut), Qt::ElideRight, head_room);
        if (head_room > 0 && head.size() > 1) {
            return head + name;
        }
    }
    return metrics.elidedText(path, Qt::ElideMiddle, room);
}

QRect PathEdit::text_room() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    // Line edits keep 2 px between their contents' edge and the text.
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, this)
        .marginsRemoved(textMargins())
        .adjusted(2, 0, -2, 0);
}

void PathEdit::paintEvent(QPaintEvent* event) {
    const QString shown = shown_text();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QStyleOptionFrame option;
    initStyleOption(&option);
    paint_shortened(*this, option, QStyle::PE_PanelLineEdit, QPalette::Text, text_room(),
                    Qt::AlignVCenter | Qt::AlignLeft, shown);
}

QWidget* labeled_entry(QWidget* card, const QString& label, BoundValue& value,
                       const std::function<void()>& browse, const QString& name) {
    auto [row, line] = captioned_row(card, label, 14);
    auto* entry = new PathEdit(row);
    const QString accessible = name.isEmpty() ? label : name;
    entry->setAccessibleName(accessible);
    bind_line_edit(entry, value);
    line->addWidget(entry, 1);
    if (browse) {
        auto* button = styled_button(QCoreApplication::translate("brimsnap", "Browse"),
                                     QStringLiteral("Secondary.TButton"), row);
        // Two rows offer "Browse"; the name tells a screen reader which one this is.
        const QString browse_name =
            QCoreApplication::translate("brimsnap", "Browse for %1").arg(accessible);
        button->setAccessibleName(browse_name);
        button->setToolTip(browse_name);
        button->setAccessibleDescription(accessible);
        QObject::connect(button, &QPushButton::clicked, row, [browse] { browse(); });
        line->addSpacing(8);
        line->addWidget(button);
    }
    add_card_row(card, row, 6);
    return row;
}

QWidget* slider_row(QWidget* card, const QString& label, BoundValue& value, double low, double high,
                    const std::function<QString(const BoundValue&)>& formatter) {
    auto [row, line] = captioned_row(card, label, 14);
    auto* slider = new ValueSlider(value, low, high, row);
    slider->setAccessibleName(label);
    slider->setCursor(Qt::PointingHandCursor);
    auto* shown = styled_label(QString(), QStringLiteral("CardBody.TLabel"), row);
    shown->setObjectName(QStringLiteral("value_") + label);
    shown->setFixedWidth(char_width(shown, 12));
    // The value text is the slider's accessible description: "4.00s" says the unit.
    // The slider is looked up each time: a view may put a new one with another range in its place.
    const auto rewrite = [row = row, shown, formatter, &value] {
        try {
            shown->setText(formatter(value));
        } catch (const ValueError&) {
            shown->setText(value.text());
        }
        if (auto* current = row->findChild<ValueSlider*>(QString(), Qt::FindDirectChildrenOnly)) {
            current->setAccessibleDescription(shown->text());
        }
    };
    rewrite();
    QObject::connect(&value, &BoundValue::changed, shown, rewrite);
    line->addWidget(slider, 1);
    line->addSpacing(8);
    line->addWidget(shown);
    add_card_row(card, row, 5);
    return row;
}

}  // namespace brimsnap
