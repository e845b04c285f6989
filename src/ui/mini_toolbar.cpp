#include "ui/mini_toolbar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "platform/capture_exclusion.h"
#include "platform/global_shortcuts.h"
#include "recording/overlay_geometry.h"
#include "ui/palette.h"

namespace brimsnap {

namespace {

constexpr int BUTTON_GAP = 2;

struct ButtonLook {
    const char* background;
    const char* text;
    const char* active_background;
    const char* active_text;
};

constexpr ButtonLook PAUSE_LOOK{"#182945", TEXT, "#2a4066", TEXT};
constexpr ButtonLook RESUME_LOOK{"#ffb84d", "#261600", "#ffd088", "#261600"};
constexpr ButtonLook STOP_LOOK{ACCENT, "#04120d", "#77f7da", "#04120d"};
constexpr ButtonLook DELETE_LOOK{RECORD_RED, "#fff4f7", "#ff7b95", "#fff4f7"};
constexpr ButtonLook CANCEL_LOOK{"#182945", TEXT, "#2a4066", TEXT};
constexpr const char* COUNTDOWN_BACKGROUND = "#0d6b58";
constexpr const char* SIZE_BACKGROUND = "#122038";

// "Segoe UI Semibold" where it is installed, else the application's font family at the same
// weight, so the bar follows a font the user's system substitutes.
QFont bar_font() {
    QFont font(QString::fromLatin1(FONT_FAMILY_SEMIBOLD), 10);
    if (!QFontInfo(font).exactMatch()) {
        font = QApplication::font();
        font.setPointSize(10);
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

void apply_look(QPushButton* button, const ButtonLook& look) {
    // The active look covers pressing and hovering, as on the panel's flat buttons.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 0px; "
                       "padding: 10px 16px; }"
                       "QPushButton:hover, QPushButton:pressed { background-color: %3; "
                       "color: %4; }")
            .arg(QString::fromLatin1(look.background), QString::fromLatin1(look.text),
                 QString::fromLatin1(look.active_background),
                 QString::fromLatin1(look.active_text)));
}

void apply_label_look(QLabel* label, const char* background) {
    label->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: #ffffff; padding: 10px 12px; }")
            .arg(QString::fromLatin1(background)));
}

QPushButton* make_button(QWidget* parent, const QString& text, const ButtonLook& look) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    apply_look(button, look);
    return button;
}

}  // namespace

