#include "gif/gif_command.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstddef>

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

struct FormatInfo {
    ExportFormat value;
    const char* name;
    const char* extension;
};

constexpr FormatInfo FORMATS[] = {
    {ExportFormat::Gif, QT_TRANSLATE_NOOP("brimsnap", "GIF"), "gif"},
    {ExportFormat::Webp, QT_TRANSLATE_NOOP("brimsnap", "WebP"), "webp"},
    {ExportFormat::Apng, QT_TRANSLATE_NOOP("brimsnap", "APNG"), "png"},
    {ExportFormat::Mp4, QT_TRANSLATE_NOOP("brimsnap", "MP4"), "mp4"},
    {ExportFormat::Webm, QT_TRANSLATE_NOOP("brimsnap", "WebM"), "webm"},
};

struct ContentInfo {
    GifContent value;
    const char* name;
};

constexpr ContentInfo CONTENTS[] = {
    {GifContent::General, QT_TRANSLATE_NOOP("brimsnap", "General")},
    {GifContent::Screen, QT_TRANSLATE_NOOP("brimsnap", "Screen")},
    {GifContent::Camera, QT_TRANSLATE_NOOP("brimsnap", "Camera or gradients")},
};

// A choice's table: its entries' names in order, and an entry by value or name (the first
// when none matches).
template <typename Info, std::size_t N>
QStringList names_of(const Info (&table)[N]) {
    QStringList names;
    for (const Info& info : table) {
        names << QString::fromLatin1(info.name);
    }
    return names;
}

template <typename Info, std::size_t N>
const Info& info_named(const Info (&table)[N], const QString& name) {
    for (const Info& info : table) {
        if (name == QLatin1String(info.name)) {
            return info;
        }
    }
    return table[0];
}

template <typename Info, std::size_t N, typename Value>
const Info& info_of(const Info (&table)[N], Value value) {
    for (const Info& info : table) {
        if (info.value == value) {
            return info;
        }
    }
    return table[0];
}

bool is_video(ExportFormat format) {
    return format == ExportFormat::Mp4 || format == ExportFormat::Webm;
}

}  // namespace

QStringList export_format_names() {
    return names_of(FORMATS);
}

ExportFormat export_format_from_name(const QString& name) {
    return info_named(FORMATS, name).value;
}

QString export_format_name(ExportFormat format) {
    return QString::fromLatin1(info_of(FORMATS, format).name);
}

QString export_format_extension(ExportFormat format) {
    return QString::fromLatin1(info_of(FORMATS, format).extension);
}

QStringList gif_content_names() {
    return names_of(CONTENTS);
}

GifContent gif_content_from_name(const QString& name) {
    return info_named(CONTENTS, name).value;
}

QString gif_content_name(GifContent content) {
    return QString::fromLatin1(info_of(CONTENTS, content).name);
}

bool format_has_palette(ExportFormat format) {
    return format == ExportFormat::Gif;
}

bool format_has_quality(ExportFormat format) {
    return format == ExportFormat::Webp || is_video(format);
}

bool format_has_loop(ExportFormat format) {
    return !is_video(format);
}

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
    settings.content = raw.screen_content ? GifContent::Screen : gif_content_from_name(raw.content);
    settings.screen_content = settings.content == GifContent::Screen;
    settings.format = export_format_from_name(raw.format);
    settings.quality = std::clamp<qint64>(raw.quality, 1, 100);
    settings.lossy = std::clamp<qint64>(raw.lossy, 0, 200);
    settings.fit_under = std::max<qint64>(0, raw.fit_under);
    if (is_video(settings.format)) {
        // yuv420p halves the colour planes: both sides must be even.
        settings.width -= settings.width % 2;
    }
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
        // -2 keeps the height even for the video formats.
        QStringLiteral("scale=%1:%2:flags=lanczos")
            .arg(settings.width)
            .arg(is_video(settings.format) ? -2 : -1),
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
    return QStringLiteral("palettegen=max_colors=%1:stats_mode=%2")
        .arg(settings.colors)
        .arg(gif_palette_per_frame(settings) ? QStringLiteral("single") : QStringLiteral("diff"));
}

// The frames to a palette and onto it, in one graph.
QString gif_palette_tail(const GifSettings& settings) {
    return QStringLiteral(",split[a][b];[a]") + palettegen_filter(settings) +
           QStringLiteral("[p];[b][p]") + gif_paletteuse_filter(settings);
}

// Absolute paths start with "/" or a drive, so a file named "-i.mp4" is never read as an option.
QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace

bool gif_palette_per_frame(const GifSettings& settings) {
    return settings.content == GifContent::Camera;
}

QString gif_paletteuse_filter(const GifSettings& settings) {
    if (gif_palette_per_frame(settings)) {
        // A palette fitted to each frame leaves little for a dither to add but bytes: at the
        // same colours it is closer to the source than one palette with a dither.
        return QStringLiteral("paletteuse=new=1:dither=none");
    }
    if (settings.screen_content) {
        // Dithering turns flat areas into noise that changes every frame: more bytes, no gain.
        return QStringLiteral("paletteuse=dither=none:diff_mode=rectangle");
    }
    // An ordered dither keeps a pixel's pattern from frame to frame where error diffusion
    // (sierra2_4a) makes it crawl: on camera-like clips and gradients the GIF comes out a third
    // smaller and closer to its source (SSIM) at the same colours.
    return QStringLiteral("paletteuse=dither=bayer:bayer_scale=5");
}

