#include <QTest>

#include "recording/record_command.h"

using brimsnap::CaptureRegion;
using brimsnap::DuplicationArea;
using brimsnap::RecordCommand;
using brimsnap::RecordPlatform;
using brimsnap::VideoEncoder;

Q_DECLARE_METATYPE(RecordPlatform)
Q_DECLARE_METATYPE(VideoEncoder)
Q_DECLARE_METATYPE(std::optional<QRect>)
Q_DECLARE_METATYPE(std::optional<DuplicationArea>)

namespace {

// One monitor as Qt gives it: logical geometry and device pixel ratio.
struct Monitor {
    QRect logical;
    double ratio = 1.0;
};
struct Layout {
    const char* name;
    QList<Monitor> monitors;
    int under = 0;  // the monitor under the region's centre
    CaptureRegion region;
    QRect area;                             // what the grabbers take, physical pixels
    std::optional<DuplicationArea> on_one;  // where ddagrab takes it
};

const QList<Layout>& layouts() {
    static const QList<Layout> LAYOUTS{
        {"primary",
         {{{0, 0, 1920, 1080}}, {{1920, 0, 1920, 1080}}},
         0,
         {100, 50, 640, 360},
         {100, 50, 640, 360},
         DuplicationArea{0, {100, 50}}},
        {"second monitor at negative coordinates",
         {{{0, 0, 1920, 1080}}, {{-1280, -200, 1280, 1024}}},
         1,
         {-1000, -100, 400, 300},
         {-1000, -100, 400, 300},
         DuplicationArea{1, {280, 100}}},
        {"across two",
         {{{0, 0, 1920, 1080}}, {{1920, 0, 1920, 1080}}},
         0,
         {1800, 100, 400, 300},
         {1800, 100, 400, 300},
         std::nullopt},
        {"125 %",
         {{{0, 0, 1536, 864}, 1.25}},
         0,
         {101, 51, 640, 360},
         {126, 64, 800, 450},
         DuplicationArea{0, {126, 64}}},
        {"second monitor at 200 %",
         {{{0, 0, 1920, 1080}}, {{1920, 0, 1920, 1080}, 2.0}},
         1,
         {2000, 100, 300, 200},
         {2080, 200, 600, 400},
         DuplicationArea{1, {160, 200}}},
    };
    return LAYOUTS;
}

// The encoder's part of the command as a recording sets it: name, frames taken, settings.
QString codec_text(VideoEncoder encoder, bool gpu_frames) {
    const auto with = [gpu_frames](const QString& name, const QString& format,
                                   const QString& settings) {
        return "-c:v " + name + (gpu_frames || format.isEmpty() ? "" : " -pix_fmt " + format) +
               " " + settings;
    };
    switch (encoder) {
        case VideoEncoder::X264:
            return with("libx264", "yuv420p", "-preset veryfast -crf 20");
        case VideoEncoder::Nvenc:
            return with("h264_nvenc", "yuv420p", "-preset p4 -rc vbr -cq 23 -b:v 0 -g 250");
        case VideoEncoder::Qsv:
            return with("h264_qsv", "nv12", "-preset veryfast -global_quality 23 -g 250");
        case VideoEncoder::Amf:
            return with("h264_amf", "nv12", "-quality speed -rc cqp -qp_i 22 -qp_p 22 -g 250");
        case VideoEncoder::MediaFoundation:
            return with("h264_mf", "nv12",
                        "-hw_encoding 1 -rate_control quality -quality 70 -g 250");
        case VideoEncoder::Vaapi:
            return with("h264_vaapi", "", "-qp 22 -g 250");
    }
    return {};
}

// A grabber input's format, rate and pointer options.
QString grabber_text(const QString& format, bool pointer) {
    return " -f " + format + " -framerate 30" + (pointer ? "" : " -draw_mouse 0");
}

// Without sound, a silent second input gives the grabber an input thread of its own.
const QString SILENT_INPUT = " -f lavfi -i anullsrc=r=8000:cl=mono -map 0:v";

// The room for frames ahead of the encoder, at 30 fps, as the grabber's first option.
QString queue_text(const QRect& area) {
    brimsnap::RecordCommand command;
    command.area = area;
    return " -thread_queue_size " + QString::number(brimsnap::frame_queue_size(command));
}

const QString FRAGMENTS =
    " -bf 0 -flush_packets 1 -movflags +frag_keyframe+empty_moov+default_base_moof "
    "-frag_duration 1000000 -video_track_timescale 90000 -f mp4";

}  // namespace

