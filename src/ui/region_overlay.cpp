#include "ui/region_overlay.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>

#include "platform/capture_exclusion.h"
#include "platform/compositing.h"
#include "ui/palette.h"

namespace brimsnap {

namespace {

constexpr double OVERLAY_OPACITY = 0.34;
constexpr int RING_WIDTH = RECORDING_RING_LINE;

struct OverlayLook {
    const char* background;
    const char* ring;
    const char* text;
    const char* foreground;
};

// The texts are translated where they are shown, in RegionOverlay's context.
constexpr OverlayLook PAUSED_LOOK{
    "#ffb84d", "#ffe0a1",
    QT_TRANSLATE_NOOP("brimsnap::RegionOverlay",
                      "PAUSED • Recording is paused • Use mini bar to resume or stop"),
    "#2b1800"};
constexpr OverlayLook RECORDING_LOOK{
    RECORD_RED, "#ff9fb0",
    QT_TRANSLATE_NOOP("brimsnap::RegionOverlay",
                      "RECORDING • Brimsnap is capturing this area right now"),
    "#fff0f4"};
constexpr OverlayLook READY_LOOK{
    "#10e0b5", "#99ffe8",
    QT_TRANSLATE_NOOP("brimsnap::RegionOverlay",
                      "READY • Drag to move • Drag edges to resize • Double-click to hide"),
    "#021811"};

const OverlayLook& look_for(RecordingState state) {
    switch (state) {
        case RecordingState::Idle:
            return READY_LOOK;
        case RecordingState::Paused:
            return PAUSED_LOOK;
        case RecordingState::Starting:
        case RecordingState::Recording:
        case RecordingState::Finishing:
            break;
    }
    return RECORDING_LOOK;
}

// "Segoe UI Semibold" exists only on Windows; elsewhere the system's sans family at DemiBold
// keeps the banner's weight.
QFont banner_font() {
    const QString family = QString::fromLatin1(FONT_FAMILY_SEMIBOLD);
    if (QFontDatabase::hasFamily(family)) {
        return QFont(family, 10);
    }
    QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), 10);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The screen the area is on (by its centre), whose edges decide where the banner fits.
QRect screen_rect(const QRect& area) {
    const QScreen* screen = QGuiApplication::screenAt(area.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->geometry() : area;
}

// The overlay's own style sheet, so the program's style sheet can't recolour it.
QString style_sheet(const OverlayLook& look, const QFont& font) {
    return QStringLiteral(
               "#region_overlay { background-color: %1; }"
               "QFrame#inner { background-color: %1; border: %5px solid %2; }"
               "QFrame#handle { background-color: %2; border: none; }"
               "QLabel#banner { background-color: %1; color: %3; border: none;"
               " padding: 6px 10px; font-family: \"%4\"; font-size: 10pt; font-weight: %6; }")
        .arg(QString::fromLatin1(look.background), QString::fromLatin1(look.ring),
             QString::fromLatin1(look.foreground), font.family())
        .arg(RING_WIDTH)
        .arg(font.weight() >= QFont::DemiBold ? 600 : 400);
}

}  // namespace

RegionOverlay::RegionOverlay(const CaptureRegion& region)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      region_(region.normalized()),
      start_geometry_(region_) {
    qRegisterMetaType<CaptureRegion>();
    setObjectName(QStringLiteral("region_overlay"));
    setAttribute(Qt::WA_StyledBackground);
    setWindowOpacity(OVERLAY_OPACITY);
    setFocusPolicy(Qt::StrongFocus);
    // Hovering sets the pointer shape, so motion without a button must arrive too.
    setMouseTracking(true);
    setCursor(Qt::SizeAllCursor);

    inner_ = new QFrame(this);
    inner_->setObjectName(QStringLiteral("inner"));
    // A child of the window rather than of inner: in the recording look it sits outside the ring.
    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("banner"));
    banner_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The style sheet's padding counts as a frame, for which QLabel would indent the text by
    // another half "x"; the padding alone is the gap.
    banner_->setIndent(0);
    // Presses on the children belong to the overlay: its zones cover the whole window.
    number_ = new QLabel(this);
    number_->setObjectName(QStringLiteral("countdown_number"));
    number_->setAlignment(Qt::AlignCenter);
    number_->setVisible(false);
    for (QFrame*& handle : handles_) {
        handle = new QFrame(this);
        handle->setObjectName(QStringLiteral("handle"));
        handle->setAttribute(Qt::WA_TransparentForMouseEvents);
        handle->setVisible(false);
    }
    inner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    banner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    number_->setAttribute(Qt::WA_TransparentForMouseEvents);

