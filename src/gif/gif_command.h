#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace brimsnap {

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
};

GifSettings bound_gif_settings(const RawGifSettings& raw);

// The fade filters for a clip of `duration` seconds: fade-in first, then a fade-out that never
// runs longer than the clip minus its first 0.05 s.
QStringList gif_fade_filters(double fade_in, double fade_out, double duration);

// The two-pass palette graph: trim, frame rate, scale, saturation, fades, palette.
QString gif_filter_graph(const GifSettings& settings);

// The whole command, program first.
QStringList gif_export_command(const QString& ffmpeg_path, const QString& source,
                               const GifSettings& settings, const QString& output_path);

// The same GIF in two runs, so that ffmpeg's progress moves all the way: one pass writes the
// palette, the other maps the frames onto it. The frames of both are the one-pass graph's.

// The palette run's graph: the frames also go to a second output ([frames], for -f null), which
// moves ffmpeg's output time while palettegen reads. palettegen gives its one frame only at the
// end, and ffmpeg reports nothing before every output has had a frame: a black 16x16 frame
// leads the palette into its output ([palette]), and -update 1 leaves the palette in the file.
QString gif_palette_graph(const GifSettings& settings);
// The GIF run's graph: the palette is input 1, read as PNG data whatever its path says (a "%d"
// in a folder's name would make it a numbered sequence).
QString gif_paletteuse_graph(const GifSettings& settings);

// Paths are made absolute.
QStringList gif_palette_command(const QString& ffmpeg_path, const QString& source,
                                const GifSettings& settings, const QString& palette_path);
QStringList gif_paletteuse_command(const QString& ffmpeg_path, const QString& source,
                                   const QString& palette_path, const GifSettings& settings,
                                   const QString& output_path);

}  // namespace brimsnap
