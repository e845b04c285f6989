#include "gif/gif_command.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "base/helpers.h"

namespace brimsnap {

namespace {

// Rounded to the nearest value with that many decimals: 0.9499999999999999556 (1 - 0.05)
// reads 0.95.
QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

QString two(double value) {
    return fixed(value, 2);
}

}  // namespace

GifSettings bound_gif_settings(const RawGifSettings& raw) {
    GifSettings settings;
    settings.start = std::max(0.0, raw.trim_start);
    settings.duration = std::max(0.1, raw.trim_duration);
    settings.frame_ms = std::max<qint64>(10, raw.frame_ms);
    settings.rate = std::clamp(1000.0 / static_cast<double>(settings.frame_ms), 1.0, 50.0);
    settings.width = std::max<qint64>(120, raw.gif_width);
    settings.colors = std::clamp<qint64>(raw.gif_colors, 8, 256);
    settings.saturation = std::clamp(raw.gif_saturation, 0.2, 2.2);
    settings.fade_in = std::max(0.0, raw.fade_in);
    settings.fade_out = std::max(0.0, raw.fade_out);
    settings.loop = raw.loop_forever ? 0 : -1;
    settings.screen_content = raw.screen_content;
    return settings;
}

QStringList gif_fade_filters(double fade_in, double fade_out, double duration) {
    QStringList filters;
    if (fade_in > 0) {
        filters << QStringLiteral("fade=t=in:st=0:d=%1").arg(two(fade_in));
    }
    const double fade_out_length = std::min(fade_out, std::max(0.0, duration - 0.05));
    if (fade_out_length > 0) {
        const double fade_out_start = std::max(0.0, duration - fade_out_length);
        filters << QStringLiteral("fade=t=out:st=%1:d=%2")
                       .arg(two(fade_out_start), two(fade_out_length));
    }
    return filters;
}

namespace {

// Frame rate, scale, saturation and fades, after the cut: the frames every graph makes.
QString gif_frames_filters(const GifSettings& settings) {
    QStringList chain{
        QStringLiteral("setpts=PTS-STARTPTS"),
        QStringLiteral("fps=%1").arg(fixed(settings.rate, 3)),
        QStringLiteral("scale=%1:-1:flags=lanczos").arg(settings.width),
        QStringLiteral("eq=saturation=%1").arg(two(settings.saturation)),
    };
    chain << gif_fade_filters(settings.fade_in, settings.fade_out, settings.duration);
    return chain.join(QLatin1Char(','));
}

// The one-run graph cuts in the filter, after decoding everything before Start.
QString gif_trimmed_chain(const GifSettings& settings) {
    return QStringLiteral("[0:v]trim=start=%1:duration=%2,")
               .arg(two(settings.start), two(settings.duration)) +
           gif_frames_filters(settings);
}

// The two runs cut at the input, so the chain only needs the frames.
QString gif_frames_chain(const GifSettings& settings) {
    return QStringLiteral("[0:v]") + gif_frames_filters(settings);
}

// The cut as input options, written as the one-run trim writes it so both pick the same frames.
QStringList source_input(const GifSettings& settings, const QString& source) {
    return {QStringLiteral("-ss"),  two(settings.start),  QStringLiteral("-t"),
            two(settings.duration), QStringLiteral("-i"), QFileInfo(source).absoluteFilePath()};
}

QString palettegen_filter(const GifSettings& settings) {
    return QStringLiteral("palettegen=max_colors=%1:stats_mode=diff").arg(settings.colors);
}

// Absolute paths start with "/" or a drive, so a file named "-i.mp4" is never read as an option.
QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace

QString gif_paletteuse_filter(const GifSettings& settings) {
    if (settings.screen_content) {
        // Dithering turns flat areas into noise that changes every frame: more bytes, no gain.
        return QStringLiteral("paletteuse=dither=none:diff_mode=rectangle");
    }
    return QStringLiteral("paletteuse=dither=sierra2_4a");
}

QString gif_filter_graph(const GifSettings& settings) {
    return gif_trimmed_chain(settings) + QStringLiteral(",split[a][b];[a]") +
           palettegen_filter(settings) + QStringLiteral("[p];[b][p]") +
           gif_paletteuse_filter(settings);
}

QString gif_palette_graph(const GifSettings& settings) {
    return gif_frames_chain(settings) + QStringLiteral(",split[a][frames];[a]") +
           palettegen_filter(settings) +
           QStringLiteral(
               "[p];color=c=black:s=16x16:r=1:d=1[lead];"
               "[lead][p]concat=n=2:v=1:a=0[palette]");
}

QString gif_paletteuse_graph(const GifSettings& settings) {
    return gif_frames_chain(settings) + QStringLiteral("[frames];[frames][1:v]") +
           gif_paletteuse_filter(settings);
}

QStringList gif_export_command(const QString& ffmpeg_path, const QString& source,
                               const GifSettings& settings, const QString& output_path) {
    // Absolute paths start with "/" or a drive, so a name like "-i.mp4" is never an option.
    return {ffmpeg_path,
            QStringLiteral("-hide_banner"),
            QStringLiteral("-y"),
            QStringLiteral("-i"),
            QFileInfo(source).absoluteFilePath(),
            QStringLiteral("-filter_complex"),
            gif_filter_graph(settings),
            QStringLiteral("-loop"),
            QString::number(settings.loop),
            QFileInfo(output_path).absoluteFilePath()};
}

QStringList gif_palette_command(const QString& ffmpeg_path, const QString& source,
                                const GifSettings& settings, const QString& palette_path) {
    return QStringList{ffmpeg_path, QStringLiteral("-hide_banner"), QStringLiteral("-y")} +
           source_input(settings, source) +
           QStringList{QStringLiteral("-filter_complex"),
                       gif_palette_graph(settings),
                       QStringLiteral("-map"),
                       QStringLiteral("[frames]"),
                       QStringLiteral("-f"),
                       QStringLiteral("null"),
                       QStringLiteral("-"),
                       QStringLiteral("-map"),
                       QStringLiteral("[palette]"),
                       QStringLiteral("-update"),
                       QStringLiteral("1"),
                       absolute(palette_path)};
}

QStringList gif_paletteuse_command(const QString& ffmpeg_path, const QString& source,
                                   const QString& palette_path, const GifSettings& settings,
                                   const QString& output_path) {
    return QStringList{ffmpeg_path, QStringLiteral("-hide_banner"), QStringLiteral("-y")} +
           source_input(settings, source) + QStringList{QStringLiteral("-f"),
                                                        QStringLiteral("png_pipe"),
                                                        QStringLiteral("-i"),
                                                        absolute(palette_path),
                                                        QStringLiteral("-filter_complex"),
                                                        gif_paletteuse_graph(settings),
                                                        QStringLiteral("-loop"),
                                                        QString::number(settings.loop),
                                                        absolute(output_path)};
}

QStringList gifsicle_command(const QString& gifsicle_path, const QString& gif_path,
                             const QString& optimized_path) {
    return {gifsicle_path, QStringLiteral("-O3"), absolute(gif_path), QStringLiteral("-o"),
            absolute(optimized_path)};
}

GifEstimate estimate_gif(const GifSettings& settings, int source_width, int source_height,
                         double source_duration) {
    GifEstimate estimate;
    estimate.width = settings.width;
    if (source_width > 0 && source_height > 0) {
        // scale=W:-1 rounds W * h / w to the nearest pixel.
        estimate.height = std::max<qint64>(
            1, std::llround(static_cast<double>(settings.width) * source_height / source_width));
    }
    estimate.frames = -1;
    if (source_duration > 0) {
        const double shown = std::clamp(source_duration - settings.start, 0.0, settings.duration);
        // The fps filter gives one frame per 1/R of what the cut keeps, rounded to the nearest.
        estimate.frames = shown > 0 ? std::max<qint64>(1, std::llround(shown * settings.rate)) : 0;
    }
    return estimate;
}

QString gif_estimate_text(const GifEstimate& estimate) {
    if (estimate.frames < 0) {
        return {};
    }
    const QString frames =
        estimate.frames == 1
            ? QCoreApplication::translate("brimsnap", "1 frame")
            : QCoreApplication::translate("brimsnap", "%1 frames").arg(estimate.frames);
    if (estimate.height > 0) {
        return QCoreApplication::translate("brimsnap", "%1, %2x%3")
            .arg(frames)
            .arg(estimate.width)
            .arg(estimate.height);
    }
    return QCoreApplication::translate("brimsnap", "%1, %2 px wide")
        .arg(frames)
        .arg(estimate.width);
}

}  // namespace brimsnap
