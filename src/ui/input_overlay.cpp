#include "ui/input_overlay.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/palette.h"

namespace brimsnap {

namespace {

// The fade steps at about the clip's frame rate: finer steps would not be recorded.
constexpr int TICK_MS = 33;
constexpr int GROWTH = 8;  // how much wider across the ring gets while it fades
constexpr int CAPTION_PADDING_X = 16;
constexpr int CAPTION_PADDING_Y = 8;
constexpr int CAPTION_RADIUS = 10;
constexpr int CAPTION_FONT_PX = 22;

QFont caption_font() {
    QFont font(QString::fromLatin1(FONT_FAMILY_SEMIBOLD));
    font.setPixelSize(CAPTION_FONT_PX);
    font.setBold(true);
    return font;
}

}  // namespace

QColor InputOverlay::left_colour() {
    return QColor(QString::fromLatin1(ACCENT));
}

QColor InputOverlay::other_colour() {
    return QColor(QString::fromLatin1(PAUSE_AMBER));
}

QColor InputOverlay::caption_colour() {
    return QColor(QString::fromLatin1(WINDOW_BG));
}

InputOverlay::InputOverlay()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput) {
    setObjectName(QStringLiteral("input_overlay"));
    // Shown over whatever the user works in, which keeps the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    clock_.start();
    fade_.setInterval(TICK_MS);
    connect(&fade_, &QTimer::timeout, this, &InputOverlay::refresh);
    caption_end_.setSingleShot(true);
    connect(&caption_end_, &QTimer::timeout, this, &InputOverlay::refresh);
}

void InputOverlay::set_capture_region(const CaptureRegion& region) {
    region_ = region.normalized();
    setGeometry(region_.x, region_.y, region_.width, region_.height);
    refresh();
}

void InputOverlay::set_shown(bool clicks, bool keys, bool all_keys) {
    clicks_ = clicks;
    keys_ = keys;
    caption_.set_all_keys(all_keys);
    if (!clicks_) {
        rings_.clear();
    }
    if (!keys_) {
        caption_.clear();
    }
    refresh();
}

void InputOverlay::set_active(bool active) {
    active_ = active;
    if (!active_) {
        rings_.clear();
        caption_.clear();
    }
    refresh();
}

QString InputOverlay::caption_text() const {
    return caption_.text(clock_.elapsed());
}

void InputOverlay::press(PointerButton button, QPoint position) {
    const QRect area(region_.x, region_.y, region_.width, region_.height);
    if (!active_ || !clicks_ || !area.contains(position)) {
        return;
    }
    rings_.push_back({position - area.topLeft(), button});
    refresh();
}

void InputOverlay::release(PointerButton button) {
    const qint64 now = clock_.elapsed();
    for (Ring& ring : rings_) {
        if (ring.button == button && ring.released_ms < 0) {
            ring.released_ms = now;
        }
    }
    refresh();
}

void InputOverlay::key(const KeyPress& press) {
    if (!active_ || !keys_) {
        return;
    }
    if (caption_.press(press, clock_.elapsed())) {
        refresh();
    } else if (!caption_text().isEmpty()) {
        // A held key keeps the caption up.
        caption_end_.start(static_cast<int>(caption_.ends_at() - clock_.elapsed()));
    }
}

QRegion InputOverlay::ring_shape(const Ring& ring, qint64 now_ms) const {
    double faded = 0.0;
    if (ring.released_ms >= 0) {
        faded = static_cast<double>(now_ms - ring.released_ms) / FADE_MS;
        if (faded >= 1.0) {
            return {};
        }
    }
    // Without a compositor there is no alpha to fade with: the band thins and widens instead.
    const int outer = (RING_DIAMETER / 2) + static_cast<int>(faded * GROWTH / 2);
    const int width = std::max(2, RING_WIDTH - static_cast<int>(faded * (RING_WIDTH - 1)));
    const QRect out(ring.centre.x() - outer, ring.centre.y() - outer, 2 * outer, 2 * outer);
    const QRect in = out.adjusted(width, width, -width, -width);
    return QRegion(out, QRegion::Ellipse).subtracted(QRegion(in, QRegion::Ellipse));
}

void InputOverlay::place_caption(const QString& text) {
    if (text.isEmpty()) {
        caption_rect_ = {};
        return;
    }
    const QFontMetrics metrics(caption_font());
    const int height = metrics.height() + (2 * CAPTION_PADDING_Y);
    const int width =
        std::min(metrics.horizontalAdvance(text) + (2 * CAPTION_PADDING_X), region_.width - 8);
    caption_rect_ = QRect((region_.width - width) / 2,
                          std::max(0, region_.height - CAPTION_MARGIN - height), width, height);
}

void InputOverlay::refresh() {
    const qint64 now = clock_.elapsed();
    QRegion shape;
    bool fading = false;
    std::erase_if(rings_, [&](const Ring& ring) {
        const QRegion band = ring_shape(ring, now);
        shape += band;
        fading = fading || (ring.released_ms >= 0 && !band.isEmpty());
        return band.isEmpty();
    });
    const QString caption = caption_.text(now);
    place_caption(caption);
    if (!caption.isEmpty()) {
        QPainterPath box;
        box.addRoundedRect(QRectF(caption_rect_), CAPTION_RADIUS, CAPTION_RADIUS);
        shape += QRegion(box.toFillPolygon().toPolygon());
        caption_end_.start(static_cast<int>(caption_.ends_at() - now));
    } else {
        caption_end_.stop();
    }
    if (fading) {
        if (!fade_.isActive()) {
            fade_.start();
        }
    } else {
        fade_.stop();
    }
    if (shape.isEmpty()) {
        hide();
        return;
    }
    setMask(shape);
    if (!isVisible()) {
        show();
        raise();
    }
    update();
}

void InputOverlay::paintEvent(QPaintEvent* /*event*/) {
    const qint64 now = clock_.elapsed();
    QPainter painter(this);
    for (const Ring& ring : rings_) {
        const QRegion band = ring_shape(ring, now);
        painter.setClipRegion(band);
        painter.fillRect(band.boundingRect(),
                         ring.button == PointerButton::Left ? left_colour() : other_colour());
    }
    const QString caption = caption_.text(now);
    if (!caption.isEmpty() && !caption_rect_.isEmpty()) {
        painter.setClipping(false);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(caption_rect_), CAPTION_RADIUS, CAPTION_RADIUS);
        painter.fillPath(box, caption_colour());
        painter.setPen(QColor(QString::fromLatin1(TEXT)));
        painter.setFont(caption_font());
        const QFontMetrics metrics(caption_font());
        painter.drawText(caption_rect_, Qt::AlignCenter,
                         metrics.elidedText(caption, Qt::ElideLeft,
                                            caption_rect_.width() - (2 * CAPTION_PADDING_X)));
    }
}

}  // namespace brimsnap
