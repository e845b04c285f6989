#pragma once

#include <QRect>
#include <QString>
#include <optional>

#include "recording/record_command.h"

namespace brimsnap {

// The grabber this build records with.
RecordPlatform current_record_platform();
// The X display the grabber reads ("" where there is none).
QString record_display();
// Where the Desktop Duplication grabber takes the area (physical pixels) from the screens on
// show; none where there is no such grabber or the area spans screens.
std::optional<DuplicationArea> screen_duplication_area(const QRect& area);

}  // namespace brimsnap
