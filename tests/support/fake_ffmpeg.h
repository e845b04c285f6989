#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace brimsnap::testing {

// A file of tests/fixtures; the test command names the folder in BRIMSNAP_FIXTURES.
inline QString fixture(const QString& name) {
    return QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath(name);
}

// Programs made from now on take program for their ffmpeg.
inline void use_ffmpeg(const QString& program) {
    qputenv("BRIMSNAP_FFMPEG", program.toLocal8Bit());
}

// The same with a fake of the fixtures; false when it can't be run (BRIMSNAP_FIXTURES unset).
inline bool use_fake_ffmpeg(const QString& name) {
    use_ffmpeg(fixture(name));
    return QFileInfo(fixture(name)).isExecutable();
}

// The fake recorder logs each run's arguments to FAKE_RECORD_LOG; this names a log in dir.
inline QString log_record_arguments(const QTemporaryDir& dir) {
    const QString log = dir.filePath(QStringLiteral("args.log"));
    qputenv("FAKE_RECORD_LOG", log.toLocal8Bit());
    return log;
}

// The arguments a stand-in run logged, one a line.
inline QStringList logged(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

inline QString last_logged(const QString& log) {
    const QStringList lines = logged(log);
    return lines.isEmpty() ? QString() : lines.last();
}

}  // namespace brimsnap::testing
