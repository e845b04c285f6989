#include <QTest>

#include "recording/record_command.h"

using brimsnap::CaptureRegion;
using brimsnap::RecordCommand;
using brimsnap::RecordPlatform;

Q_DECLARE_METATYPE(RecordPlatform)
Q_DECLARE_METATYPE(std::optional<QRect>)

class RecordCommandTest : public QObject {
    Q_OBJECT

  private slots:
    void command_line_data();
    void command_line();
    void pointer_option_data();
    void pointer_option();
    void frame_rate_bounds_data();
    void frame_rate_bounds();
    void physical_area_data();
    void physical_area();
};

void RecordCommandTest::command_line_data() {
    QTest::addColumn<RecordPlatform>("platform");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("device");  // "" = no audio
    QTest::addColumn<bool>("fragmented");
    QTest::addColumn<QString>("expected");

    const QString codec = "-c:v libx264 -pix_fmt yuv420p -preset veryfast -crf 20";
    QTest::newRow("windows initial")
        << RecordPlatform::Windows << 30 << "" << false
        << "ffmpeg.exe -y -f gdigrab -framerate 30 -offset_x 160 -offset_y 120 -video_size 960x540 "
           "-i desktop -c:v libx264 -pix_fmt yuv420p -preset veryfast -crf 20 -an /clips/OUT.mp4";
    QTest::newRow("x11 initial")
        << RecordPlatform::X11 << 30 << "" << false
        << "ffmpeg.exe -y -f x11grab -framerate 30 -video_size 960x540 -i :99+160,120 " + codec +
               " -an /clips/OUT.mp4";
    QTest::newRow("windows audio")
        << RecordPlatform::Windows << 30 << "Microphone (USB Audio)" << false
        << "ffmpeg.exe -y -f dshow -audio_buffer_size 20 -i audio=Microphone (USB Audio) -f "
           "gdigrab "
           "-framerate 30 -offset_x 160 -offset_y 120 -video_size 960x540 -i desktop " +
               codec + " -c:a aac -b:a 192k /clips/OUT.mp4";
    QTest::newRow("x11 audio") << RecordPlatform::X11 << 24 << "null.monitor" << false
                               << "ffmpeg.exe -y -f pulse -fragment_size 3840 -i null.monitor -f "
                                  "x11grab -framerate 24 -video_size 960x540 -i :99+160,120 " +
                                      codec + " -c:a aac -b:a 192k /clips/OUT.mp4";
    const QString fragments =
        " -bf 0 -flush_packets 1 -movflags +frag_keyframe+empty_moov+default_base_moof "
        "-frag_duration 1000000 "
        "-video_track_timescale 90000 -f mp4";
    QTest::newRow("x11 fragmented")
        << RecordPlatform::X11 << 30 << "" << true
        << "ffmpeg.exe -y -f x11grab -framerate 30 -video_size 960x540 -i :99+160,120 " + codec +
               " -an" + fragments + " /clips/OUT.mp4";
    QTest::newRow("windows audio fragmented")
        << RecordPlatform::Windows << 60 << "Mic" << true
        << "ffmpeg.exe -y -f dshow -audio_buffer_size 20 -i audio=Mic -f gdigrab -framerate 60 "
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
        " -c:v libx264 -pix_fmt yuv420p -preset veryfast -crf 20 -an /clips/OUT.mp4";
    QTest::newRow("windows, pointer shown")
        << RecordPlatform::Windows << true
        << "ffmpeg.exe -y -f gdigrab -framerate 30 -offset_x 160 -offset_y 120 -video_size 960x540 "
           "-i desktop" +
               tail;
    QTest::newRow("windows, pointer hidden")
        << RecordPlatform::Windows << false
        << "ffmpeg.exe -y -f gdigrab -framerate 30 -draw_mouse 0 -offset_x 160 -offset_y 120 "
           "-video_size 960x540 -i desktop" +
               tail;
    QTest::newRow("x11, pointer shown")
        << RecordPlatform::X11 << true
        << "ffmpeg.exe -y -f x11grab -framerate 30 -video_size 960x540 -i :99+160,120" + tail;
    QTest::newRow("x11, pointer hidden")
        << RecordPlatform::X11 << false
        << "ffmpeg.exe -y -f x11grab -framerate 30 -draw_mouse 0 -video_size 960x540 -i "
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

QTEST_APPLESS_MAIN(RecordCommandTest)
#include "test_record_command.moc"
