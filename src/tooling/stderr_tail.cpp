#include "tooling/stderr_tail.h"

#include <QRegularExpression>
#include <QStringList>

namespace brimsnap {

void StderrTail::append(const QByteArray& bytes) {
    data_ += bytes;
    if (data_.size() <= CAPACITY) {
        return;
    }
    data_.remove(0, data_.size() - CAPACITY);
    const qsizetype line_end = data_.indexOf('\n');
    if (line_end >= 0) {
        data_.remove(0, line_end + 1);
    }
}

QString StderrTail::last_lines(int max_lines) const {
    QStringList lines;
    for (const QString& line : text().split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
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
