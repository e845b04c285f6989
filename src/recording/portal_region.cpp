#include "recording/portal_region.h"

#include <QCoreApplication>
#include <cmath>

namespace brimsnap {

namespace {

QRect region_rect(const CaptureRegion& region) {
    return {region.x, region.y, region.width, region.height};
}

}  // namespace

PortalMonitor portal_monitor(const QList<QRect>& monitors, const CaptureRegion& region) {
    const QRect wanted = region_rect(region);
    PortalMonitor result;
    int touched = 0;
    for (int i = 0; i < monitors.size(); ++i) {
        if (monitors.at(i).intersects(wanted)) {
            result.index = i;
            ++touched;
        }
    }
    // The portal streams one monitor at a time, so a box across two cannot be recorded whole.
    // A part off the desktop is clipped away, as on X11.
    if (touched > 1) {
        result.index = -1;
        result.error = QCoreApplication::translate(
            "brimsnap",
            "The capture area lies on two screens. On Wayland one screen is recorded at a time: "
            "move the area onto one screen.");
    } else if (touched == 0) {
        result.error = QCoreApplication::translate(
            "brimsnap", "The capture area is not on a screen. Move it onto a screen.");
    }
    return result;
}

QRect portal_buffer_crop(const QRect& monitor, const QSize& buffer, const CaptureRegion& region) {
    if (monitor.isEmpty() || buffer.isEmpty()) {
        return {};
    }
    const double scale_x = static_cast<double>(buffer.width()) / monitor.width();
    const double scale_y = static_cast<double>(buffer.height()) / monitor.height();
    const QRect local = region_rect(region).translated(-monitor.topLeft());
    const int left = static_cast<int>(std::lround(local.x() * scale_x));
    const int top = static_cast<int>(std::lround(local.y() * scale_y));
    const int right = static_cast<int>(std::lround((local.x() + local.width()) * scale_x));
    const int bottom = static_cast<int>(std::lround((local.y() + local.height()) * scale_y));
    QRect crop = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & QRect({}, buffer);
    crop.setWidth(crop.width() & ~1);
    crop.setHeight(crop.height() & ~1);
    return crop.isEmpty() ? QRect() : crop;
}

}  // namespace brimsnap