class RecordCommandTest : public QObject {
    Q_OBJECT

  private slots:
    void command_line_data();
    void command_line();
    void pointer_option_data();
    void pointer_option();
    void frame_rate_bounds_data();
    void frame_rate_bounds();
    void frame_queue_bounds_data();
    void frame_queue_bounds();
    void physical_area_data();
    void physical_area();
    void combinations_data();
    void combinations();
    void start_fallbacks_data();
    void start_fallbacks();
};

void RecordCommandTest::command_line_data() {
    QTest::addColumn<RecordPlatform>("platform");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("device");  // "" = no audio
    QTest::addColumn<bool>("fragmented");
    QTest::addColumn<QString>("expected");

    const QString codec = "-c:v libx264 -pix_fmt yuv420p -preset veryfast -crf 20";
    QTest::newRow("windows initial") << RecordPlatform::Windows << 30 << "" << false
                                     << "ffmpeg.exe -y -stats_period 0.1 -thread_queue_size 60 -f "
                                        "gdigrab -framerate 30 -offset_x 160 -offset_y "
                                        "120 -video_size 960x540 -i desktop" +
                                            SILENT_INPUT + " " + codec + " -an /clips/OUT.mp4";
    QTest::newRow("x11 initial") << RecordPlatform::X11 << 30 << "" << false
                                 << "ffmpeg.exe -y -stats_period 0.1 -thread_queue_size 60 -f "
                                    "x11grab -framerate 30 -video_size 960x540 -i "
                                    ":99+160,120" +
                                        SILENT_INPUT + " " + codec + " -an /clips/OUT.mp4";
    QTest::newRow("windows audio")
        << RecordPlatform::Windows << 30 << "Microphone (USB Audio)" << false
        << "ffmpeg.exe -y -stats_period 0.1 -f dshow -audio_buffer_size 20 -i audio=Microphone "
           "(USB Audio) "
           "-thread_queue_size 60 -f gdigrab "
           "-framerate 30 -offset_x 160 -offset_y 120 -video_size 960x540 -i desktop " +
               codec + " -c:a aac -b:a 192k /clips/OUT.mp4";
    QTest::newRow("x11 audio")
        << RecordPlatform::X11 << 24 << "null.monitor" << false
        << "ffmpeg.exe -y -stats_period 0.1 -f pulse -fragment_size 3840 -i null.monitor "
           "-thread_queue_size 48 -f x11grab -framerate 24 -video_size 960x540 -i :99+160,120 " +
               codec + " -c:a aac -b:a 192k /clips/OUT.mp4";
    const QString fragments =
        " -bf 0 -flush_packets 1 -movflags +frag_keyframe+empty_moov+default_base_moof "
        "-frag_duration 1000000 "
        "-video_track_timescale 90000 -f mp4";
    QTest::newRow("x11 fragmented")
        << RecordPlatform::X11 << 30 << "" << true
        << "ffmpeg.exe -y -stats_period 0.1 -thread_queue_size 60 -f x11grab -framerate 30 "
           "-video_size 960x540 -i "
           ":99+160,120" +
               SILENT_INPUT + " " + codec + " -an" + fragments + " /clips/OUT.mp4";
    QTest::newRow("windows audio fragmented")
        << RecordPlatform::Windows << 60 << "Mic" << true
        << "ffmpeg.exe -y -stats_period 0.1 -f dshow -audio_buffer_size 20 -i audio=Mic "
           "-thread_queue_size 120 -f "
           "gdigrab -framerate 60 "
           "-offset_x 160 -offset_y 120 -video_size 960x540 -i desktop " +
               codec + " -c:a aac -b:a 192k" + fragments + " /clips/OUT.mp4";
}

