#pragma once

#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QSlider>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace brimsnap {

class BoundValue;

// Runs an action on a left-button press on any widget it is installed on, and swallows the press
// so a parent watched by the same filter doesn't run it a second time.
class ClickFilter : public QObject {
    Q_OBJECT

  public:
    ClickFilter(std::function<void()> action, QObject* parent);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> action_;
};

// A spin box whose arrows step whole numbers within [low, high] while the text itself is free:
// whatever is typed, in range or not, number or not, goes into the bound value as typed.
class FreeSpinBox : public QAbstractSpinBox {
    Q_OBJECT
    // Read by the accessibility interface's value interface, which knows spin boxes by these.
    Q_PROPERTY(QVariant value READ current_value WRITE set_current_value)
    Q_PROPERTY(int minimum READ minimum)
    Q_PROPERTY(int maximum READ maximum)
    Q_PROPERTY(int stepSize READ step_size)

  public:
    FreeSpinBox(BoundValue& value, int low, int high, QWidget* parent);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text's number, or nothing when the text is no number.
    QVariant current_value() const;
    void set_current_value(const QVariant& number);
    int minimum() const { return low_; }
    int maximum() const { return high_; }
    static int step_size() { return 1; }

  protected:
    StepEnabled stepEnabled() const override;

  private:
    bool current_number(int& out) const;
    BoundValue& value_;
    int low_;
    int high_;
};

// A continuous horizontal slider over [low, high]: a fine integer range mapped linearly onto the
// bound value, which receives real numbers.
class ValueSlider : public QSlider {
    Q_OBJECT

  public:
    static constexpr int STEPS = 10000;

    ValueSlider(BoundValue& value, double low, double high, QWidget* parent);

    double value_at(int position) const;
    int position_of(double value) const;
    double low() const { return low_; }
    double high() const { return high_; }
    // The value in its own unit, as the accessibility interface reads and writes it: a number
    // outside [low, high] is brought within.
    double current() const;
    void set_current(double number);

  private:
    void follow_value();
    void announce_value();
    BoundValue& value_;
    double low_;
    double high_;
};

// Two-way bindings between a control and a bound value. A write into the value from anywhere
// updates the control, and every change of the control (the user's, a program's setText or
// setChecked, the accessibility interface's) writes back. Each side writes only what differs,
// so neither echoes the other.
// The mouse wheel over the control scrolls the panel, as over the rest of it, unless the control
// has the keyboard focus (clicked or tabbed to): a scroll never changes a value in passing.
void wheel_only_when_focused(QWidget* control);

void bind_label(QLabel* label, BoundValue& value);
// An entry also keeps the end of its text in view while not being edited (a long path shows its
// file or folder name) and its whole text in the tooltip.
void bind_line_edit(QLineEdit* edit, BoundValue& value);
void bind_check_box(QCheckBox* box, BoundValue& value);
void bind_combo_box(QComboBox* combo, BoundValue& value);

// A card of a view: a "Card.TFrame" frame with 16 px padding whose column begins with its title.
QFrame* make_card(QWidget* parent, const QString& title);
QVBoxLayout* card_column(QFrame* card);
// A full-width "Card.TFrame" row in a card, starting with its caption (CardBody.TLabel,
// caption_chars characters wide); callers add the rest to the returned layout.
struct CardRow {
    QFrame* row;
    QHBoxLayout* line;
};
CardRow captioned_row(QWidget* parent, const QString& caption, int caption_chars);
// The width of a number of average characters in the widget's font.
int char_width(const QWidget* widget, int characters);
// Appends a row to a card's column with the same space above and below it.
void add_card_row(QWidget* card, QWidget* row, int spacing);

// A label in the given named style.
QLabel* styled_label(const QString& text, const QString& style, QWidget* parent);
// A push button in the given named style, named for accessibility by its text.
QPushButton* styled_button(const QString& text, const QString& style, QWidget* parent);

// An entry for a path: while it is not being edited and the path is too long for it, it shows
// both ends of the path with the middle elided ("/home/…/output/clips"), where a line edit would
// show only one end. The whole path is its tooltip.
class PathEdit : public QLineEdit {
    Q_OBJECT

  public:
    using QLineEdit::QLineEdit;
    // The text as painted now.
    QString shown_text() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect text_room() const;
};

// A one-line label that never widens its window: a text too long for it is painted with its
// middle left out ("brimsnap-…-final.gif, 2 MB"); text(), the tooltip and the accessible name
// keep it whole.
class ElidedLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidedLabel(QWidget* parent);
    void set_full_text(const QString& text);
    // The text as painted now.
    QString shown_text() const;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A view laid out as cards that scroll when the screen is too short for them all, above a footer
// that stays in view (the view's main buttons). Both layouts belong to the view.
struct ScrolledView {
    QVBoxLayout* cards = nullptr;
    QVBoxLayout* footer = nullptr;
};
ScrolledView scrolled_view(QFrame* view);

// A row of a card: caption, entry bound to value, and a "Browse" button when browse is given.
// The entry's accessible name is name, or the caption when name is empty (two cards may both
// have a "Folder" row); the button is "Browse for" that name.
QWidget* labeled_entry(QWidget* card, const QString& label, BoundValue& value,
                       const std::function<void()>& browse = {}, const QString& name = {});
// A row of a card: caption, continuous slider over [low, high], and the value text, which
// formatter rewrites on every write of value.
QWidget* slider_row(QWidget* card, const QString& label, BoundValue& value, double low, double high,
                    const std::function<QString(const BoundValue&)>& formatter);

}  // namespace brimsnap