    set_recording_state(RecordingState::Idle);
    exclude_from_capture(*this);
}

void RegionOverlay::set_recording_state(RecordingState state) {
    state_ = state;
    frame_only_ = !compositing_active();
    static const QFont font = banner_font();
    setStyleSheet(style_sheet(look_for(state), font));
    update_banner();
}

void RegionOverlay::set_countdown(int seconds_left) {
    countdown_ = std::max(seconds_left, 0);
    number_->setText(countdown_ > 0 ? QString::number(countdown_) : QString());
    update_banner();
}

void RegionOverlay::update_banner() {
    banner_text_ = countdown_ > 0 ? tr("COUNTDOWN • Recording starts at zero • Esc to cancel")
                                  : tr(look_for(state_).text);
    // Whole for the recording look, whose banner is sized by its text; the idle box fits it.
    banner_->setText(banner_text_);
    if (locked()) {
        // The area to be recorded can't move once the recording is under way.
        drag_zone_ = DragZone::None;
        setCursor(Qt::ArrowCursor);
    } else {
        setCursor(Qt::SizeAllCursor);
    }
    place();
}

void RegionOverlay::set_region(const CaptureRegion& region) {
    const CaptureRegion normalized = region.normalized();
    const bool changed = normalized != region_;
    region_ = normalized;
    // Placed again even when unchanged: the window system may have moved the window.
    place();
    if (changed) {
        emit region_changed(region_);
    }
}

void RegionOverlay::take_typed_region(const CaptureRegion& region, const QList<QRect>& screens) {
    if (locked()) {
        return;
    }
    if (const auto fitted = fit_typed_region(region, screens)) {
        set_region(*fitted);
    }
}

DragZone RegionOverlay::zone_for_point(int x, int y) const {
    if (locked()) {
        return DragZone::None;
    }
    return brimsnap::zone_for_point(x, y, width(), height());
}

void RegionOverlay::start_drag(const QMouseEvent& event) {
    const QPoint local = event.position().toPoint();
    drag_zone_ = zone_for_point(local.x(), local.y());
    anchor_ = event.globalPosition().toPoint();
    // Where the window really is, which may differ from region if the window system moved it.
    const QRect placed = geometry();
    start_geometry_ = {placed.x(), placed.y(), placed.width(), placed.height()};
    setCursor(cursor_for_zone(drag_zone_));
}

void RegionOverlay::drag(const QMouseEvent& event) {
    if (drag_zone_ == DragZone::None) {
        return;
    }
    const QPoint delta = event.globalPosition().toPoint() - anchor_;
    set_region(drag_region(drag_zone_, start_geometry_, delta.x(), delta.y()));
}

void RegionOverlay::stop_drag() {
    drag_zone_ = DragZone::None;
}

void RegionOverlay::show() {
    // A compositor may have come or gone since the box was last up.
    frame_only_ = !compositing_active();
    place();
    QWidget::show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void RegionOverlay::show_passive() {
    frame_only_ = !compositing_active();
    place();
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    QWidget::show();
    raise();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void RegionOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    start_drag(*event);
    event->accept();
}

void RegionOverlay::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && drag_zone_ != DragZone::None) {
        drag(*event);
    } else {
        const QPoint local = event->position().toPoint();
        setCursor(locked() ? Qt::ArrowCursor
                           : cursor_for_zone(zone_for_point(local.x(), local.y())));
    }
    event->accept();
}

void RegionOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    stop_drag();
    event->accept();
}

void RegionOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    // Hiding the box during the countdown would hide the number too.
    if (event->button() != Qt::LeftButton || countdown_ > 0) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    withdraw();
    event->accept();
}

void RegionOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (countdown_ > 0) {
        emit cancel_requested();
    } else {
        withdraw();
    }
    event->accept();
}

void RegionOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layout_children();
}

void RegionOverlay::withdraw() {
    // A drag cut short by hiding gets no release; don't let it resume on the next show.
    drag_zone_ = DragZone::None;
    hide();
}

bool RegionOverlay::recording_look() const {
    return state_ != RecordingState::Idle;
}

bool RegionOverlay::locked() const {
    return recording_look() || countdown_ > 0;
}

// The idle box is the area itself, for placing it. While recording, the grabber would record the
// box, so the window only surrounds the area and its mask leaves the area as a hole: the X Shape
// on X11 and the window region on Windows, which the screen grabbers see through and clicks pass.
void RegionOverlay::place() {
    const QRect area(region_.x, region_.y, region_.width, region_.height);
    if (!recording_look()) {
        setGeometry(area);
    } else {
        banner_->ensurePolished();
        frame_ = recording_frame(screen_rect(area), area, banner_->sizeHint());
        setGeometry(frame_.window);
        setMask(frame_.mask);
    }
    layout_children();
}

// By hand rather than with layouts: a layout would give the window the banner text's width as
// its minimum size, and the box must shrink to 64 px.
void RegionOverlay::layout_children() {
    if (inner_ == nullptr || banner_ == nullptr) {
        return;
    }
    if (recording_look()) {
        const QPoint origin = frame_.window.topLeft();
        inner_->setGeometry(frame_.ring.translated(-origin));
        banner_->setGeometry(frame_.banner.translated(-origin));
        banner_->setVisible(!frame_.banner.isNull());
        number_->setVisible(false);
        for (QFrame* handle : handles_) {
            handle->setVisible(false);
        }
        return;
    }
    inner_->setGeometry(rect());
    banner_->ensurePolished();
    const int banner_height = banner_->sizeHint().height();
    const int banner_width = std::max(0, width() - 2 * RING_WIDTH);
    banner_->setGeometry(RING_WIDTH, RING_WIDTH, banner_width,
                         std::min(banner_height, std::max(0, height() - 2 * RING_WIDTH)));
    const QMargins margins = banner_->contentsMargins();
    const QFontMetrics metrics(banner_->font());
    const QString shown = banner_text_within(
        banner_text_, banner_width - margins.left() - margins.right(),
        [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
    banner_->setText(shown);
    banner_->setVisible(!shown.isEmpty());
    // What the box has no room for is still there on hover.
    setToolTip(shown == banner_text_ ? QString() : banner_text_);
    // Half the box's shorter side, so the number reads from across the desk whatever the size;
    // in the label's own sheet, which the program's sheet can't override.
    number_->setStyleSheet(QStringLiteral("QLabel#countdown_number { color: %1; background: "
                                          "transparent; font-size: %2px; font-weight: 700; }")
                               .arg(QString::fromLatin1(look_for(state_).foreground))
                               .arg(std::max(16, std::min(width(), height()) / 2)));
    number_->setGeometry(rect());
    number_->setVisible(countdown_ > 0);
    number_->raise();
    lay_out_idle_shape();
}

void RegionOverlay::lay_out_idle_shape() {
    if (!frame_only_) {
        clearMask();
        for (QFrame* handle : handles_) {
            handle->setVisible(false);
        }
        return;
    }
    QRect number;
    if (countdown_ > 0) {
        number_->ensurePolished();
        number = QFontMetrics(number_->font()).boundingRect(number_->text());
        number.moveCenter(rect().center());
        number.adjust(-OVERLAY_HANDLE, 0, OVERLAY_HANDLE, 0);
    }
    const IdleFrame shape =
        idle_frame(size(), banner_->isHidden() ? QRect() : banner_->geometry(), number);
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        handles_.at(i)->setGeometry(shape.handles.at(i));
        handles_.at(i)->setVisible(true);
        handles_.at(i)->raise();
    }
    setMask(shape.mask);
}

}  // namespace brimsnap