void RecordCommandTest::command_line() {
    QFETCH(RecordPlatform, platform);
    QFETCH(int, fps);
    QFETCH(QString, device);
    QFETCH(bool, fragmented);
    QFETCH(QString, expected);
    RecordCommand command;
    command.ffmpeg = "ffmpeg.exe";
    command.platform = platform;
    command.area = QRect(160, 120, 960, 540);
    command.frame_rate = fps;
    command.audio = !device.isEmpty();
    command.audio_device = device;
    command.display = ":99";
    command.output = "/clips/OUT.mp4";
    command.fragmented = fragmented;
    const QStringList args = brimsnap::record_command(command);
    QCOMPARE(args.join(' '), expected);
    // A device name with spaces stays one argument.
    if (command.audio && platform == RecordPlatform::Windows) {
        QVERIFY(args.contains("audio=" + device));
    }
}

void RecordCommandTest::pointer_option_data() {
    QTest::addColumn<RecordPlatform>("platform");
    QTest::addColumn<bool>("show_pointer");
    QTest::addColumn<QString>("expected");

    const QString tail =
        " -f lavfi -i anullsrc=r=8000:cl=mono -map 0:v -c:v libx264 -pix_fmt yuv420p -preset "
        "veryfast -crf 20 -an /clips/OUT.mp4";
    QTest::newRow("windows, pointer shown")
        << RecordPlatform::Windows << true
        << "ffmpeg.exe -y -stats_period 0.1 -thread_queue_size 60 -f gdigrab -framerate 30 "
           "-offset_x 160 -offset_y "
           "120 -video_size 960x540 "
           "-i desktop" +
               tail;
    QTest::newRow("windows, pointer hidden")
        << RecordPlatform::Windows << false
        << "ffmpeg.exe -y -stats_period 0.1 -thread_queue_size 60 -f gdigrab -framerate 30 "
           "-draw_mouse 0 -offset_x "
           "160 -offset_y 120 "
           "-video_size 960x540 -i desktop" +
               tail;
    QTest::newRow("x11, pointer shown")
        << RecordPlatform::X11 << true
        << "ffmpeg.exe -y -stats_period 0.1 -thread_queue_size 60 -f x11grab "
           "-framerate 30 -video_size 960x540 -i :99+160,120" +
               tail;
    QTest::newRow("x11, pointer hidden")
        << RecordPlatform::X11 << false
        << "ffmpeg.exe -y -stats_period 0.1 -thread_queue_size 60 -f x11grab "
           "-framerate 30 -draw_mouse 0 -video_size 960x540 -i "
           ":99+160,120" +
               tail;
}

void RecordCommandTest::pointer_option() {
    QFETCH(RecordPlatform, platform);
    QFETCH(bool, show_pointer);
    QFETCH(QString, expected);
    RecordCommand command;
    command.ffmpeg = "ffmpeg.exe";
    command.platform = platform;
    command.area = QRect(160, 120, 960, 540);
    command.show_pointer = show_pointer;
    command.display = ":99";
    command.output = "/clips/OUT.mp4";
    const QStringList args = brimsnap::record_command(command);
    QCOMPARE(args.join(' '), expected);
    // A grabber option: it must come before the input it applies to.
    const qsizetype draw = args.indexOf("-draw_mouse");
    QCOMPARE(draw >= 0, !show_pointer);
    if (draw >= 0) {
        QCOMPARE(args.at(draw + 1), QString("0"));
        QVERIFY(draw < args.indexOf("-i"));
    }
}

void RecordCommandTest::frame_rate_bounds_data() {
    QTest::addColumn<qint64>("typed");
    QTest::addColumn<int>("bounded");
    QTest::newRow("5 -> 10") << qint64(5) << 10;
    QTest::newRow("10") << qint64(10) << 10;
    QTest::newRow("30") << qint64(30) << 30;
    QTest::newRow("60") << qint64(60) << 60;
    QTest::newRow("75 -> 60") << qint64(75) << 60;
    QTest::newRow("negative") << qint64(-3) << 10;
}

void RecordCommandTest::frame_rate_bounds() {
    QFETCH(qint64, typed);
    QFETCH(int, bounded);
    QCOMPARE(brimsnap::bounded_frame_rate(typed), bounded);
}

