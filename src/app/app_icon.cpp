#include "app/app_icon.h"

#include <QApplication>
#include <QString>

namespace brimsnap {

QIcon app_icon() {
    return QIcon(QStringLiteral(":/brimsnap/%1.svg").arg(QLatin1String(DESKTOP_ID)));
}

void set_app_identity() {
    QGuiApplication::setDesktopFileName(QLatin1String(DESKTOP_ID));
}

void set_app_icon() {
    QApplication::setWindowIcon(app_icon());
}

}  // namespace brimsnap
