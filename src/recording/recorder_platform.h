#pragma once

#include <QString>

#include "recording/record_command.h"

class QProcess;

namespace brimsnap {

// The grabber this build records with.
RecordPlatform current_record_platform();
// The X display the grabber reads ("" where there is none).
QString record_display();
// Before start: ties the recorder's life to this program's, so a crash never leaves it running.
void prepare_recorder_process(QProcess& process);
// After a successful start, for what can only be done to a running process.
void adopt_recorder_process(QProcess& process);

}  // namespace brimsnap