// Two seconds of frames, within 256 MiB of raw frames, and never below ffmpeg's default of 8.
void RecordCommandTest::frame_queue_bounds_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("frames");
    QTest::newRow("small, 30 fps: two seconds") << QSize(320, 240) << 30 << 60;
    QTest::newRow("small, 10 fps: two seconds") << QSize(640, 480) << 10 << 20;
    QTest::newRow("full HD, 30 fps: the byte bound") << QSize(1920, 1080) << 30 << 32;
    QTest::newRow("full HD, 60 fps: the byte bound") << QSize(1920, 1080) << 60 << 32;
    QTest::newRow("4K: never below the default") << QSize(3840, 2160) << 60 << 8;
    QTest::newRow("empty area") << QSize(0, 0) << 30 << 60;
}

void RecordCommandTest::frame_queue_bounds() {
    QFETCH(QSize, size);
    QFETCH(int, fps);
    QFETCH(int, frames);
    RecordCommand command;
    command.area = QRect(QPoint(0, 0), size);
    command.frame_rate = fps;
    QCOMPARE(brimsnap::frame_queue_size(command), frames);
    // The queue is an option of the grabber's input, and a silent recording's second input is
    // left out of the output.
    command.ffmpeg = "ffmpeg";
    command.platform = RecordPlatform::X11;
    command.display = ":99";
    command.output = "/clips/OUT.mp4";
    const QStringList args = brimsnap::record_command(command);
    const qsizetype queue = args.indexOf("-thread_queue_size");
    QVERIFY(queue > 0 && queue < args.indexOf("x11grab"));
    QCOMPARE(args.at(queue + 1), QString::number(frames));
    QCOMPARE(args.count("-i"), 2);
    QCOMPARE(args.at(args.indexOf("-map") + 1), QString("0:v"));
}

void RecordCommandTest::physical_area_data() {
    QTest::addColumn<CaptureRegion>("region");
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<std::optional<QRect>>("expected");

    const QRect hd(0, 0, 1920, 1080);
    QTest::newRow("initial, scale 1") << CaptureRegion{} << QPoint() << 1.0 << hd
                                      << std::optional<QRect>(QRect(160, 120, 960, 540));
    QTest::newRow("scale 1.5") << CaptureRegion{} << QPoint() << 1.5 << QRect(0, 0, 2880, 1620)
                               << std::optional<QRect>(QRect(240, 180, 1440, 810));
    QTest::newRow("scale 2") << CaptureRegion{} << QPoint() << 2.0 << QRect(0, 0, 3840, 2160)
                             << std::optional<QRect>(QRect(320, 240, 1920, 1080));
    QTest::newRow("scale 1.25, odd result rounded down")
        << CaptureRegion{101, 0, 101, 101} << QPoint() << 1.25 << QRect(0, 0, 2400, 1350)
        << std::optional<QRect>(QRect(126, 0, 126, 126));
    QTest::newRow("odd size") << CaptureRegion{10, 20, 101, 75} << QPoint() << 1.0 << hd
                              << std::optional<QRect>(QRect(10, 20, 100, 74));
    QTest::newRow("past right edge") << CaptureRegion{1800, 100, 300, 200} << QPoint() << 1.0 << hd
                                     << std::optional<QRect>(QRect(1800, 100, 120, 200));
    QTest::newRow("past bottom edge") << CaptureRegion{100, 1001, 300, 200} << QPoint() << 1.0 << hd
                                      << std::optional<QRect>(QRect(100, 1001, 300, 78));
    QTest::newRow("past both, odd remainder")
        << CaptureRegion{1801, 1001, 300, 300} << QPoint() << 1.0 << hd
        << std::optional<QRect>(QRect(1801, 1001, 118, 78));
    QTest::newRow("past edges at scale 2")
        << CaptureRegion{900, 500, 200, 200} << QPoint() << 2.0 << QRect(0, 0, 1920, 1080)
        << std::optional<QRect>(QRect(1800, 1000, 120, 80));
    QTest::newRow("wholly off screen")
        << CaptureRegion{2000, 1200, 300, 200} << QPoint() << 1.0 << hd << std::optional<QRect>();
    QTest::newRow("one pixel left on screen")
        << CaptureRegion{1919, 0, 64, 64} << QPoint() << 1.0 << hd << std::optional<QRect>();
    QTest::newRow("second screen at scale 2")
        << CaptureRegion{2000, 100, 100, 100} << QPoint(1920, 0) << 2.0 << QRect(0, 0, 5760, 2160)
        << std::optional<QRect>(QRect(2080, 200, 200, 200));
}

