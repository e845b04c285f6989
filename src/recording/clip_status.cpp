#include "recording/clip_status.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace brimsnap {

QString clip_length_text(qint64 ms) {
    const qint64 seconds = (ms + 500) / 1000;
    if (seconds < 60) {
        return QCoreApplication::translate("brimsnap", "%1 s").arg(seconds);
    }
    QString minutes_seconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600) {
        return minutes_seconds;
    }
    return QStringLiteral("%1:%2")
        .arg(seconds / 3600)
        .arg(minutes_seconds.rightJustified(5, QLatin1Char('0')));
}

QString saved_clip_status(const QString& file, qint64 recorded_ms, qint64 bytes) {
    return QCoreApplication::translate("brimsnap", "Saved %1 (%2, %3)")
        .arg(QFileInfo(file).fileName(), clip_length_text(recorded_ms),
             QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat));
}

}  // namespace brimsnap
