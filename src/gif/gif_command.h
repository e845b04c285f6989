#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace brimsnap {

// What the export writes. GIF is the default; the video formats carry no sound.
enum class ExportFormat { Gif, Webp, Apng, Mp4, Webm };

// The Format choice's entries, in its order: "GIF", "WebP", "APNG", "MP4", "WebM".
QStringList export_format_names();
// GIF for a name that is none of them.
ExportFormat export_format_from_name(const QString& name);
QString export_format_name(ExportFormat format);
// "gif", "webp", "png", "mp4", "webm"
QString export_format_extension(ExportFormat format);
// Which settings mean something for the format.
bool format_has_palette(ExportFormat format);  // Colors, Screen content, Lossy
bool format_has_quality(ExportFormat format);  // Quality
bool format_has_loop(ExportFormat format);     // Loop Forever

// What a GIF shows, for its palette and dither: General (one palette, ordered dither, the
// default), Screen (flat areas: no dither, changed rectangles, the optimiser pass) or Camera
// (photographic clips and gradients: a palette of its own for every frame, no dither).
enum class GifContent { General, Screen, Camera };
// The Content choice's entries, in its order: "General", "Screen", "Camera or gradients".
QStringList gif_content_names();
// General for a name that is none of them.
GifContent gif_content_from_name(const QString& name);
QString gif_content_name(GifContent content);

// The GIF settings as the bound values hold them (defaults: the initial settings).
struct RawGifSettings {
    double trim_start = 0.0;
    double trim_duration = 4.0;
    qint64 frame_ms = 50;
    qint64 gif_width = 480;
    qint64 gif_colors = 96;
    double gif_saturation = 1.0;
    double fade_in = 0.0;
    double fade_out = 0.0;
    bool loop_forever = true;
    // The "Screen content" check box: when set it wins over content.
    bool screen_content = false;
    QString content = QStringLiteral("General");
    QString format = QStringLiteral("GIF");
    qint64 quality = 75;   // WebP, MP4, WebM: 1 to 100
    qint64 lossy = 0;      // GIF: gifsicle's --lossy strength, 0 = off
    qint64 fit_under = 0;  // bytes the file must stay under, 0 = off
};

// The settings bounded to what the export accepts.
struct GifSettings {
    double start = 0.0;       // S, seconds
    double duration = 0.1;    // D, seconds
    qint64 frame_ms = 10;     // frame delay
    double rate = 1.0;        // R, frames per second
    qint64 width = 120;       // W, pixels
    qint64 colors = 8;        // C
    double saturation = 1.0;  // Q
    double fade_in = 0.0;     // I, seconds
    double fade_out = 0.0;    // O, seconds
    int loop = 0;             // L: 0 loops forever, -1 plays once
    // Flat screen content: no dithering, only changed rectangles stored (content is Screen).
    bool screen_content = false;
    GifContent content = GifContent::General;
    ExportFormat format = ExportFormat::Gif;
    qint64 quality = 75;   // 1 to 100
    qint64 lossy = 0;      // 0 to 200, 0 = off
    qint64 fit_under = 0;  // bytes, 0 = off
};

GifSettings bound_gif_settings(const RawGifSettings& raw);

// The fade filters for a clip of `duration` seconds: fade-in first, then a fade-out that never
// runs longer than the clip minus its first 0.05 s.
QStringList gif_fade_filters(double fade_in, double fade_out, double duration);

// The one-run graph: trim, frame rate, scale, saturation, fades, palette. It decodes the source
// from its start and holds every frame until palettegen has seen the last; the two runs below
// make the same GIF without either cost, and this stays as their reference.
QString gif_filter_graph(const GifSettings& settings);

// The one-run command, program first.
QStringList gif_export_command(const QString& ffmpeg_path, const QString& source,
                               const GifSettings& settings, const QString& output_path);

// The same GIF in two runs, so that ffmpeg's progress moves all the way and no run holds more
// than a frame or two: one pass writes the palette, the other maps the frames onto it. Both cut
// the source as an input option (-ss S -t D ahead of -i), so ffmpeg seeks instead of decoding
// everything before Start; the frames are the one-pass graph's.

// The palette run's graph: the frames also go to a second output ([frames], for -f null), which
// moves ffmpeg's output time while palettegen reads. palettegen gives its one frame only at the
// end, and ffmpeg reports nothing before every output has had a frame: a black 16x16 frame
// leads the palette into its output ([palette]), and -update 1 leaves the palette in the file.
QString gif_palette_graph(const GifSettings& settings);
// The GIF run's graph: the palette is input 1, read as PNG data whatever its path says (a "%d"
// in a folder's name would make it a numbered sequence).
QString gif_paletteuse_graph(const GifSettings& settings);
// "dither=bayer:bayer_scale=5" by default; screen content gets no dithering and changed rectangles.
QString gif_paletteuse_filter(const GifSettings& settings);
// Camera content's palettes follow the frames: palettegen gives one per frame, so the palette
// can't wait in a file between two runs and the GIF takes one run (cut at the input, as the two
// runs are). Nothing is held: every frame's palette comes as soon as the frame does.
bool gif_palette_per_frame(const GifSettings& settings);
QStringList gif_per_frame_command(const QString& ffmpeg_path, const QString& source,
                                  const GifSettings& settings, const QString& output_path);

// Paths are made absolute.
QStringList gif_palette_command(const QString& ffmpeg_path, const QString& source,
                                const GifSettings& settings, const QString& palette_path);
QStringList gif_paletteuse_command(const QString& ffmpeg_path, const QString& source,
                                   const QString& palette_path, const GifSettings& settings,
                                   const QString& output_path);

// The optimiser pass over a finished GIF, written to optimized_path: lossless with lossy 0,
// else gifsicle's --lossy at that strength.
QStringList gifsicle_command(const QString& gifsicle_path, const QString& gif_path,
                             const QString& optimized_path, qint64 lossy = 0);

// The one run for any format but GIF: the frames as the GIF runs make them (even sizes for the
// video formats, whose yuv420p plays everywhere), encoded at the settings' quality and loop.
QStringList encode_command(const QString& ffmpeg_path, const QString& source,
                           const GifSettings& settings, const QString& output_path);
// A GIF of every frame a finished APNG, MP4 or WebM decodes to: the check that it decodes,
// and what the preview plays.
QStringList preview_command(const QString& ffmpeg_path, const QString& output_path,
                            const QString& preview_path);

// What the settings make of a source of that size and duration, before any export: the frame
// count and the GIF's size, as the fps and scale filters will give them.
struct GifEstimate {
    qint64 frames = -1;  // -1: not known
    qint64 width = 0;
    qint64 height = 0;
    // The file may hold fewer: WebP and a GIF of screen content merge frames that do not change.
    bool may_merge = false;
};
// A width, height or duration of 0 is not known: the height or the frame count stays unknown.
GifEstimate estimate_gif(const GifSettings& settings, int source_width, int source_height,
                         double source_duration);
// "80 frames, 480x270"; "80 frames, 480 px wide" without a known height; "" without a known
// duration; "up to 80 frames, ..." when frames may merge.
QString gif_estimate_text(const GifEstimate& estimate);

}  // namespace brimsnap
