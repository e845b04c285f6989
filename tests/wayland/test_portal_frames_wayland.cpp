#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "platform/pipewire_frames.h"
#include "platform/screencast_portal.h"
#include "recording/portal_region.h"
#include "wayland/clip_pixels.h"

using namespace brimsnap;
using brimsnap::testing::frame_at;
using brimsnap::testing::near;

namespace {

const QColor LEFT_COLOUR(220, 40, 40);
const QColor RIGHT_COLOUR(40, 60, 220);
constexpr int FRAME_RATE = 30;
constexpr int RECORD_MS = 3000;

// A known picture over the whole output: red on the left half, blue on the right.
class Picture : public QWidget {
  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), LEFT_COLOUR);
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), RIGHT_COLOUR);
    }
};

}  // namespace

// Runs inside tests/wayland/session.sh: the real portal, PipeWire and ffmpeg, over a window
// with known colours on the headless sway (through XWayland, as the program's own windows).
class TestPortalFramesWayland : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qRegisterMetaType<ScreencastStart>(); }

    void region_of_the_stream_is_encoded_at_the_rate() {
        Picture picture;
        picture.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&picture));

        const auto portal = make_screencast_portal();
        QSignalSpy started(portal.get(), &ScreencastPortal::finished);
        portal->start({.show_pointer = false, .restore_token = {}});
        QVERIFY(started.wait(20000));
        const auto session = started.at(0).at(0).value<ScreencastStart>();
        QVERIFY2(session.ok, qPrintable(session.error));

        // Across the middle of the output: the left half of the clip red, the right half blue.
        const CaptureRegion region{640, 300, 640, 360};
        const PortalMonitor monitor = portal_monitor({session.stream_area}, region);
        QCOMPARE(monitor.index, 0);
        const QRect crop = portal_buffer_crop(session.stream_area, QSize(1920, 1080), region);
        QCOMPARE(crop, QRect(640, 300, 640, 360));

        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
        std::array<int, 2> input{-1, -1};
        QCOMPARE(pipe2(input.data(), O_CLOEXEC), 0);
        QProcess ffmpeg;
        const int read_end = input[0];
        ffmpeg.setChildProcessModifier([read_end] { dup2(read_end, STDIN_FILENO); });
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"),
                      QStringLiteral("error"),
                      QStringLiteral("-f"),
                      QStringLiteral("rawvideo"),
                      QStringLiteral("-pix_fmt"),
                      QStringLiteral("bgr0"),
                      QStringLiteral("-video_size"),
                      QStringLiteral("%1x%2").arg(crop.width()).arg(crop.height()),
                      QStringLiteral("-framerate"),
                      QString::number(FRAME_RATE),
                      QStringLiteral("-i"),
                      QStringLiteral("pipe:0"),
                      QStringLiteral("-c:v"),
                      QStringLiteral("libx264"),
                      QStringLiteral("-preset"),
                      QStringLiteral("ultrafast"),
                      QStringLiteral("-pix_fmt"),
                      QStringLiteral("yuv420p"),
                      QStringLiteral("-y"),
                      clip});
        QVERIFY(ffmpeg.waitForStarted(10000));
        ::close(input[0]);

        const auto source = make_frame_source();
        QSignalSpy first(source.get(), &FrameSource::first_frame);
        QSignalSpy ended(source.get(), &FrameSource::stream_ended);
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(source->start({.pipewire_fd = session.pipewire_fd,
                                .node_id = session.node_id,
                                .crop = crop,
                                .frame_rate = FRAME_RATE,
                                .output_fd = input[1]}),
                 qPrintable(source->error()));
        QVERIFY(first.wait(10000));
        const qint64 first_seen_ms = clock.elapsed();
        // The screen is still from here on: every frame after the first is a repeat.
        QTest::qWait(RECORD_MS);
        const qint64 stop_ms = clock.elapsed();
        source->stop();
        const FrameStreamCounts counts = source->counts();
        portal->close();

        QSignalSpy done(&ffmpeg, &QProcess::finished);
        QVERIFY(ffmpeg.state() == QProcess::NotRunning || done.wait(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        QVERIFY2(ended.isEmpty(), qPrintable(ended.value(0).value(0).toString()));

        // One frame per period from the first picture (at most the whole run, at least the
        // time since the first picture was seen), written or dropped.
        qInfo("stream buffers %lld, frames written %lld, dropped %lld, first picture after %lld ms",
              counts.delivered, counts.written, counts.dropped, first_seen_ms);
        const qint64 paced = counts.written + counts.dropped;
        QVERIFY2(paced >= (stop_ms - first_seen_ms) * FRAME_RATE / 1000 - 1 &&
                     paced <= stop_ms * FRAME_RATE / 1000 + 2,
                 qPrintable(QStringLiteral("%1 frames in %2 ms").arg(paced).arg(stop_ms)));
        QVERIFY(counts.delivered >= 1);
        QVERIFY(counts.written > 0);

        const QByteArray probe = testing::run_tool(
            QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
             QStringLiteral("-select_streams"), QStringLiteral("v:0"),
             QStringLiteral("-show_entries"), QStringLiteral("stream=width,height,nb_read_frames"),
             QStringLiteral("-of"), QStringLiteral("csv=p=0"), clip});
        const QList<QByteArray> fields = probe.trimmed().split(',');
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(0).toInt(), crop.width());
        QCOMPARE(fields.at(1).toInt(), crop.height());
        QCOMPARE(fields.at(2).toLongLong(), counts.written);

        const double middle = static_cast<double>(counts.written) / FRAME_RATE / 2;
        const QImage frame = frame_at(clip, middle, crop.size());
        QVERIFY(!frame.isNull());
        for (const QPoint& spot : {QPoint(40, 40), QPoint(160, 180), QPoint(280, 320)}) {
            QVERIFY2(near(frame.pixelColor(spot), LEFT_COLOUR),
                     qPrintable(frame.pixelColor(spot).name()));
        }
        for (const QPoint& spot : {QPoint(360, 40), QPoint(480, 180), QPoint(600, 320)}) {
            QVERIFY2(near(frame.pixelColor(spot), RIGHT_COLOUR),
                     qPrintable(frame.pixelColor(spot).name()));
        }
    }
};

QTEST_MAIN(TestPortalFramesWayland)
#include "test_portal_frames_wayland.moc"
