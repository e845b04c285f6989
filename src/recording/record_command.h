#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

#include "recording/capture_region.h"
#include "tooling/ffmpeg_capabilities.h"

namespace brimsnap {

// Which screen grabber and audio input the recorder's command line names.
enum class RecordPlatform { Windows, X11 };

inline constexpr int MIN_RECORD_FPS = 10;
inline constexpr int MAX_RECORD_FPS = 60;

// A region as the Desktop Duplication grabber takes it: one monitor, and the place on it.
struct DuplicationArea {
    int output_index = 0;
    QPoint offset;  // physical pixels from the monitor's top-left
    bool operator==(const DuplicationArea&) const = default;
};

// Frames handed to ffmpeg by another reader in place of its screen grabber: the input's format
// as ffmpeg's input listing names it, and its options with "-i" and the source last.
struct VideoInput {
    QString format;
    QStringList arguments;
    bool operator==(const VideoInput&) const = default;
};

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
    // A part started ahead of a resume and held suspended until then: its frames keep the times
    // they were grabbed at, without frames made up for the hold, and the first grabbed after
    // the hold is a key frame, where the join cuts it by stream copy.
    bool held = false;
    VideoEncoder encoder = VideoEncoder::X264;
    // Windows: where ddagrab grabs the area; none grabs it through gdigrab.
    std::optional<DuplicationArea> duplication;
    // In place of the screen grabber; area then gives only the frames' size.
    std::optional<VideoInput> video_input;
};

// The ffmpeg format names of the screen grabber and the sound input, as ffmpeg's input listing
// ("Input #1, x11grab, from ...") names them too.
QString grab_format(RecordPlatform platform);
QString audio_format(RecordPlatform platform);
// The grabber's format name in the command's own input listing: ddagrab is a lavfi source.
QString grab_format(const RecordCommand& command);

// How many grabbed frames ffmpeg may queue ahead of its encoder.
int frame_queue_size(const RecordCommand& command);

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

// A screen's rectangle in the grabbers' physical pixels: its top-left as Qt gives it (where
// logical and physical coordinates agree), its size scaled by its device pixel ratio.
QRect physical_screen_rect(const QRect& logical, double device_pixel_ratio);

// The monitor (physical pixels, in ffmpeg's output order) that holds the whole area, and the
// area's offset on it; none when the area spans monitors or lies on none.
std::optional<DuplicationArea> duplication_area(const QRect& area, const QList<QRect>& monitors);

// How a part that ended before encoding a frame starts again without the fast path it failed
// on (ddagrab first, then the hardware encoder), and the status line that says so. None when
// it failed for any other reason, which a restart would only repeat.
struct StartFallback {
    RecordCommand command;
    QString status;
};
std::optional<StartFallback> start_fallback(const RecordCommand& failed, const QString& output,
                                            bool encoded);

}  // namespace brimsnap
