#include "recording/record_command.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace brimsnap {

namespace {

// How much sound the capture buffers hold: 20 ms, a frame's time at 50 fps.
constexpr int AUDIO_BUFFER_MS = 20;
// The pulse input's default format: 48 kHz, two channels of 16-bit samples.
constexpr int PULSE_BYTES_PER_MS = 48 * 2 * 2;
// The grabbed frames ffmpeg may hold while its encoder is busy: up to two seconds of them, and
// no more than this many bytes of raw frames (four bytes a pixel), but never fewer than its
// default of eight.
constexpr qint64 FRAME_QUEUE_BYTES = qint64{256} * 1024 * 1024;
constexpr int FRAME_QUEUE_SECONDS = 2;
constexpr int FRAME_QUEUE_MIN = 8;

}  // namespace

QString grab_format(RecordPlatform platform) {
    return platform == RecordPlatform::Windows ? QStringLiteral("gdigrab")
                                               : QStringLiteral("x11grab");
}

QString audio_format(RecordPlatform platform) {
    return platform == RecordPlatform::Windows ? QStringLiteral("dshow") : QStringLiteral("pulse");
}

QString grab_format(const RecordCommand& command) {
    if (command.video_input) {
        return command.video_input->format;
    }
    return command.duplication ? QStringLiteral("lavfi") : grab_format(command.platform);
}

int frame_queue_size(const RecordCommand& command) {
    const qint64 frame_bytes =
        std::max<qint64>(qint64{4} * command.area.width() * command.area.height(), 1);
    const qint64 frames = std::min<qint64>(FRAME_QUEUE_BYTES / frame_bytes,
                                           qint64{FRAME_QUEUE_SECONDS} * command.frame_rate);
    return static_cast<int>(std::max<qint64>(frames, FRAME_QUEUE_MIN));
}

QStringList record_command(const RecordCommand& command) {
    const QRect& area = command.area;
    const QString size = QStringLiteral("%1x%2").arg(area.width()).arg(area.height());
    const EncoderArguments encoder = encoder_arguments(command.encoder);
    // NVENC takes ddagrab's frames where they are, on the GPU; the others get them downloaded.
    const bool gpu_frames = command.duplication && command.encoder == VideoEncoder::Nvenc;
    // Progress ten times a second: a part that quits waits on it for its queued frames.
    QStringList args{command.ffmpeg, QStringLiteral("-y"), QStringLiteral("-stats_period"),
                     QStringLiteral("0.1")};
    args << encoder.global;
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
    // The encoder's start-up (x264's threads filling) stalls ffmpeg for up to half a second on a
    // busy machine. Read in a thread of its own with room to queue, the grabber goes on grabbing
    // meanwhile instead of losing that stretch of screen.
    args << QStringLiteral("-thread_queue_size") << QString::number(frame_queue_size(command));
    if (command.video_input) {
        args << command.video_input->arguments;
    } else if (command.duplication) {
        const DuplicationArea& on = *command.duplication;
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral(
                    "ddagrab=output_idx=%1:draw_mouse=%2:framerate=%3:offset_x=%4:"
                    "offset_y=%5:video_size=%6")
                    .arg(on.output_index)
                    .arg(command.show_pointer ? 1 : 0)
                    .arg(command.frame_rate)
                    .arg(on.offset.x())
                    .arg(on.offset.y())
                    .arg(size);
    } else if (command.platform == RecordPlatform::Windows) {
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
    // ffmpeg before 6.0 reads its inputs in threads only when it has two or more: a silent
    // source, never read past its first packets and left out of the output, makes the second.
    // The ffmpeg that has ddagrab reads every input in a thread.
    if (!command.audio && !command.duplication) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("anullsrc=r=8000:cl=mono") << QStringLiteral("-map")
             << QStringLiteral("0:v");
    }
    QStringList filters;
    if (command.duplication && !gpu_frames) {
        filters << QStringLiteral("hwdownload") << QStringLiteral("format=bgra");
    }
    if (!encoder.upload.isEmpty()) {
        filters << encoder.upload;
    }
    if (!filters.isEmpty()) {
        args << QStringLiteral("-vf") << filters.join(QLatin1Char(','));
    }
    args << encoder_options(encoder, gpu_frames);
    if (command.held) {
        // A key frame wherever the frames fell behind their count by a frame and a half since
        // the last one: on the first frame after a hold, seldom otherwise. A variable frame rate
        // drops the frames the grabber takes in a rush on waking (it catches up on the frames
        // it missed) instead of filling the hold with copies.
        args << QStringLiteral("-fps_mode") << QStringLiteral("vfr")
             << QStringLiteral("-force_key_frames")
             << QStringLiteral(
                    "expr:if(isnan(prev_forced_t),1,gte(t-prev_forced_t-(n-prev_forced_"
                    "n)/%1,1.5/%1))")
                    .arg(command.frame_rate);
    }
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

QRect physical_screen_rect(const QRect& logical, double device_pixel_ratio) {
    return {logical.topLeft(),
            QSize(static_cast<int>(std::lround(logical.width() * device_pixel_ratio)),
                  static_cast<int>(std::lround(logical.height() * device_pixel_ratio)))};
}

std::optional<DuplicationArea> duplication_area(const QRect& area, const QList<QRect>& monitors) {
    for (qsizetype index = 0; index < monitors.size(); ++index) {
        if (monitors.at(index).contains(area)) {
            return DuplicationArea{static_cast<int>(index),
                                   area.topLeft() - monitors.at(index).topLeft()};
        }
    }
    return std::nullopt;
}

namespace {

// ffmpeg names the failing part in brackets ("[Parsed_ddagrab_0 @ 0x...]", "[h264_nvenc @
// 0x...]") or in the sentence ("No such filter: 'ddagrab'").
bool names_failing(const QString& output, const QString& name) {
    const QRegularExpression pattern(QStringLiteral(R"(\[(Parsed_)?%1(_\d+)? @|'%1'|filter %1\b)")
                                         .arg(QRegularExpression::escape(name)));
    return pattern.match(output).hasMatch();
}

bool encoder_failed(const QString& output, VideoEncoder encoder) {
    static const QStringList SENTENCES{
        QStringLiteral("Error while opening encoder"),
        QStringLiteral("Could not open encoder"),
        QStringLiteral("Error initializing output stream"),
        QStringLiteral("Device creation failed"),
        QStringLiteral("Failed to set value"),
        QStringLiteral("Unknown encoder"),
    };
    return names_failing(output, encoder_name(encoder)) ||
           std::any_of(SENTENCES.begin(), SENTENCES.end(),
                       [&output](const QString& sentence) { return output.contains(sentence); });
}

}  // namespace

std::optional<StartFallback> start_fallback(const RecordCommand& failed, const QString& output,
                                            bool encoded) {
    if (encoded) {
        return std::nullopt;
    }
    StartFallback next{failed, {}};
    if (failed.duplication && (names_failing(output, QStringLiteral("ddagrab")) ||
                               output.contains(QLatin1String("[lavfi @")))) {
        next.command.duplication.reset();
        next.status = QCoreApplication::translate(
            "brimsnap", "Desktop Duplication could not start; recording through GDI instead");
        return next;
    }
    if (failed.encoder != VideoEncoder::X264 && encoder_failed(output, failed.encoder)) {
        next.command.encoder = VideoEncoder::X264;
        next.status =
            QCoreApplication::translate(
                "brimsnap", "The hardware encoder %1 could not start; recording with x264 instead")
                .arg(encoder_name(failed.encoder));
        return next;
    }
    return std::nullopt;
}

}  // namespace brimsnap
