#include "recording/overlay_geometry.h"

#include <algorithm>
#include <array>

namespace brimsnap {

DragZone zone_for_point(int x, int y, int width, int height) {
    const bool left = x <= OVERLAY_HANDLE;
    const bool right = x >= width - OVERLAY_HANDLE;
    const bool top = y <= OVERLAY_HANDLE;
    const bool bottom = y >= height - OVERLAY_HANDLE;
    if (left && top) {
        return DragZone::NorthWest;
    }
    if (right && top) {
        return DragZone::NorthEast;
    }
    if (left && bottom) {
        return DragZone::SouthWest;
    }
    if (right && bottom) {
        return DragZone::SouthEast;
    }
    if (left) {
        return DragZone::West;
    }
    if (right) {
        return DragZone::East;
    }
    if (top) {
        return DragZone::North;
    }
    if (bottom) {
        return DragZone::South;
    }
    return DragZone::Move;
}

namespace {

bool moves_east(DragZone zone) {
    return zone == DragZone::East || zone == DragZone::NorthEast || zone == DragZone::SouthEast;
}
bool moves_west(DragZone zone) {
    return zone == DragZone::West || zone == DragZone::NorthWest || zone == DragZone::SouthWest;
}
bool moves_north(DragZone zone) {
    return zone == DragZone::North || zone == DragZone::NorthEast || zone == DragZone::NorthWest;
}
bool moves_south(DragZone zone) {
    return zone == DragZone::South || zone == DragZone::SouthEast || zone == DragZone::SouthWest;
}

}  // namespace

CaptureRegion drag_region(DragZone zone, const CaptureRegion& start, int dx, int dy) {
    CaptureRegion result = start;
    if (zone == DragZone::Move) {
        result.x += dx;
        result.y += dy;
        return result.normalized();
    }
    // Normalising comes after the edge arithmetic, so an edge pushed past the minimum size
    // carries the box along instead of stopping.
    if (moves_east(zone)) {
        result.width += dx;
    }
    if (moves_south(zone)) {
        result.height += dy;
    }
    if (moves_west(zone)) {
        result.x += dx;
        result.width -= dx;
    }
    if (moves_north(zone)) {
        result.y += dy;
        result.height -= dy;
    }
    return result.normalized();
}

Qt::CursorShape cursor_for_zone(DragZone zone) {
    switch (zone) {
        case DragZone::NorthWest:
        case DragZone::SouthEast:
            return Qt::SizeFDiagCursor;
        case DragZone::NorthEast:
        case DragZone::SouthWest:
            return Qt::SizeBDiagCursor;
        case DragZone::East:
        case DragZone::West:
            return Qt::SizeHorCursor;
        case DragZone::North:
        case DragZone::South:
            return Qt::SizeVerCursor;
        case DragZone::None:
        case DragZone::Move:
            break;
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

IdleFrame idle_frame(const QSize& box, const QRect& banner, const QRect& number) {
    const QRect outline(QPoint(0, 0), box);
    const int mark = std::max(1, std::min({IDLE_HANDLE_MARK, box.width() / 3, box.height() / 3}));
    const int right = box.width() - mark;
    const int bottom = box.height() - mark;
    const int middle_x = (box.width() - mark) / 2;
    const int middle_y = (box.height() - mark) / 2;
    IdleFrame frame;
    frame.handles = {QRect(0, 0, mark, mark),        QRect(right, 0, mark, mark),
                     QRect(0, bottom, mark, mark),   QRect(right, bottom, mark, mark),
                     QRect(middle_x, 0, mark, mark), QRect(middle_x, bottom, mark, mark),
                     QRect(0, middle_y, mark, mark), QRect(right, middle_y, mark, mark)};
    const int line = RECORDING_RING_LINE;
    frame.mask = QRegion(outline).subtracted(QRegion(outline.adjusted(line, line, -line, -line)));
    for (const QRect& handle : frame.handles) {
        frame.mask += handle;
    }
    frame.mask += banner.intersected(outline);
    frame.mask += number.intersected(outline);
    return frame;
}

QPoint toolbar_position(const QRect& screen, const QSize& toolbar, const QRect& capture_area,
                        const QRect& keep_clear) {
    constexpr int RIGHT_MARGIN = 26;
    constexpr int TOP_MARGIN = 24;
    constexpr int TAB_GAP = 8;
    // Past the recording ring, with a little air.
    constexpr int GAP = RECORDING_BAND + 6;
    int right = screen.right() + 1 - RIGHT_MARGIN;
    const QRect row(screen.left(), screen.top() + TOP_MARGIN, screen.width(), toolbar.height());
    if (keep_clear.intersects(row) && keep_clear.left() - TAB_GAP < right) {
        right = keep_clear.left() - TAB_GAP;
    }
    const QPoint usual(right - toolbar.width(), screen.top() + TOP_MARGIN);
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
        if (screen.contains(placed) && !placed.intersects(capture_area) &&
            !placed.intersects(keep_clear)) {
            return candidate;
        }
    }
    return usual;
}

CaptureRegion fit_preset(int width, int height, const QRect& available, const QRect& keep_clear) {
    constexpr int PRESET_OFFSET = 80;
    const int w = std::min(width, available.width()) / 2 * 2;
    const int h = std::min(height, available.height()) / 2 * 2;
    // The room left of the tab, where the tab lies on the area's right.
    const int right_limit = keep_clear.isValid() && keep_clear.left() > available.left() + w
                                ? std::min(keep_clear.left(), available.right() + 1)
                                : available.right() + 1;
    const int x =
        std::max(available.left(), std::min(available.left() + PRESET_OFFSET, right_limit - w));
    const int y = std::max(available.top(),
                           std::min(available.top() + PRESET_OFFSET, available.bottom() + 1 - h));
    return {x, y, w, h};
}

std::optional<CaptureRegion> fit_region(const QRect& stored, const QList<QRect>& screens) {
    if (!stored.isValid()) {
        return std::nullopt;
    }
    QRect best;
    qint64 best_overlap = 0;
    for (const QRect& screen : screens) {
        const QRect overlap = screen.intersected(stored);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > best_overlap) {
            best_overlap = area;
            best = screen;
        }
    }
    if (best_overlap == 0) {
        return std::nullopt;
    }
    const int width = std::clamp(stored.width(), CaptureRegion::MIN_SIZE, best.width());
    const int height = std::clamp(stored.height(), CaptureRegion::MIN_SIZE, best.height());
    const int x = std::clamp(stored.x(), best.left(), best.right() + 1 - width);
    const int y = std::clamp(stored.y(), best.top(), best.bottom() + 1 - height);
    return CaptureRegion{x, y, width, height};
}

std::optional<CaptureRegion> fit_typed_region(const CaptureRegion& region,
                                              const QList<QRect>& screens) {
    QRect desktop;
    for (const QRect& screen : screens) {
        desktop = desktop.united(screen);
    }
    QRect typed(region.x, region.y, region.width, region.height);
    typed.moveLeft(std::clamp(typed.x(), desktop.left(),
                              std::max(desktop.left(), desktop.right() + 1 - typed.width())));
    typed.moveTop(std::clamp(typed.y(), desktop.top(),
                             std::max(desktop.top(), desktop.bottom() + 1 - typed.height())));
    return fit_region(typed, screens);
}

std::optional<CaptureRegion> nudged_region(const CaptureRegion& region, int key,
                                           Qt::KeyboardModifiers modifiers) {
    int dx = 0;
    int dy = 0;
    switch (key) {
        case Qt::Key_Left:
            dx = -1;
            break;
        case Qt::Key_Right:
            dx = 1;
            break;
        case Qt::Key_Up:
            dy = -1;
            break;
        case Qt::Key_Down:
            dy = 1;
            break;
        default:
            return std::nullopt;
    }
    const int step = modifiers.testFlag(Qt::ShiftModifier) ? 10 : 1;
    CaptureRegion moved = region;
    if (modifiers.testFlag(Qt::ControlModifier)) {
        moved.width = std::max(CaptureRegion::MIN_SIZE, region.width + dx * step);
        moved.height = std::max(CaptureRegion::MIN_SIZE, region.height + dy * step);
    } else {
        moved.x += dx * step;
        moved.y += dy * step;
    }
    return moved;
}

QString banner_text_within(const QString& text, int room,
                           const std::function<int(const QString&)>& width_of) {
    static const QString SEPARATOR = QStringLiteral(" \u2022 ");
    QString fitted = text;
    while (!fitted.isEmpty() && width_of(fitted) > room) {
        const qsizetype cut = fitted.lastIndexOf(SEPARATOR);
        fitted = cut > 0 ? fitted.left(cut) : QString();
    }
    return fitted;
}

}  // namespace brimsnap
