#pragma once

#include <QString>

namespace brimsnap {

// Shows the file in the desktop's file manager: selected in its folder where the system can
// (Explorer), else its folder opened. False when nothing could be started.
bool show_in_folder(const QString& file);

}  // namespace brimsnap
