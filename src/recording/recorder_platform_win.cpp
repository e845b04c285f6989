#include <QGuiApplication>
#include <QScreen>

#include "recording/recorder_platform.h"

namespace brimsnap {

RecordPlatform current_record_platform() {
    return RecordPlatform::Windows;
}

QString record_display() {
    return {};
}

// Qt lists the screens as Windows enumerates its monitors, the order in which DXGI numbers
// ddagrab's outputs on a one-GPU machine; each in physical pixels as the gdigrab path maps them.
std::optional<DuplicationArea> screen_duplication_area(const QRect& area) {
    QList<QRect> monitors;
    for (QScreen* screen : QGuiApplication::screens()) {
        monitors << physical_screen_rect(screen->geometry(), screen->devicePixelRatio());
    }
    return duplication_area(area, monitors);
}

}  // namespace brimsnap