QString gif_filter_graph(const GifSettings& settings) {
    return gif_trimmed_chain(settings) + gif_palette_tail(settings);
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

QStringList gif_per_frame_command(const QString& ffmpeg_path, const QString& source,
                                  const GifSettings& settings, const QString& output_path) {
    return QStringList{ffmpeg_path, QStringLiteral("-hide_banner"), QStringLiteral("-y")} +
           source_input(settings, source) +
           QStringList{QStringLiteral("-filter_complex"),
                       gif_frames_chain(settings) + gif_palette_tail(settings),
                       QStringLiteral("-loop"), QString::number(settings.loop),
                       absolute(output_path)};
}

QStringList gifsicle_command(const QString& gifsicle_path, const QString& gif_path,
                             const QString& optimized_path, qint64 lossy) {
    QStringList command{gifsicle_path};
    if (lossy > 0) {
        command << QStringLiteral("--lossy=%1").arg(lossy);
    }
    return command + QStringList{QStringLiteral("-O3"), absolute(gif_path), QStringLiteral("-o"),
                                 absolute(optimized_path)};
}

namespace {

// The encoder's options: Quality 1 to 100 onto the codec's own scale, 75 giving its usual
// default or close to it.
QStringList encoder_options(const GifSettings& settings) {
    const auto quality = static_cast<double>(settings.quality);
    const QString once_or_forever = QString::number(settings.loop == 0 ? 0 : 1);
    switch (settings.format) {
        case ExportFormat::Webp:
            return {QStringLiteral("-c:v"),      QStringLiteral("libwebp_anim"),
                    QStringLiteral("-lossless"), QStringLiteral("0"),
                    QStringLiteral("-quality"),  QString::number(settings.quality),
                    QStringLiteral("-loop"),     once_or_forever,
                    QStringLiteral("-f"),        QStringLiteral("webp")};
        case ExportFormat::Apng:
            return {QStringLiteral("-c:v"), QStringLiteral("apng"), QStringLiteral("-plays"),
                    once_or_forever,        QStringLiteral("-f"),   QStringLiteral("apng")};
        case ExportFormat::Mp4:
            // CRF 51 (worst) down to 11; 75 gives 21, near x264's own 23.
            return {QStringLiteral("-c:v"),      QStringLiteral("libx264"),
                    QStringLiteral("-preset"),   QStringLiteral("medium"),
                    QStringLiteral("-crf"),      QString::number(std::lround(51 - quality * 0.4)),
                    QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p"),
                    QStringLiteral("-movflags"), QStringLiteral("+faststart"),
                    QStringLiteral("-f"),        QStringLiteral("mp4")};
        case ExportFormat::Webm:
            // CRF 63 (worst) down to 18; 75 gives 29, in the range libvpx suggests.
            return {QStringLiteral("-c:v"),      QStringLiteral("libvpx-vp9"),
                    QStringLiteral("-b:v"),      QStringLiteral("0"),
                    QStringLiteral("-crf"),      QString::number(std::lround(63 - quality * 0.45)),
                    QStringLiteral("-deadline"), QStringLiteral("good"),
                    QStringLiteral("-cpu-used"), QStringLiteral("4"),
                    QStringLiteral("-row-mt"),   QStringLiteral("1"),
                    QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p"),
                    QStringLiteral("-f"),        QStringLiteral("webm")};
        case ExportFormat::Gif:
            break;
    }
    return {};
}

}  // namespace

QStringList encode_command(const QString& ffmpeg_path, const QString& source,
                           const GifSettings& settings, const QString& output_path) {
    return QStringList{ffmpeg_path, QStringLiteral("-hide_banner"), QStringLiteral("-y")} +
           source_input(settings, source) +
           QStringList{QStringLiteral("-filter_complex"), gif_frames_chain(settings),
                       QStringLiteral("-an")} +
           encoder_options(settings) + QStringList{absolute(output_path)};
}

QStringList preview_command(const QString& ffmpeg_path, const QString& output_path,
                            const QString& preview_path) {
    return {ffmpeg_path,
            QStringLiteral("-hide_banner"),
            QStringLiteral("-y"),
            QStringLiteral("-i"),
            absolute(output_path),
            QStringLiteral("-map"),
            QStringLiteral("0:v:0"),
            QStringLiteral("-loop"),
            QStringLiteral("0"),
            QStringLiteral("-f"),
            QStringLiteral("gif"),
            absolute(preview_path)};
}

GifEstimate estimate_gif(const GifSettings& settings, int source_width, int source_height,
                         double source_duration) {
    GifEstimate estimate;
    estimate.width = settings.width;
    if (source_width > 0 && source_height > 0) {
        // scale=W:-1 rounds W * h / w to the nearest pixel.
        const double height = static_cast<double>(settings.width) * source_height / source_width;
        // scale=W:-2 rounds to the nearest even height.
        estimate.height = is_video(settings.format)
                              ? std::max<qint64>(2, 2 * std::llround(height / 2))
                              : std::max<qint64>(1, std::llround(height));
    }
    estimate.may_merge = settings.format == ExportFormat::Webp ||
                         (settings.format == ExportFormat::Gif && settings.screen_content);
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
    QString frames =
        estimate.frames == 1
            ? QCoreApplication::translate("brimsnap", "1 frame")
            : QCoreApplication::translate("brimsnap", "%1 frames").arg(estimate.frames);
    if (estimate.may_merge && estimate.frames > 1) {
        frames = QCoreApplication::translate("brimsnap", "up to %1 frames").arg(estimate.frames);
    }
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