void RecordCommandTest::physical_area() {
    QFETCH(CaptureRegion, region);
    QFETCH(QPoint, origin);
    QFETCH(double, ratio);
    QFETCH(QRect, desktop);
    QFETCH(std::optional<QRect>, expected);
    const std::optional<QRect> area =
        brimsnap::physical_capture_area(region, origin, ratio, desktop);
    QCOMPARE(area.has_value(), expected.has_value());
    if (area) {
        QCOMPARE(*area, *expected);
        QCOMPARE(area->width() % 2, 0);
        QCOMPARE(area->height() % 2, 0);
    }
}

void RecordCommandTest::combinations_data() {
    QTest::addColumn<RecordPlatform>("platform");
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("ddagrab");  // the ffmpeg has it
    QTest::addColumn<VideoEncoder>("encoder");
    QTest::addColumn<bool>("pointer");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QString>("expected");

    const QList<VideoEncoder> windows_encoders{VideoEncoder::X264, VideoEncoder::Nvenc,
                                               VideoEncoder::Qsv, VideoEncoder::Amf,
                                               VideoEncoder::MediaFoundation};
    for (int index = 0; index < layouts().size(); ++index) {
        const Layout& layout = layouts().at(index);
        const QRect& area = layout.area;
        const QString size = QString("%1x%2").arg(area.width()).arg(area.height());
        for (bool ddagrab : {true, false}) {
            for (VideoEncoder encoder : windows_encoders) {
                for (bool pointer : {true, false}) {
                    for (bool audio : {true, false}) {
                        const bool duplicated = ddagrab && layout.on_one.has_value();
                        const bool gpu_frames = duplicated && encoder == VideoEncoder::Nvenc;
                        QString expected = "ffmpeg.exe -y -stats_period 0.1";
                        if (audio) {
                            expected += " -f dshow -audio_buffer_size 20 -i audio=Mic";
                        }
                        expected += queue_text(area);
                        if (duplicated) {
                            expected += QString(
                                            " -f lavfi -i ddagrab=output_idx=%1:draw_mouse=%2:"
                                            "framerate=30:offset_x=%3:offset_y=%4:"
                                            "video_size=%5")
                                            .arg(layout.on_one->output_index)
                                            .arg(pointer ? 1 : 0)
                                            .arg(layout.on_one->offset.x())
                                            .arg(layout.on_one->offset.y())
                                            .arg(size);
                            if (!gpu_frames) {
                                expected += " -vf hwdownload,format=bgra";
                            }
                        } else {
                            expected += grabber_text("gdigrab", pointer) +
                                        QString(
                                            " -offset_x %1 -offset_y %2 -video_size %3 -i "
                                            "desktop")
                                            .arg(area.x())
                                            .arg(area.y())
                                            .arg(size);
                            if (!audio) {
                                expected += SILENT_INPUT;
                            }
                        }
                        expected += " " + codec_text(encoder, gpu_frames);
                        expected += audio ? " -c:a aac -b:a 192k" : " -an";
                        expected += FRAGMENTS + " /clips/OUT.mp4";
                        QTest::addRow("windows %s, %s, %s, pointer %s, audio %s", layout.name,
                                      ddagrab ? "ddagrab" : "gdigrab",
                                      qPrintable(brimsnap::encoder_name(encoder)),
                                      pointer ? "on" : "off", audio ? "on" : "off")
                            << RecordPlatform::Windows << index << ddagrab << encoder << pointer
                            << audio << expected;
                    }
                }
            }
        }
    }
    // Linux: x11grab, with x264 or VAAPI.
    for (int index : {0, 4}) {
        const Layout& layout = layouts().at(index);
        const QRect& area = layout.area;
        for (VideoEncoder encoder : {VideoEncoder::X264, VideoEncoder::Vaapi}) {
            for (bool pointer : {true, false}) {
                for (bool audio : {true, false}) {
                    const bool vaapi = encoder == VideoEncoder::Vaapi;
                    QString expected = "ffmpeg.exe -y -stats_period 0.1";
                    if (vaapi) {
                        expected += " -vaapi_device /dev/dri/renderD128";
                    }
                    if (audio) {
                        expected += " -f pulse -fragment_size 3840 -i Mic";
                    }
                    expected += queue_text(area);
                    expected += grabber_text("x11grab", pointer) +
                                QString(" -video_size %1x%2 -i :99+%3,%4")
                                    .arg(area.width())
                                    .arg(area.height())
                                    .arg(area.x())
                                    .arg(area.y());
                    if (!audio) {
                        expected += SILENT_INPUT;
                    }
                    if (vaapi) {
                        expected += " -vf format=nv12,hwupload";
                    }
                    expected += " " + codec_text(encoder, false);
                    expected += audio ? " -c:a aac -b:a 192k" : " -an";
                    expected += FRAGMENTS + " /clips/OUT.mp4";
                    QTest::addRow("x11 %s, %s, pointer %s, audio %s", layout.name,
                                  qPrintable(brimsnap::encoder_name(encoder)),
                                  pointer ? "on" : "off", audio ? "on" : "off")
                        << RecordPlatform::X11 << index << false << encoder << pointer << audio
                        << expected;
                }
            }
        }
    }
}

