#include <QCoreApplication>

#include "platform/screencast_portal.h"

namespace brimsnap {

QString screen_sharing_refused_text() {
    return QCoreApplication::translate("ScreencastPortal", "Screen sharing was not allowed");
}

QString no_screencast_portal_text() {
    return QCoreApplication::translate("ScreencastPortal",
                                       "No screen-sharing portal answered on this desktop.");
}

}  // namespace brimsnap
