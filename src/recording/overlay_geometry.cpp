#include "recording/overlay_geometry.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace brimsnap {

QString mode_for_point(int x, int y, int width, int height) {
    const bool left = x <= OVERLAY_HANDLE;
    const bool right = x >= width - OVERLAY_HANDLE;
    const bool top = y <= OVERLAY_HANDLE;
    const bool bottom = y >= height - OVERLAY_HANDLE;
    if (left && top) {
        return QStringLiteral("nw");
    }
    if (right && top) {
        return QStringLiteral("ne");
    }
    if (left && bottom) {
        return QStringLiteral("sw");
    }
    if (right && bottom) {
        return QStringLiteral("se");
    }
    if (left) {
        return QStringLiteral("w");
    }
    if (right) {
        return QStringLiteral("e");
    }
    if (top) {
        return QStringLiteral("n");
    }
    if (bottom) {
        return QStringLiteral("s");
    }
    return QStringLiteral("move");
}

CaptureRegion drag_region(const QString& mode, const CaptureRegion& start, int dx, int dy) {
    CaptureRegion result = start;
    if (mode == QLatin1String("move")) {
        result.x += dx;
        result.y += dy;
        return result.normalized();
    }
    static const QStringList EDGE_MODES{"n", "s", "e", "w", "ne", "nw", "se", "sw"};
    if (!EDGE_MODES.contains(mode)) {
        return result.normalized();
    }
    // Normalising comes after the edge arithmetic, so an edge pushed past the minimum size
    // carries the box along instead of stopping.
    if (mode.contains(QLatin1Char('e'))) {
        result.width += dx;
    }
    if (mode.contains(QLatin1Char('s'))) {
        result.height += dy;
    }
    if (mode.contains(QLatin1Char('w'))) {
        result.x += dx;
        result.width -= dx;
    }
    if (mode.contains(QLatin1Char('n'))) {
        result.y += dy;
        result.height -= dy;
    }
    return result.normalized();
}

Qt::CursorShape cursor_for_mode(const QString& mode) {
    if (mode == QLatin1String("nw") || mode == QLatin1String("se")) {
        return Qt::SizeFDiagCursor;
    }
    if (mode == QLatin1String("ne") || mode == QLatin1String("sw")) {
        return Qt::SizeBDiagCursor;
    }
    if (mode == QLatin1String("e") || mode == QLatin1String("w")) {
        return Qt::SizeHorCursor;
    }
    if (mode == QLatin1String("n") || mode == QLatin1String("s")) {
        return Qt::SizeVerCursor;
    }
    return Qt::SizeAllCursor;
}

RecordingFrame recording_frame(const QRect& screen, const QRect& area, const QSize& banner) {
    RecordingFrame frame;
    frame.ring = area.adjusted(-RECORDING_BAND, -RECORDING_BAND, RECORDING_BAND, RECORDING_BAND);
    // Along the part of the ring that is on screen, or wider for its text, kept on screen.
    int banner_x = std::max(frame.ring.left(), screen.left());
    const int shown_width = std::min(frame.ring.right(), screen.right()) - banner_x + 1;
    const int banner_width = std::max(shown_width, banner.width());
    banner_x = std::max(screen.left(), std::min(banner_x, screen.right() + 1 - banner_width));
    const QRect above(banner_x, frame.ring.top() - banner.height(), banner_width, banner.height());
    const QRect below(banner_x, frame.ring.bottom() + 1, banner_width, banner.height());
    if (banner.height() > 0 && above.top() >= screen.top()) {
        frame.banner = above;
    } else if (banner.height() > 0 && below.bottom() <= screen.bottom()) {
        frame.banner = below;
    }
    frame.window = frame.ring | frame.banner;
    const QRegion shown = (QRegion(frame.ring) | QRegion(frame.banner)) - QRegion(area);
    frame.mask = shown.translated(-frame.window.topLeft());
    return frame;
}

QPoint toolbar_position(const QRect& screen, const QSize& toolbar, const QRect& capture_area) {
    constexpr int RIGHT_MARGIN = 26;
    constexpr int TOP_MARGIN = 24;
    // Past the recording ring, with a little air.
    constexpr int GAP = RECORDING_BAND + 6;
    const QPoint usual(screen.right() + 1 - toolbar.width() - RIGHT_MARGIN,
                       screen.top() + TOP_MARGIN);
    if (!QRect(usual, toolbar).intersects(capture_area)) {
        return usual;
    }
    const std::array<QPoint, 4> candidates{
        QPoint(usual.x(), capture_area.bottom() + 1 + GAP),
        QPoint(usual.x(), capture_area.top() - GAP - toolbar.height()),
        QPoint(capture_area.left() - GAP - toolbar.width(), usual.y()),
        QPoint(capture_area.right() + 1 + GAP, usual.y()),
    };
    for (const QPoint& candidate : candidates) {
        const QRect placed(candidate, toolbar);
        if (screen.contains(placed) && !placed.intersects(capture_area)) {
            return candidate;
        }
    }
    return usual;
}

}  // namespace brimsnap
