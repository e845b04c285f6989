#include "recording/overlay_geometry.h"

#include <QStringList>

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

}  // namespace brimsnap
