#include "recording/recorder_tail.h"

#include <QRegularExpression>
#include <QStringList>

namespace brimsnap {

QString RecorderTail::last_lines(int max_lines) const {
    const QString text = QString::fromLocal8Bit(data_);
    QStringList lines;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        if (!line.trimmed().isEmpty()) {
            lines << line.trimmed();
        }
    }
    if (lines.size() > max_lines) {
        lines = lines.mid(lines.size() - max_lines);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace brimsnap
