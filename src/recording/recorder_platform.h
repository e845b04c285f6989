#pragma once

#include <QString>

#include "recording/record_command.h"

namespace brimsnap {

// The grabber this build records with.
RecordPlatform current_record_platform();
// The X display the grabber reads ("" where there is none).
QString record_display();

}  // namespace brimsnap