QString recorded_time_text(qint64 ms) {
    const qint64 total = std::max<qint64>(ms, 0) / 1000;
    const qint64 hours = total / 3600;
    const qint64 minutes = total / 60 % 60;
    const qint64 seconds = total % 60;
    const QString minutes_seconds = QStringLiteral("%1:%2")
                                        .arg(minutes, 2, 10, QLatin1Char('0'))
                                        .arg(seconds, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QStringLiteral("%1:").arg(hours) + minutes_seconds : minutes_seconds;
}

QString clip_size_text(qint64 bytes) {
    constexpr double KILOBYTE = 1024.0;
    const double kilobytes = static_cast<double>(std::max<qint64>(bytes, 0)) / KILOBYTE;
    // Below a megabyte in whole kilobytes, so a quiet desktop's slow growth still shows.
    if (kilobytes < KILOBYTE) {
        return QCoreApplication::translate("brimsnap", "%1 KB").arg(std::floor(kilobytes));
    }
    const double megabytes = kilobytes / KILOBYTE;
    // Compared as shown, so 1023.96 MB reads "1.00 GB" rather than "1024.0 MB".
    if (std::round(megabytes * 10.0) / 10.0 < KILOBYTE) {
        return QCoreApplication::translate("brimsnap", "%1 MB").arg(megabytes, 0, 'f', 1);
    }
    return QCoreApplication::translate("brimsnap", "%1 GB").arg(megabytes / KILOBYTE, 0, 'f', 2);
}

MiniToolbar::MiniToolbar()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
    // The user works in another window while recording: the bar, shown at Start and clicked
    // to pause or stop, never takes the keyboard focus from it. Unmanaged on X11, as it needs
    // no window manager: a compositor that places its windows itself (sway's XWayland centres
    // them) would put it over the region, into the clip.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QString::fromUtf8(APP_NAME));
    setObjectName(QStringLiteral("MiniToolbar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#MiniToolbar { background-color: %1; }").arg(QString::fromLatin1(EDGE_BG)));

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The window always takes its contents' size: whatever changes a text, a font or a new part,
    // the layout resizes the bar, and resizeEvent places it again from its new width.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    frame_ = new QFrame(this);
    frame_->setObjectName(QStringLiteral("MiniToolbarFrame"));
    frame_->setStyleSheet(QStringLiteral(
        "#MiniToolbarFrame { background-color: #091221; border: 1px solid #375a8c; }"));
    outer->addWidget(frame_);

    auto* row = new QHBoxLayout(frame_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    state_label_ = new QLabel(frame_);
    update_label();
    apply_label_look(state_label_, EDGE_BG);
    size_label_ = new QLabel(frame_);
    size_label_->setObjectName(QStringLiteral("clip_size"));
    apply_label_look(size_label_, SIZE_BACKGROUND);
    set_clip_size(0);
    pause_button_ =
        make_button(frame_, QCoreApplication::translate("brimsnap", "Pause"), PAUSE_LOOK);
    stop_button_ = make_button(frame_, QCoreApplication::translate("brimsnap", "Stop"), STOP_LOOK);
    delete_button_ =
        make_button(frame_, QCoreApplication::translate("brimsnap", "End / Delete"), DELETE_LOOK);
    cancel_button_ = make_button(frame_, tr("Cancel"), CANCEL_LOOK);
    cancel_button_->setVisible(false);
    pause_button_->setToolTip(
        tr("Pause or resume (%1)").arg(GlobalShortcuts::key_text(GlobalShortcut::Pause)));
    stop_button_->setToolTip(
        tr("Stop and save the clip (%1)").arg(GlobalShortcuts::key_text(GlobalShortcut::Record)));
    delete_button_->setToolTip(
        tr("Stop and delete the clip (%1)").arg(GlobalShortcuts::key_text(GlobalShortcut::Delete)));
    cancel_button_->setToolTip(tr("Cancel the countdown"));
    apply_font();

    row->addWidget(state_label_);
    row->addWidget(size_label_);
    row->addWidget(cancel_button_);
    row->addWidget(pause_button_);
    row->addSpacing(BUTTON_GAP);
    row->addWidget(stop_button_);
    row->addSpacing(BUTTON_GAP);
    row->addWidget(delete_button_);

    connect(pause_button_, &QPushButton::clicked, this, &MiniToolbar::pause_clicked);
    connect(stop_button_, &QPushButton::clicked, this, &MiniToolbar::stop_clicked);
    connect(delete_button_, &QPushButton::clicked, this, &MiniToolbar::delete_clicked);
    connect(cancel_button_, &QPushButton::clicked, this, &MiniToolbar::cancel_clicked);
    exclude_from_capture(*this);
    hide();
}

void MiniToolbar::set_capture_region(const CaptureRegion& region) {
    capture_region_ = region;
}

void MiniToolbar::set_state(RecordingState state) {
    state_ = state;
    update_look();
}

void MiniToolbar::set_countdown(int seconds_left) {
    countdown_ = std::max(seconds_left, 0);
    update_look();
}

void MiniToolbar::set_clip_size(qint64 bytes) {
    clip_bytes_ = bytes;
    const QString text = clip_size_text(bytes);
    if (size_label_->text() == text) {
        return;
    }
    size_label_->setText(text);
    size_label_->setAccessibleName(text);
    if (isVisible()) {
        place();
    }
}

void MiniToolbar::update_look() {
    const bool counting = countdown_ > 0;
    const bool paused = state_ == RecordingState::Paused;
    const QString action = paused ? QCoreApplication::translate("brimsnap", "Resume")
                                  : QCoreApplication::translate("brimsnap", "Pause");
    update_label();
    apply_label_look(state_label_, counting ? COUNTDOWN_BACKGROUND
                                   : paused ? "#6b4300"
                                            : RECORD_RED);
    pause_button_->setText(action);
    pause_button_->setAccessibleName(action);
    apply_look(pause_button_, paused ? RESUME_LOOK : PAUSE_LOOK);
    // While the clip is finished its end is already asked for.
    const bool finishing = state_ == RecordingState::Finishing;
    for (QPushButton* button : {pause_button_, stop_button_, delete_button_}) {
        button->setEnabled(!finishing);
        // Before the recorder runs there is nothing to pause, stop or delete: only Cancel.
        button->setVisible(!counting);
    }
    size_label_->setVisible(!counting);
    cancel_button_->setVisible(counting);
    if (isVisible()) {
        place();
    }
}

void MiniToolbar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && countdown_ > 0) {
        emit cancel_clicked();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MiniToolbar::set_recorded_time(qint64 ms) {
    recorded_ms_ = ms;
    update_label();
    if (isVisible()) {
        place();
    }
}

void MiniToolbar::set_frames_in(bool in) {
    frames_in_ = in;
    update_label();
    if (isVisible()) {
        place();
    }
}

void MiniToolbar::update_label() {
    const QString time = recorded_time_text(recorded_ms_);
    const bool starting =
        !frames_in_ && (state_ == RecordingState::Starting || state_ == RecordingState::Recording);
    const QString text = countdown_ > 0                     ? tr("Starting in %1").arg(countdown_)
                         : state_ == RecordingState::Paused ? tr("PAUSED %1").arg(time)
                         : starting                         ? tr("Starting...")
                                                            : tr("REC %1").arg(time);
    if (state_label_->text() != text) {
        state_label_->setText(text);
        state_label_->setAccessibleName(text);
    }
}

void MiniToolbar::apply_font() {
    const QFont font = bar_font();
    for (QWidget* part :
         std::initializer_list<QWidget*>{state_label_, size_label_, pause_button_, stop_button_,
                                         delete_button_, cancel_button_}) {
        part->setFont(font);
    }
}

void MiniToolbar::place() {
    // A new text or look reaches the window's layout only with the frame's pending layout
    // request; activating it now sizes the bar from the new texts before it is moved.
    frame_->updateGeometry();
    if (layout() != nullptr) {
        layout()->activate();
    }
    adjustSize();
    move_to_place();
}

void MiniToolbar::move_to_place() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect bounds = screen != nullptr ? screen->geometry() : QRect();
    // The bar would be recorded if it covered the capture area.
    const CaptureRegion area = capture_region_.normalized();
    move(toolbar_position(bounds, size(), QRect(area.x, area.y, area.width, area.height),
                          keep_clear_));
}

void MiniToolbar::keep_clear_of(const QRect& tab) {
    keep_clear_ = tab;
    if (isVisible()) {
        move_to_place();
    }
}

void MiniToolbar::show() {
    set_state(state_);
    place();
    QWidget::show();
    raise();
}

void MiniToolbar::stay_above(QWidget* window) {
    if (window != nullptr) {
        window->installEventFilter(this);
    }
}

bool MiniToolbar::eventFilter(QObject* watched, QEvent* event) {
    // When the panel comes up (shown, clicked), the bar goes back on top of it.
    const QEvent::Type type = event->type();
    if (isVisible() && watched->isWidgetType() &&
        (type == QEvent::Show || type == QEvent::WindowActivate)) {
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void MiniToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible() && event->size() != event->oldSize()) {
        move_to_place();
    }
}

void MiniToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationFontChange && state_label_ != nullptr) {
        apply_font();
    }
}

}  // namespace brimsnap
