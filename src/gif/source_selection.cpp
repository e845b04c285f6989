#include "shell/app.h"
#include "shell/helpers.h"

namespace brimsnap {

void BrimsnapApp::select_video() {}

QString BrimsnapApp::_format_start_label(double value) const {
    if (video_duration > 0) {
        return format_seconds(clamp(value, 0.0, video_duration));
    }
    return format_seconds(value);
}

}  // namespace brimsnap
