#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "shell/app.h"
#include "tooling/device_listing.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace brimsnap {

namespace {

QPushButton* card_button(const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    set_style_name(button, style);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* card_text(const QString& text, QWidget* parent) {
    auto* label = styled_label(text, QStringLiteral("CardBody.TLabel"), parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

QWidget* BrimsnapApp::_labeled_entry(QWidget* parent, const QString& label, BoundValue& variable,
                                     const std::function<void()>& browse) {
    auto [row, line] = captioned_row(parent, label, 14);
    auto* entry = new QLineEdit(row);
    entry->setAccessibleName(label);
    bind_line_edit(entry, variable);
    line->addWidget(entry, 1);
    if (browse) {
        auto* button =
            card_button(QStringLiteral("Browse"), QStringLiteral("Secondary.TButton"), row);
        // Two rows offer "Browse"; the description tells a screen reader which one this is.
        button->setAccessibleDescription(label);
        connect(button, &QPushButton::clicked, this, [browse] { browse(); });
        line->addSpacing(8);
        line->addWidget(button);
    }
    add_card_row(parent, row, 6);
    return row;
}

void BrimsnapApp::_build_capture_view(QWidget* parent) {
    auto* view = new QVBoxLayout(parent);
    view->setContentsMargins(0, 0, 0, 0);
    view->setSpacing(0);

    QFrame* deck = make_card(parent, QStringLiteral("Live Capture Deck"));
    card_column(deck)->addSpacing(6);
    card_column(deck)->addWidget(card_text(
        QStringLiteral("Define the record zone, choose a folder, and let Brimsnap slide away "
                       "while the mini bar stays in command."),
        deck));
    view->addWidget(deck);
    view->addSpacing(12);

    QFrame* area = make_card(parent, QStringLiteral("Capture Area"));
    auto* region = card_text(QString(), area);
    region->setObjectName(QStringLiteral("region_text"));
    bind_label(region, region_text);
    card_column(area)->addSpacing(6);
    card_column(area)->addWidget(region);
    card_column(area)->addSpacing(12);
    auto* presets = new QHBoxLayout();
    presets->setSpacing(0);
    auto* show =
        card_button(QStringLiteral("Show Overlay"), QStringLiteral("Primary.TButton"), area);
    connect(show, &QPushButton::clicked, this, [this] { show_overlay(); });
    auto* hd = card_button(QStringLiteral("720p"), QStringLiteral("Secondary.TButton"), area);
    connect(hd, &QPushButton::clicked, this, [this] { _preset_region(1280, 720); });
    auto* full_hd = card_button(QStringLiteral("1080p"), QStringLiteral("Secondary.TButton"), area);
    connect(full_hd, &QPushButton::clicked, this, [this] { _preset_region(1920, 1080); });
    presets->addWidget(show);
    presets->addSpacing(6);
    presets->addWidget(hd);
    presets->addSpacing(6);
    presets->addWidget(full_hd);
    presets->addStretch(1);
    card_column(area)->addLayout(presets);
    view->addWidget(area);
    view->addSpacing(12);

    QFrame* output = make_card(parent, QStringLiteral("Clip Output"));
    _labeled_entry(output, QStringLiteral("Folder"), output_dir, [this] { browse_output_dir(); });
    _labeled_entry(output, QStringLiteral("Prefix"), record_name);
    view->addWidget(output);
    view->addSpacing(12);

    QFrame* settings = make_card(parent, QStringLiteral("Capture Settings"));
    auto* rate_row = new QHBoxLayout();
    rate_row->setSpacing(0);
    auto* rate_label =
        styled_label(QStringLiteral("Frame Rate"), QStringLiteral("CardBody.TLabel"), settings);
    rate_label->setFixedWidth(char_width(rate_label, 14));
    auto* rate = new FreeSpinBox(record_fps, 10, 60, settings);
    rate->setAccessibleName(QStringLiteral("Frame Rate"));
    rate_label->setBuddy(rate);
    auto* fps = styled_label(QStringLiteral("fps"), QStringLiteral("CardBody.TLabel"), settings);
    rate_row->addWidget(rate_label);
    rate_row->addWidget(rate);
    rate_row->addSpacing(8);
    rate_row->addWidget(fps);
    rate_row->addStretch(1);
    card_column(settings)->addSpacing(10);
    card_column(settings)->addLayout(rate_row);
    card_column(settings)->addSpacing(6);

    auto* include = new QCheckBox(QStringLiteral("Include Audio"), settings);
    include->setAccessibleName(include->text());
    bind_check_box(include, audio_enabled);
    audio_combo = new QComboBox(settings);
    audio_combo->setAccessibleName(QStringLiteral("Audio Device"));
    audio_combo->setEditable(false);
    audio_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The card is narrow: the list takes what the button (and the note, when shown) leave.
    audio_combo->setMinimumContentsLength(4);
    audio_combo->setMinimumWidth(char_width(audio_combo, 6));
    audio_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bind_combo_box(audio_combo, audio_device);
    auto* refresh =
        card_button(QStringLiteral("Refresh"), QStringLiteral("Secondary.TButton"), settings);
    // Disabled while its listing runs, so one click is one listing.
    connect(refresh, &QPushButton::clicked, this, [this, refresh] {
        DeviceListing* listing = refresh_audio_devices();
        if (listing == nullptr) {
            return;
        }
        refresh->setEnabled(false);
        connect(listing, &DeviceListing::finished, refresh,
                [refresh] { refresh->setEnabled(true); });
    });
    audio_note = card_text(QStringLiteral("No audio input detected yet."), settings);
    audio_note->setFixedWidth(char_width(audio_note, 15));
    audio_note->setVisible(false);
    // The check box gets a line of its own: beside it, the list, its button and the note would
    // not fit the card's width.
    auto* device_row = new QHBoxLayout();
    device_row->setSpacing(0);
    device_row->addWidget(audio_combo, 1);
    device_row->addSpacing(6);
    device_row->addWidget(refresh);
    device_row->addSpacing(10);
    device_row->addWidget(audio_note);
    card_column(settings)->addSpacing(6);
    card_column(settings)->addWidget(include, 0, Qt::AlignLeft);
    card_column(settings)->addSpacing(6);
    card_column(settings)->addLayout(device_row);
    card_column(settings)->addSpacing(6);
    view->addWidget(settings);
    view->addSpacing(12);

    QFrame* controls = make_card(parent, QStringLiteral("Deck Controls"));
    auto* deck_row = new QHBoxLayout();
    deck_row->setSpacing(0);
    auto* start =
        card_button(QStringLiteral("Start Recording"), QStringLiteral("Primary.TButton"), controls);
    connect(start, &QPushButton::clicked, this, [this] { start_recording(); });
    auto* stop = card_button(QStringLiteral("Stop"), QStringLiteral("Secondary.TButton"), controls);
    connect(stop, &QPushButton::clicked, this, [this] { stop_recording(); });
    auto* remove =
        card_button(QStringLiteral("Delete"), QStringLiteral("Danger.TButton"), controls);
    connect(remove, &QPushButton::clicked, this, [this] { delete_recording(); });
    deck_row->addWidget(start);
    deck_row->addSpacing(6);
    deck_row->addWidget(stop);
    deck_row->addSpacing(6);
    deck_row->addWidget(remove);
    deck_row->addStretch(1);
    card_column(controls)->addSpacing(10);
    card_column(controls)->addLayout(deck_row);
    view->addWidget(controls);
    view->addSpacing(12);

    QFrame* flow = make_card(parent, QStringLiteral("Overlay Flow"));
    for (const QString& tip :
         {QStringLiteral("Open the green capture box and drag it around any area on your desktop."),
          QStringLiteral("When recording starts, the box turns red and the right-side menu slides "
                         "away."),
          QStringLiteral("A mini command bar stays visible with stop, pause, and end/delete "
                         "options.")}) {
        card_column(flow)->addSpacing(4);
        card_column(flow)->addWidget(card_text(QStringLiteral("- ") + tip, flow));
        card_column(flow)->addSpacing(4);
    }
    card_column(flow)->addStretch(1);
    view->addWidget(flow, 1);

    _apply_audio_devices();
}

void BrimsnapApp::_apply_audio_devices() {
    if (audio_combo == nullptr) {
        return;
    }
    {
        const QSignalBlocker blocker(audio_combo);
        audio_combo->clear();
        audio_combo->addItems(audio_devices);
        // A device the list doesn't offer shows as no choice rather than as another device.
        audio_combo->setCurrentIndex(audio_combo->findText(audio_device.text()));
    }
    const bool none = audio_devices.isEmpty();
    audio_combo->setEnabled(!none);
    audio_note->setVisible(none);
}

void BrimsnapApp::browse_output_dir() {
    const QString folder =
        dialogs().choose_folder(QStringLiteral("Choose clip folder"), output_dir.text());
    if (!folder.isEmpty()) {
        output_dir.set(folder);
    }
}

}  // namespace brimsnap
