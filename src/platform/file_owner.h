#pragma once

class QFileInfo;

namespace brimsnap {

// Whether the file belongs to the user the program runs as. Where the system keeps no owner id
// for files (Windows), true: there the user's own folders decide what is theirs.
bool owned_by_current_user(const QFileInfo& info);

}  // namespace brimsnap
