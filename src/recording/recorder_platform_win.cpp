#include "recording/recorder_platform.h"

namespace brimsnap {

RecordPlatform current_record_platform() {
    return RecordPlatform::Windows;
}

QString record_display() {
    return {};
}

}  // namespace brimsnap
