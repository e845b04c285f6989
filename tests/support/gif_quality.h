#pragma once

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "gif/gif_command.h"

namespace brimsnap::testing {

// The SSIM of an export against its source cut, timed and scaled as the export does it (the
// "All" figure of ffmpeg's ssim filter); -1 when ffmpeg gives none. input: ffmpeg's options
// that read the export ("-i", path). It is brought back to the export's rate, as gifsicle
// folds repeated frames into one longer frame.
inline double gif_ssim_of_input(const QString& ffmpeg, const QStringList& input,
                                const QString& source, const GifSettings& settings) {
    const QString reference =
        QStringLiteral(
            "[1:v]setpts=PTS-STARTPTS,fps=%1,scale=%2:-1:flags=lanczos,eq=saturation=%3,"
            "format=rgb24[ref];[0:v]fps=%1,format=rgb24[gif];[gif][ref]ssim")
            .arg(QString::number(settings.rate, 'f', 3))
            .arg(settings.width)
            .arg(QString::number(settings.saturation, 'f', 2));
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(ffmpeg, QStringList{"-hide_banner", "-nostats"} + input +
                              QStringList{"-ss", QString::number(settings.start, 'f', 2), "-t",
                                          QString::number(settings.duration, 'f', 2), "-i", source,
                                          "-lavfi", reference, "-f", "null", "-"});
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return -1.0;
    }
    static const QRegularExpression all(QStringLiteral("All:([0-9.]+)"));
    const QRegularExpressionMatch match =
        all.match(QString::fromLocal8Bit(process.readAllStandardError()));
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

// The same for a file ffmpeg reads as it is.
inline double gif_ssim(const QString& ffmpeg, const QString& gif, const QString& source,
                       const GifSettings& settings) {
    return gif_ssim_of_input(ffmpeg, {"-i", gif}, source, settings);
}

// Records a screen area as the recorder does: x11grab into x264, yuv420p, crf 20.
inline QStringList screen_record_command(const QString& ffmpeg, const QString& display,
                                         const QRect& area, double seconds, const QString& output) {
    return {ffmpeg,
            "-hide_banner",
            "-y",
            "-f",
            "x11grab",
            "-framerate",
            "15",
            "-video_size",
            QStringLiteral("%1x%2").arg(area.width()).arg(area.height()),
            "-i",
            QStringLiteral("%1+%2,%3").arg(display).arg(area.x()).arg(area.y()),
            "-t",
            QString::number(seconds),
            "-c:v",
            "libx264",
            "-pix_fmt",
            "yuv420p",
            "-preset",
            "veryfast",
            "-crf",
            "20",
            output};
}

}  // namespace brimsnap::testing
