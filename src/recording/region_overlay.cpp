#include "recording/region_overlay.h"

#include <utility>

namespace brimsnap {

RegionOverlay::RegionOverlay(const CaptureRegion& initial, ChangeCallback callback)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      region(initial.normalized()),
      on_change(std::move(callback)) {
    _sync_geometry();
    set_state(false, false);
}

void RegionOverlay::set_state(bool is_recording, bool is_paused) {
    recording = is_recording;
    paused = is_paused;
}

void RegionOverlay::_sync_geometry() {
    region = region.normalized();
    setGeometry(region.x, region.y, region.width, region.height);
    if (on_change) {
        on_change(region);
    }
}

void RegionOverlay::show() {
    QWidget::show();
    raise();
    activateWindow();
}

}  // namespace brimsnap