void RecordCommandTest::combinations() {
    QFETCH(RecordPlatform, platform);
    QFETCH(int, layout);
    QFETCH(bool, ddagrab);
    QFETCH(VideoEncoder, encoder);
    QFETCH(bool, pointer);
    QFETCH(bool, audio);
    QFETCH(QString, expected);
    const Layout& on = layouts().at(layout);
    // From Qt's screens to the grabbers' pixels, as the recorder maps them.
    QList<QRect> monitors;
    QRect desktop;
    for (const Monitor& monitor : on.monitors) {
        monitors << brimsnap::physical_screen_rect(monitor.logical, monitor.ratio);
        desktop |= monitors.last();
    }
    const Monitor& under = on.monitors.at(on.under);
    const std::optional<QRect> area =
        brimsnap::physical_capture_area(on.region, under.logical.topLeft(), under.ratio, desktop);
    QVERIFY(area);
    QCOMPARE(*area, on.area);
    QCOMPARE(brimsnap::duplication_area(*area, monitors), on.on_one);

    RecordCommand command;
    command.ffmpeg = "ffmpeg.exe";
    command.platform = platform;
    command.display = ":99";
    command.area = *area;
    command.audio = audio;
    command.audio_device = "Mic";
    command.show_pointer = pointer;
    command.encoder = encoder;
    command.fragmented = true;
    command.output = "/clips/OUT.mp4";
    if (ddagrab) {
        command.duplication = brimsnap::duplication_area(*area, monitors);
    }
    const QStringList args = brimsnap::record_command(command);
    QCOMPARE(args.join(' '), expected);
    // The parts form holds whatever the path: no B-frames, one time scale, fragments.
    QCOMPARE(args.at(args.indexOf("-bf") + 1), QString("0"));
    QCOMPARE(args.at(args.indexOf("-video_track_timescale") + 1), QString("90000"));
    QCOMPARE(brimsnap::grab_format(command),
             command.duplication ? QString("lavfi") : brimsnap::grab_format(platform));
}

