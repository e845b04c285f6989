#pragma once

#include <QMetaType>
#include <QString>
#include <algorithm>

namespace brimsnap {

// A rectangle of the desktop in Qt's logical screen pixels.
struct CaptureRegion {
    int x = 160;
    int y = 120;
    int width = 960;
    int height = 540;

    static constexpr int MIN_SIZE = 64;

    CaptureRegion normalized() const {
        return {std::max(0, x), std::max(0, y), std::max(MIN_SIZE, width),
                std::max(MIN_SIZE, height)};
    }

    friend bool operator==(const CaptureRegion&, const CaptureRegion&) = default;
};

// The Capture Area card's text for a region.
inline QString region_text(const CaptureRegion& region) {
    return QStringLiteral("X %1   Y %2   W %3   H %4")
        .arg(region.x)
        .arg(region.y)
        .arg(region.width)
        .arg(region.height);
}

}  // namespace brimsnap

// Carried by signals (the overlay's region_changed), also across queued connections and in
// QSignalSpy.
Q_DECLARE_METATYPE(brimsnap::CaptureRegion)
