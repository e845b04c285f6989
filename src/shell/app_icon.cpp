#include "shell/app_icon.h"

#include <QApplication>
#include <QString>

namespace brimsnap {

QIcon app_icon() {
    return QIcon(QStringLiteral(":/brimsnap/%1.svg").arg(QLatin1String(DESKTOP_ID)));
}

void set_app_identity() {
    QApplication::setWindowIcon(app_icon());
    QGuiApplication::setDesktopFileName(QLatin1String(DESKTOP_ID));
}

}  // namespace brimsnap
