#include "recording/region_overlay.h"
#include "shell/app.h"

namespace brimsnap {

void BrimsnapApp::show_overlay() {
    overlay->show();
    expand_panel();
}

void BrimsnapApp::_on_region_changed(const CaptureRegion& region) {
    capture_region = region.normalized();
    _update_region_text(capture_region);
}

void BrimsnapApp::_update_region_text(const CaptureRegion& region) {
    region_text.set(QStringLiteral("X %1   Y %2   W %3   H %4")
                        .arg(region.x)
                        .arg(region.y)
                        .arg(region.width)
                        .arg(region.height));
}

void BrimsnapApp::_preset_region(int width, int height) {
    capture_region = CaptureRegion{80, 80, width, height}.normalized();
    overlay->region = capture_region;
    overlay->_sync_geometry();
    show_overlay();
}

}  // namespace brimsnap
