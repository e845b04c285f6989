#include "ui/capture_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/global_shortcuts.h"
#include "recording/capture_form.h"
#include "recording/overlay_geometry.h"
#include "ui/palette.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace brimsnap {

namespace {

QLabel* card_text(const QString& text, QWidget* parent) {
    auto* label = styled_label(text, QStringLiteral("CardBody.TLabel"), parent);
    label->setWordWrap(true);
    return label;
}

// Arrow keys on the region text move or size the box, as the mouse does on the box itself.
class RegionKeys : public QObject {
  public:
    RegionKeys(std::function<void(QKeyEvent*)> pressed, QObject* parent)
        : QObject(parent), pressed_(std::move(pressed)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (nudged_region(CaptureRegion{}, key->key(), key->modifiers()).has_value()) {
                pressed_(key);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void(QKeyEvent*)> pressed_;
};

}  // namespace

CaptureView::CaptureView(CaptureForm& form, QWidget* parent) : QFrame(parent), form_(form) {
    set_style_name(this, QStringLiteral("Panel.TFrame"));
    const ScrolledView layout = scrolled_view(this);
    QVBoxLayout* view = layout.cards;

    QFrame* deck = make_card(this, QCoreApplication::translate("brimsnap", "Live Capture Deck"));
    card_column(deck)->addSpacing(6);
    card_column(deck)->addWidget(
        card_text(QCoreApplication::translate(
                      "brimsnap",
                      "Define the record zone, choose a folder, and let Brimsnap slide away "
                      "while the mini bar stays in command."),
                  deck));
    view->addWidget(deck);
    view->addSpacing(12);

    QFrame* area = make_card(this, QCoreApplication::translate("brimsnap", "Capture Area"));
    region_text_ = card_text(QString(), area);
    region_text_->setObjectName(QStringLiteral("region_text"));
    // In the Tab order so that the box can be moved and sized without a mouse.
    region_text_->setFocusPolicy(Qt::StrongFocus);
    const QString keys_help =
        tr("Arrow keys move the box, by 10 px with Shift; Ctrl with the arrows sizes it.");
    region_text_->setToolTip(keys_help);
    region_text_->setAccessibleDescription(keys_help);
    region_text_->setStyleSheet(
        QStringLiteral("QLabel:focus { border: 1px solid %1; }").arg(QString::fromLatin1(ACCENT)));
    region_text_->installEventFilter(new RegionKeys(
        [this](QKeyEvent* key) {
            if (const auto moved = nudged_region(region_, key->key(), key->modifiers())) {
                emit region_requested(*moved);
            }
        },
        region_text_));
    card_column(area)->addSpacing(6);
    card_column(area)->addWidget(region_text_);
    card_column(area)->addSpacing(8);
    // The region typed as numbers, the position on one row and the size on the next.
    const auto add_number = [&](QHBoxLayout* numbers, const QString& caption, const QString& name,
                                int low, QSpinBox*& field) {
        auto* label = styled_label(caption, QStringLiteral("CardBody.TLabel"), area);
        label->setFixedWidth(char_width(label, 2));
        field = new QSpinBox(area);
        field->setRange(low, 32767);
        field->setFixedWidth(char_width(field, 9));
        // Typed numbers count once they are confirmed; the arrows count at each step.
        field->setKeyboardTracking(false);
        field->setAccessibleName(name);
        field->setToolTip(name);
        label->setBuddy(field);
        connect(field, &QSpinBox::valueChanged, this, [this] {
            emit region_requested(CaptureRegion{x_field_->value(), y_field_->value(),
                                                width_field_->value(), height_field_->value()});
        });
        numbers->addWidget(label);
        numbers->addWidget(field);
        numbers->addSpacing(12);
    };
    auto* position = new QHBoxLayout();
    position->setSpacing(4);
    add_number(position, tr("X"), tr("Capture X"), -32768, x_field_);
    add_number(position, tr("Y"), tr("Capture Y"), -32768, y_field_);
    position->addStretch(1);
    auto* size = new QHBoxLayout();
    size->setSpacing(4);
    add_number(size, tr("W"), tr("Capture Width"), CaptureRegion::MIN_SIZE, width_field_);
    add_number(size, tr("H"), tr("Capture Height"), CaptureRegion::MIN_SIZE, height_field_);
    size->addStretch(1);
    card_column(area)->addLayout(position);
    card_column(area)->addSpacing(6);
    card_column(area)->addLayout(size);
    card_column(area)->addSpacing(12);
    auto* presets = new QHBoxLayout();
    presets->setSpacing(0);
    auto* show = styled_button(QCoreApplication::translate("brimsnap", "Show Overlay"),
                               QStringLiteral("Primary.TButton"), area);
    connect(show, &QPushButton::clicked, this, &CaptureView::show_overlay_requested);
    show->setToolTip(tr("Show the box that marks the area to record"));
    auto* hd = styled_button(QStringLiteral("720p"), QStringLiteral("Secondary.TButton"), area);
    connect(hd, &QPushButton::clicked, this, [this] { emit preset_requested(1280, 720); });
    hd->setToolTip(tr("Make the box 1280 x 720"));
    auto* full_hd =
        styled_button(QStringLiteral("1080p"), QStringLiteral("Secondary.TButton"), area);
    connect(full_hd, &QPushButton::clicked, this, [this] { emit preset_requested(1920, 1080); });
    full_hd->setToolTip(tr("Make the box 1920 x 1080, or as large as the screen allows"));
    presets->addWidget(show);
    presets->addSpacing(6);
    presets->addWidget(hd);
    presets->addSpacing(6);
    presets->addWidget(full_hd);
    presets->addStretch(1);
    card_column(area)->addLayout(presets);
    view->addWidget(area);
    view->addSpacing(12);

    QFrame* output = make_card(this, QCoreApplication::translate("brimsnap", "Clip Output"));
    labeled_entry(
        output, QCoreApplication::translate("brimsnap", "Folder"), form_.output_dir(),
        [this] { emit browse_folder_requested(); }, tr("Clip Folder"));
    labeled_entry(output, QCoreApplication::translate("brimsnap", "Prefix"), form_.record_name());
    view->addWidget(output);
    view->addSpacing(12);

    QFrame* settings = make_card(this, QCoreApplication::translate("brimsnap", "Capture Settings"));
    auto* rate_row = new QHBoxLayout();
    rate_row->setSpacing(0);
    auto* rate_label = styled_label(QCoreApplication::translate("brimsnap", "Frame Rate"),
                                    QStringLiteral("CardBody.TLabel"), settings);
    rate_label->setFixedWidth(char_width(rate_label, 14));
    auto* rate = new FreeSpinBox(form_.record_fps(), 10, 60, settings);
    rate->setAccessibleName(QCoreApplication::translate("brimsnap", "Frame Rate"));
    rate_label->setBuddy(rate);
    auto* fps = styled_label(QCoreApplication::translate("brimsnap", "fps"),
                             QStringLiteral("CardBody.TLabel"), settings);
    rate_row->addWidget(rate_label);
    rate_row->addWidget(rate);
    rate_row->addSpacing(8);
    rate_row->addWidget(fps);
    rate_row->addStretch(1);
    card_column(settings)->addSpacing(10);
    card_column(settings)->addLayout(rate_row);
    card_column(settings)->addSpacing(6);

    auto* include =
        new QCheckBox(QCoreApplication::translate("brimsnap", "Include Audio"), settings);
    include->setAccessibleName(include->text());
    bind_check_box(include, form_.audio_enabled());
    audio_combo_ = new QComboBox(settings);
    audio_combo_->setAccessibleName(QCoreApplication::translate("brimsnap", "Audio Device"));
    audio_combo_->setEditable(false);
    wheel_only_when_focused(audio_combo_);
    audio_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The card is narrow: the list takes what the button (and the note, when shown) leave.
    audio_combo_->setMinimumContentsLength(4);
    audio_combo_->setMinimumWidth(char_width(audio_combo_, 6));
    audio_combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bind_combo_box(audio_combo_, form_.audio_device());
    refresh_ = styled_button(QCoreApplication::translate("brimsnap", "Refresh"),
                             QStringLiteral("Secondary.TButton"), settings);
    connect(refresh_, &QPushButton::clicked, this, &CaptureView::refresh_devices_requested);
    audio_note_ = card_text(QCoreApplication::translate("brimsnap", "No audio input detected yet."),
                            settings);
    audio_note_->setFixedWidth(char_width(audio_note_, 15));
    audio_note_->setVisible(false);
    // The check box gets a line of its own: beside it, the list, its button and the note would
    // not fit the card's width.
    auto* device_row = new QHBoxLayout();
    device_row->setSpacing(0);
    device_row->addWidget(audio_combo_, 1);
    device_row->addSpacing(6);
    device_row->addWidget(refresh_);
    device_row->addSpacing(10);
    device_row->addWidget(audio_note_);
    card_column(settings)->addSpacing(6);
    card_column(settings)->addWidget(include, 0, Qt::AlignLeft);
    card_column(settings)->addSpacing(6);
    card_column(settings)->addLayout(device_row);

    // A labelled list of fixed choices, bound to its form value.
    const auto add_choice_row = [settings](const QString& text, const QStringList& choices,
                                           BoundValue& value) {
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        auto* label = styled_label(text, QStringLiteral("CardBody.TLabel"), settings);
        label->setFixedWidth(char_width(label, 14));
        auto* combo = new QComboBox(settings);
        combo->setAccessibleName(text);
        combo->setEditable(false);
        wheel_only_when_focused(combo);
        combo->addItems(choices);
        combo->setCurrentIndex(combo->findText(value.text()));
        bind_combo_box(combo, value);
        label->setBuddy(combo);
        row->addWidget(label);
        row->addWidget(combo);
        row->addStretch(1);
        card_column(settings)->addSpacing(6);
        card_column(settings)->addLayout(row);
        card_column(settings)->addSpacing(6);
    };
    add_choice_row(tr("Countdown"), CaptureForm::countdown_choices(), form_.countdown());
    add_choice_row(tr("Encoder"), CaptureForm::encoder_choices(), form_.encoder());

    auto* pointer = new QCheckBox(tr("Show Pointer"), settings);
    pointer->setAccessibleName(pointer->text());
    bind_check_box(pointer, form_.show_pointer());
    card_column(settings)->addSpacing(6);
    card_column(settings)->addWidget(pointer, 0, Qt::AlignLeft);
    card_column(settings)->addSpacing(6);
    for (BoundValue* value : {&form_.show_clicks(), &form_.show_keys(), &form_.show_all_keys()}) {
        auto* check = new QCheckBox(value->label(), settings);
        check->setAccessibleName(check->text());
        bind_check_box(check, *value);
        input_checks_ << check;
        card_column(settings)->addSpacing(6);
        card_column(settings)->addWidget(check, 0, Qt::AlignLeft);
    }
    // All keys widens what the keys caption shows: it means nothing without it.
    const auto follow_keys = [this] {
        input_checks_.back()->setEnabled(input_checks_.front()->isEnabled() &&
                                         form_.show_keys().flag());
    };
    connect(&form_.show_keys(), &BoundValue::changed, this, follow_keys);
    follow_keys();
    card_column(settings)->addSpacing(6);
    auto* keys_row = new QHBoxLayout();
    keys_row->setSpacing(0);
    auto* keys_label = styled_label(tr("Shortcuts"), QStringLiteral("CardBody.TLabel"), settings);
    keys_label->setFixedWidth(char_width(keys_label, 14));
    keys_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* keys = card_text(tr("%1 start or stop, %2 pause or resume, %3 delete")
                               .arg(GlobalShortcuts::key_text(GlobalShortcut::Record),
                                    GlobalShortcuts::key_text(GlobalShortcut::Pause),
                                    GlobalShortcuts::key_text(GlobalShortcut::Delete)),
                           settings);
    keys->setObjectName(QStringLiteral("shortcut_keys"));
    keys->setAccessibleName(keys_label->text());
    keys_row->addWidget(keys_label);
    keys_row->addWidget(keys, 1);
    card_column(settings)->addSpacing(6);
    card_column(settings)->addLayout(keys_row);
    card_column(settings)->addSpacing(6);
    view->addWidget(settings);
    view->addSpacing(12);

    QFrame* controls = make_card(this, QCoreApplication::translate("brimsnap", "Deck Controls"));
    auto* deck_row = new QHBoxLayout();
    deck_row->setSpacing(0);
    auto* start = styled_button(QCoreApplication::translate("brimsnap", "Start Recording"),
                                QStringLiteral("Primary.TButton"), controls);
    connect(start, &QPushButton::clicked, this, &CaptureView::start_requested);
    start->setToolTip(tr("Start recording the box's area (%1)")
                          .arg(GlobalShortcuts::key_text(GlobalShortcut::Record)));
    start_ = start;
    auto* stop = styled_button(QCoreApplication::translate("brimsnap", "Stop"),
                               QStringLiteral("Secondary.TButton"), controls);
    connect(stop, &QPushButton::clicked, this, &CaptureView::stop_requested);
    stop->setToolTip(
        tr("Stop and save the clip (%1)").arg(GlobalShortcuts::key_text(GlobalShortcut::Record)));
    auto* remove = styled_button(QCoreApplication::translate("brimsnap", "Delete"),
                                 QStringLiteral("Danger.TButton"), controls);
    connect(remove, &QPushButton::clicked, this, &CaptureView::delete_requested);
    remove->setToolTip(
        tr("Stop and delete the clip (%1)").arg(GlobalShortcuts::key_text(GlobalShortcut::Delete)));
    deck_row->addWidget(start);
    deck_row->addSpacing(6);
    deck_row->addWidget(stop);
    deck_row->addSpacing(6);
    deck_row->addWidget(remove);
    deck_row->addStretch(1);
    card_column(controls)->addSpacing(10);
    card_column(controls)->addLayout(deck_row);
    action_bar_ = controls;

    QFrame* flow = make_card(this, QCoreApplication::translate("brimsnap", "Overlay Flow"));
    for (const QString& tip :
         {QCoreApplication::translate(
              "brimsnap",
              "Open the green capture box and drag it around any area on your desktop."),
          QCoreApplication::translate(
              "brimsnap",
              "When recording starts, the box turns red and the right-side menu slides "
              "away."),
          QCoreApplication::translate("brimsnap",
                                      "A mini command bar stays visible with stop, pause, and "
                                      "end/delete options.")}) {
        card_column(flow)->addSpacing(4);
        card_column(flow)->addWidget(
            card_text(QCoreApplication::translate("brimsnap", "- %1").arg(tip), flow));
        card_column(flow)->addSpacing(4);
    }
    card_column(flow)->addStretch(1);
    view->addWidget(flow, 1);
    // Under the scrolled cards, so that Start is on screen however short the screen is.
    layout.footer->addWidget(action_bar_);

    connect(&form_, &CaptureForm::audio_devices_changed, this, &CaptureView::show_audio_devices);
    show_audio_devices();
}

void CaptureView::set_region(const CaptureRegion& region) {
    region_ = region;
    region_text_->setText(region_text(region));
    const std::pair<QSpinBox*, int> fields[] = {{x_field_, region.x},
                                                {y_field_, region.y},
                                                {width_field_, region.width},
                                                {height_field_, region.height}};
    for (const auto& [field, value] : fields) {
        const QSignalBlocker blocker(field);
        field->setValue(value);
    }
}

void CaptureView::set_recording_state(RecordingState state) {
    start_->setEnabled(state != RecordingState::Finishing);
}

void CaptureView::set_input_shown_unavailable(const QString& why) {
    for (QCheckBox* check : input_checks_) {
        check->setEnabled(false);
        check->setToolTip(why);
    }
}

void CaptureView::set_refreshing(bool refreshing) {
    // Disabled while its listing runs, so one click is one listing.
    refresh_->setEnabled(!refreshing);
}

void CaptureView::show_audio_devices() {
    const QStringList& devices = form_.audio_devices();
    {
        const QSignalBlocker blocker(audio_combo_);
        audio_combo_->clear();
        audio_combo_->addItems(devices);
        // A device the list doesn't offer shows as no choice rather than as another device.
        audio_combo_->setCurrentIndex(audio_combo_->findText(form_.audio_device().text()));
    }
    const bool none = devices.isEmpty();
    audio_combo_->setEnabled(!none);
    audio_note_->setText(form_.listing_pending() ? tr("Looking for audio inputs...")
                                                 : QCoreApplication::translate(
                                                       "brimsnap", "No audio input detected yet."));
    audio_note_->setVisible(none);
}

}  // namespace brimsnap
