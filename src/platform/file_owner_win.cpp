#include <QFileInfo>

#include "platform/file_owner.h"

namespace brimsnap {

bool owned_by_current_user(const QFileInfo& /*info*/) {
    return true;
}

}  // namespace brimsnap