void RecordCommandTest::start_fallbacks_data() {
    QTest::addColumn<bool>("ddagrab");
    QTest::addColumn<VideoEncoder>("encoder");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("encoded");
    QTest::addColumn<int>("fallback");  // 0 none, 1 to gdigrab, 2 to x264
    QTest::addColumn<QString>("status");

    const QString gdi = "Desktop Duplication could not start; recording through GDI instead";
    const QString x264 = "The hardware encoder %1 could not start; recording with x264 instead";
    const QString dda_failed =
        "[Parsed_ddagrab_0 @ 000001c2] DuplicateOutput failed: 887a0004\n"
        "[lavfi @ 000001c1] Error initializing filter 'ddagrab' with args 'output_idx=0'\n"
        "ddagrab=output_idx=0: Function not implemented\n";
    const QString nvenc_failed =
        "Input #0, lavfi, from 'ddagrab=output_idx=0:draw_mouse=1':\n"
        "  Stream #0:0: Video: d3d11, bgra, 640x360, 30 fps\n"
        "[h264_nvenc @ 000002a0] Cannot load nvcuda.dll\n"
        "Error while opening encoder for output stream #0:0 - maybe incorrect parameters\n";
    QTest::newRow("ddagrab fails: gdigrab, the same encoder")
        << true << VideoEncoder::Nvenc << dda_failed << false << 1 << gdi;
    QTest::newRow("ffmpeg without the filter")
        << true << VideoEncoder::X264 << "[AVFilterGraph @ 0x1] No such filter: 'ddagrab'\n"
        << false << 1 << gdi;
    QTest::newRow("nvenc fails after ddagrab opened: x264, still ddagrab")
        << true << VideoEncoder::Nvenc << nvenc_failed << false << 2 << x264.arg("h264_nvenc");
    QTest::newRow("qsv fails on gdigrab")
        << false << VideoEncoder::Qsv
        << "[h264_qsv @ 0x5] Error initializing an internal MFX session: unsupported (-3)\n"
           "Error initializing output stream 0:0 --\n"
        << false << 2 << x264.arg("h264_qsv");
    QTest::newRow("no VAAPI device")
        << false << VideoEncoder::Vaapi
        << "[AVHWDeviceContext @ 0x55] No VA display found for device /dev/dri/renderD128.\n"
           "Device creation failed: -22.\nFailed to set value '/dev/dri/renderD128' for option "
           "'vaapi_device': Invalid argument\n"
        << false << 2 << x264.arg("h264_vaapi");
    QTest::newRow("an encoder failing once frames flow is left alone")
        << false << VideoEncoder::Nvenc << "[h264_nvenc @ 0x1] EncodePicture failed!\n"
        << true << 0 << "";
    QTest::newRow("x264 has nothing to fall back to")
        << true << VideoEncoder::X264 << "Error while opening encoder for output stream #0:0\n"
        << false << 0 << "";
    QTest::newRow("a missing audio input is no path's fault")
        << true << VideoEncoder::Amf
        << "[dshow @ 0x1] Could not find audio only device with name "
           "[Mic] among source devices of type audio.\naudio=Mic: I/O error\n"
        << false << 0 << "";
    QTest::newRow("gdigrab's own failure is not retried")
        << false << VideoEncoder::X264 << "[gdigrab @ 0x1] Capture area out of screen\n"
        << false << 0 << "";
}

void RecordCommandTest::start_fallbacks() {
    QFETCH(bool, ddagrab);
    QFETCH(VideoEncoder, encoder);
    QFETCH(QString, output);
    QFETCH(bool, encoded);
    QFETCH(int, fallback);
    QFETCH(QString, status);
    RecordCommand failed;
    failed.ffmpeg = "ffmpeg.exe";
    failed.area = QRect(0, 0, 640, 360);
    failed.encoder = encoder;
    failed.audio = true;
    failed.audio_device = "Mic";
    if (ddagrab) {
        failed.duplication = DuplicationArea{0, {0, 0}};
    }
    const auto next = brimsnap::start_fallback(failed, output, encoded);
    QCOMPARE(next.has_value(), fallback != 0);
    if (!next) {
        return;
    }
    QCOMPARE(next->status, status);
    QCOMPARE(next->command.duplication.has_value(), ddagrab && fallback == 2);
    QCOMPARE(next->command.encoder, fallback == 2 ? VideoEncoder::X264 : encoder);
    // Everything else stays as it was.
    QCOMPARE(next->command.audio_device, failed.audio_device);
    QCOMPARE(next->command.area, failed.area);
    // And the next failure of what is left falls back no further than x264 on gdigrab.
    const auto after = brimsnap::start_fallback(next->command, output, false);
    if (after) {
        QVERIFY(!after->command.duplication);
        QCOMPARE(after->command.encoder, VideoEncoder::X264);
    }
}

QTEST_APPLESS_MAIN(RecordCommandTest)
#include "test_record_command.moc"
