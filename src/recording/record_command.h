#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

#include "recording/capture_region.h"

namespace brimsnap {

// Which screen grabber and audio input the recorder's command line names.
enum class RecordPlatform { Windows, X11 };

inline constexpr int MIN_RECORD_FPS = 10;
inline constexpr int MAX_RECORD_FPS = 60;

struct RecordCommand {
    QString ffmpeg;
    RecordPlatform platform = RecordPlatform::Windows;
    QRect area;  // physical pixels, already clipped and even
    int frame_rate = 30;
    bool audio = false;
    QString audio_device;  // trimmed, not empty when audio is set
    QString display;       // X11 only: the X display, e.g. ":0"
    QString output;
    // A fragmented MP4 that stays playable up to its last fragment (one a second, flushed at
    // once) however the recorder ends, in a fixed time scale so parts join, and without B-frames,
    // so that a cut at a pause instant drops every frame after it: the frame grabbed on waking from
    // a pause would otherwise be decoded before the cut and shown after it.
    bool fragmented = false;
    bool show_pointer = true;  // false: the grabber leaves the pointer out
};

// The ffmpeg format names of the screen grabber and the sound input, as ffmpeg's input listing
// ("Input #1, x11grab, from ...") names them too.
QString grab_format(RecordPlatform platform);
QString audio_format(RecordPlatform platform);

// The whole command line, program first: the sound input (when there is one), then the grabber.
QStringList record_command(const RecordCommand& command);

// A frame rate as typed, bounded to what the recorder is asked for.
int bounded_frame_rate(qint64 fps);

// The part of a logical-pixel region that the grabber can take: scaled by the device pixel ratio
// of the screen it lies on (screen_origin is that screen's top-left, where logical and physical
// coordinates agree), clipped to the desktop (physical pixels) and shrunk to an even width and
// height, which libx264 with yuv420p needs. None when nothing of it is on the desktop.
std::optional<QRect> physical_capture_area(const CaptureRegion& region, QPoint screen_origin,
                                           double device_pixel_ratio, const QRect& desktop);

}  // namespace brimsnap
