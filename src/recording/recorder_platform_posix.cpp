#include <QtGlobal>

#include "recording/recorder_platform.h"

namespace brimsnap {

RecordPlatform current_record_platform() {
    return RecordPlatform::X11;
}

QString record_display() {
    return qEnvironmentVariable("DISPLAY");
}

std::optional<DuplicationArea> screen_duplication_area(const QRect& /*area*/) {
    return std::nullopt;
}

}  // namespace brimsnap
