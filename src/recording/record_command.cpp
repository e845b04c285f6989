#include "recording/record_command.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace brimsnap {

namespace {

// How much sound the capture buffers hold: 20 ms, a frame's time at 50 fps.
constexpr int AUDIO_BUFFER_MS = 20;
// The pulse input's default format: 48 kHz, two channels of 16-bit samples.
constexpr int PULSE_BYTES_PER_MS = 48 * 2 * 2;

}  // namespace

QString grab_format(RecordPlatform platform) {
    return platform == RecordPlatform::Windows ? QStringLiteral("gdigrab")
                                               : QStringLiteral("x11grab");
}

QString audio_format(RecordPlatform platform) {
    return platform == RecordPlatform::Windows ? QStringLiteral("dshow") : QStringLiteral("pulse");
}

QStringList record_command(const RecordCommand& command) {
    const QRect& area = command.area;
    const QString size = QStringLiteral("%1x%2").arg(area.width()).arg(area.height());
    QStringList args{command.ffmpeg, QStringLiteral("-y")};
    // The sound input opens first: ffmpeg opens its inputs one after the other and starts each
    // timeline at that input's first packet, and a grabber opened first would hold its first
    // frame while the sound input opens (up to two seconds for PulseAudio). The sound from before
    // the first frame is cut off at the join (see clip_parts.h). Small capture buffers, so the
    // sound input opens and delivers at once instead of in the server's default two-second
    // blocks.
    if (command.audio && command.platform == RecordPlatform::Windows) {
        args << QStringLiteral("-f") << audio_format(command.platform)
             << QStringLiteral("-audio_buffer_size") << QString::number(AUDIO_BUFFER_MS)
             << QStringLiteral("-i") << QStringLiteral("audio=") + command.audio_device;
    } else if (command.audio) {
        args << QStringLiteral("-f") << audio_format(command.platform)
             << QStringLiteral("-fragment_size")
             << QString::number(AUDIO_BUFFER_MS * PULSE_BYTES_PER_MS) << QStringLiteral("-i")
             << command.audio_device;
    }
    if (command.platform == RecordPlatform::Windows) {
        args << QStringLiteral("-f") << grab_format(command.platform)
             << QStringLiteral("-framerate") << QString::number(command.frame_rate);
        if (!command.show_pointer) {
            args << QStringLiteral("-draw_mouse") << QStringLiteral("0");
        }
        args << QStringLiteral("-offset_x") << QString::number(area.x())
             << QStringLiteral("-offset_y") << QString::number(area.y())
             << QStringLiteral("-video_size") << size << QStringLiteral("-i")
             << QStringLiteral("desktop");
    } else {
        args << QStringLiteral("-f") << grab_format(command.platform)
             << QStringLiteral("-framerate") << QString::number(command.frame_rate);
        if (!command.show_pointer) {
            args << QStringLiteral("-draw_mouse") << QStringLiteral("0");
        }
        args << QStringLiteral("-video_size") << size << QStringLiteral("-i")
             << QStringLiteral("%1+%2,%3").arg(command.display).arg(area.x()).arg(area.y());
    }
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p") << QStringLiteral("-preset") << QStringLiteral("veryfast")
         << QStringLiteral("-crf") << QStringLiteral("20");
    if (command.audio) {
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
             << QStringLiteral("192k");
    } else {
        args << QStringLiteral("-an");
    }
    if (command.fragmented) {
        // Each fragment goes to disk when it is made, not when the output buffer fills: a quiet
        // screen makes fragments of a few hundred bytes. One time scale for every part, whatever
        // frame rate the grabber measured: the concat demuxer takes the first part's and reads
        // the others' timestamps in it.
        args << QStringLiteral("-bf") << QStringLiteral("0") << QStringLiteral("-flush_packets")
             << QStringLiteral("1") << QStringLiteral("-movflags")
             << QStringLiteral("+frag_keyframe+empty_moov+default_base_moof")
             << QStringLiteral("-frag_duration") << QStringLiteral("1000000")
             << QStringLiteral("-video_track_timescale") << QStringLiteral("90000")
             << QStringLiteral("-f") << QStringLiteral("mp4");
    }
    // Absolute, so a folder named like "-y" is never read as an option.
    args << QFileInfo(command.output).absoluteFilePath();
    return args;
}

int bounded_frame_rate(qint64 fps) {
    return static_cast<int>(std::clamp<qint64>(fps, MIN_RECORD_FPS, MAX_RECORD_FPS));
}

std::optional<QRect> physical_capture_area(const CaptureRegion& region, QPoint screen_origin,
                                           double device_pixel_ratio, const QRect& desktop) {
    // Edges are scaled, not the size, so neighbouring areas never gain or lose a pixel between
    // them.
    const auto scale = [&](int logical, int origin) {
        return origin + static_cast<int>(std::lround((logical - origin) * device_pixel_ratio));
    };
    const int left = scale(region.x, screen_origin.x());
    const int top = scale(region.y, screen_origin.y());
    const int right = scale(region.x + region.width, screen_origin.x());
    const int bottom = scale(region.y + region.height, screen_origin.y());
    const int clip_left = std::max(left, desktop.left());
    const int clip_top = std::max(top, desktop.top());
    const int clip_right = std::min(right, desktop.left() + desktop.width());
    const int clip_bottom = std::min(bottom, desktop.top() + desktop.height());
    const int width = (clip_right - clip_left) / 2 * 2;
    const int height = (clip_bottom - clip_top) / 2 * 2;
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return QRect(clip_left, clip_top, width, height);
}

}  // namespace brimsnap
