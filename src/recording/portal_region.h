#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include "recording/capture_region.h"

namespace brimsnap {

// The monitor a capture region is recorded from through the screen-sharing portal, which
// streams one whole monitor: the index into the monitors given, or the reason there is none.
// A region partly off the desktop belongs to the one monitor it touches.
struct PortalMonitor {
    int index = -1;
    QString error;
};

// monitors are the screens' geometries in logical pixels, in the desktop's coordinates.
PortalMonitor portal_monitor(const QList<QRect>& monitors, const CaptureRegion& region);

// The part of the monitor's stream buffer that shows the region: logical pixels mapped through
// the monitor's scale (buffer size against logical size), clipped to the buffer and shrunk to
// an even width and height, as the encoder needs. Empty when nothing of the region is left.
QRect portal_buffer_crop(const QRect& monitor, const QSize& buffer, const CaptureRegion& region);

}  // namespace brimsnap
