#pragma once

#include <QWidget>
#include <functional>

#include "recording/capture_region.h"

namespace brimsnap {

// The translucent box over the desktop that marks the capture region.
class RegionOverlay : public QWidget {
    Q_OBJECT

  public:
    using ChangeCallback = std::function<void(const CaptureRegion&)>;

    RegionOverlay(const CaptureRegion& region, ChangeCallback on_change);

    void set_state(bool recording, bool paused);
    void _sync_geometry();
    void show();

    CaptureRegion region;
    ChangeCallback on_change;
    bool recording = false;
    bool paused = false;
};

}  // namespace brimsnap
