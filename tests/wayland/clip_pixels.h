#pragma once

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdlib>

namespace brimsnap::testing {

// A tool's standard output; empty when it failed.
inline QByteArray run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput();
}

// One decoded frame of the clip, as RGB.
inline QImage frame_at(const QString& clip, double seconds, const QSize& size) {
    const QByteArray pixels =
        run_tool(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
                  QString::number(seconds), QStringLiteral("-i"), clip, QStringLiteral("-frames:v"),
                  QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("pipe:1")});
    constexpr qsizetype BYTES_PER_PIXEL = 3;
    if (pixels.size() != static_cast<qsizetype>(size.width()) * size.height() * BYTES_PER_PIXEL) {
        return {};
    }
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), size.width(), size.height(),
                  static_cast<qsizetype>(size.width()) * BYTES_PER_PIXEL, QImage::Format_RGB888)
        .copy();
}

// The X11 pixel test's tolerance: the encoder's colour conversion moves a channel this far.
inline bool near(const QColor& actual, const QColor& expected) {
    constexpr int TOLERANCE = 40;
    return std::abs(actual.red() - expected.red()) <= TOLERANCE &&
           std::abs(actual.green() - expected.green()) <= TOLERANCE &&
           std::abs(actual.blue() - expected.blue()) <= TOLERANCE;
}

}  // namespace brimsnap::testing
