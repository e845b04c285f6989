#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "recording/overlay_geometry.h"
#include "recording/portal_recorder.h"
#include "ui/mini_toolbar.h"
#include "wayland/clip_pixels.h"

using namespace brimsnap;
using brimsnap::testing::frame_at;
using brimsnap::testing::near;
using brimsnap::testing::run_tool;

namespace {

constexpr int FRAME_RATE = 30;
// The capture region straddles the picture's middle: its left half shows one colour, its right
// half the other.
const CaptureRegion REGION{640, 300, 640, 360};

// Two colours side by side over the whole output, changed while the recording is paused. A
// small mark in a corner, away from the region, blinks: the compositor sends frames only when
// something changes, and a desktop always has something (a clock, a cursor).
class Picture : public QWidget {
  public:
    Picture() {
        auto* blink = new QTimer(this);
        connect(blink, &QTimer::timeout, this, [this] {
            mark_on_ = !mark_on_;
            update(QRect(0, 0, MARK, MARK));
        });
        blink->start(100);
    }

    void set_colours(const QColor& left, const QColor& right) {
        left_ = left;
        right_ = right;
        update();
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), left_);
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), right_);
        painter.fillRect(QRect(0, 0, MARK, MARK), mark_on_ ? Qt::white : Qt::black);
    }

  private:
    static constexpr int MARK = 8;
    bool mark_on_ = false;
    QColor left_;
    QColor right_;
};

const QColor RED(220, 40, 40);
const QColor BLUE(40, 60, 220);
const QColor GREEN(40, 200, 60);
const QColor YELLOW(230, 210, 40);

struct ClipFacts {
    double duration_s = 0.0;
    qint64 frames = 0;
    QSize size;
};

ClipFacts probe(const QString& clip) {
    const QJsonObject stream =
        QJsonDocument::fromJson(
            run_tool("ffprobe",
                     {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height,nb_read_frames:format=duration", "-of", "json", clip}))
            .object();
    const QJsonObject video = stream.value("streams").toArray().at(0).toObject();
    return {stream.value("format").toObject().value("duration").toString().toDouble(),
            video.value("nb_read_frames").toString().toLongLong(),
            QSize(video.value("width").toInt(), video.value("height").toInt())};
}

// Whether the clip's frame at seconds shows left and right in its halves.
QString colours_wrong(const QString& clip, double seconds, const QSize& size, const QColor& left,
                      const QColor& right) {
    const QImage frame = frame_at(clip, seconds, size);
    if (frame.isNull()) {
        return QStringLiteral("no frame at %1 s").arg(seconds);
    }
    const QColor seen_left = frame.pixelColor(size.width() / 4, size.height() / 2);
    const QColor seen_right = frame.pixelColor(size.width() * 3 / 4, size.height() / 2);
    if (near(seen_left, left) && near(seen_right, right)) {
        return {};
    }
    return QStringLiteral("at %1 s: %2 and %3")
        .arg(seconds)
        .arg(seen_left.name(), seen_right.name());
}

// Where the X server has the window: on a compositor that places its windows itself, not
// necessarily where the program put it.
QRect x_geometry(const QWidget& window) {
    QProcess tool;
    tool.start("xdotool", {"getwindowgeometry", "--shell", QString::number(window.winId())});
    if (!tool.waitForFinished(10000)) {
        return {};
    }
    QHash<QString, int> values;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
        const QStringList pair = line.split('=');
        if (pair.size() == 2) {
            values.insert(pair.at(0), pair.at(1).toInt());
        }
    }
    return {values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT")};
}

QByteArray backend_log() {
    QFile file(qEnvironmentVariable("BRIMSNAP_PORTAL_BACKEND_LOG"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Runs inside tests/wayland/session.sh: the real portal, PipeWire and ffmpeg, over a window with
// known colours on the headless sway (through XWayland, as the program's own windows).
class TestPortalRecorderWayland : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        qRegisterMetaType<RecordingResult>();
        qRegisterMetaType<RecordingState>();
        ffmpeg_ = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY(!ffmpeg_.isEmpty());
        QVERIFY(folder_.isValid());
        picture_.setWindowFlag(Qt::FramelessWindowHint);
        picture_.setGeometry(0, 0, 1920, 1080);
        picture_.set_colours(RED, BLUE);
        picture_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picture_));
    }

    // Record, pause while the picture changes, resume, stop: the clip is the region's pixels,
    // lasts the recorded time (the pause left out) and shows the new picture at once after the
    // pause, not the old one held. The desktop's token is kept for the next recording.
    void clip_shows_the_region_and_leaves_the_pause_out() {
        PortalRecorder recorder;
        QSignalSpy finished(&recorder, &Recorder::finished);
        QSignalSpy tokens(&recorder, &PortalRecorder::restore_token_changed);
        QVERIFY(recorder.start(request(true)));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.state(), RecordingState::Recording, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.recorded_ms() >= 2000, 20000);
        QVERIFY(recorder.pause());
        const qint64 paused_at_ms = recorder.recorded_ms();
        picture_.set_colours(GREEN, YELLOW);
        QElapsedTimer paused;
        paused.start();
        QTRY_VERIFY_WITH_TIMEOUT(paused.elapsed() >= 1500, 5000);
        QVERIFY(recorder.resume());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.recorded_ms() >= paused_at_ms + 1500, 20000);
        QVERIFY(recorder.stop());
        QVERIFY(finished.wait(30000));
        const auto result = finished.at(0).at(0).value<RecordingResult>();
        QVERIFY2(result.outcome == RecordingResult::Outcome::Saved, qPrintable(result.message));
        picture_.set_colours(RED, BLUE);
        QCOMPARE(tokens.count(), 1);
        token_ = recorder.restore_token();

        const ClipFacts facts = probe(result.file);
        QCOMPARE(facts.size, QSize(REGION.width, REGION.height));
        const double recorded_s = static_cast<double>(result.recorded_ms) / 1000.0;
        QVERIFY2(
            std::abs(facts.duration_s - recorded_s) < 0.5,
            qPrintable(QString("clip %1 s, recorded %2 s").arg(facts.duration_s).arg(recorded_s)));
        // Frames are repeated while the screen is still, and dropped (counted) only when ffmpeg
        // falls behind, as it may on a busy machine: never more than the rate gives.
        QVERIFY2(static_cast<double>(facts.frames) <= facts.duration_s * FRAME_RATE * 1.1 &&
                     static_cast<double>(facts.frames) >= facts.duration_s * FRAME_RATE * 0.5,
                 qPrintable(QString("%1 frames in %2 s").arg(facts.frames).arg(facts.duration_s)));
        const double pause_s = static_cast<double>(paused_at_ms) / 1000.0;
        // From a second in: the compositor may show the picture a moment after it was mapped.
        for (const double at : {1.0, pause_s - 0.4}) {
            const QString wrong = colours_wrong(result.file, at, facts.size, RED, BLUE);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        for (const double at : {pause_s + 0.3, facts.duration_s - 0.3}) {
            const QString wrong = colours_wrong(result.file, at, facts.size, GREEN, YELLOW);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        QVERIFY(!token_.isEmpty());
    }

    // The mini toolbar sits where the program puts it, beside the region, on a compositor that
    // would centre a floating window of its own accord, over the region.
    void toolbar_stays_where_it_is_put() {
        MiniToolbar bar;
        bar.set_capture_region(REGION);
        bar.set_state(RecordingState::Recording);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect region(REGION.x, REGION.y, REGION.width, REGION.height);
        const QRect put(toolbar_position(screen, bar.size(), region, {}), bar.size());
        QTRY_COMPARE_WITH_TIMEOUT(x_geometry(bar), put, 5000);
        QVERIFY(!put.intersects(region));
        QCOMPARE(bar.frameGeometry(), put);
    }

    // The token from the last recording is given to the desktop, and the pointer setting
    // reaches it as the cursor mode.
    void token_and_pointer_setting_reach_the_portal() {
        QVERIFY(!token_.isEmpty());
        PortalRecorder recorder;
        recorder.set_restore_token(token_);
        QSignalSpy finished(&recorder, &Recorder::finished);
        const qsizetype log_start = backend_log().size();
        QVERIFY(recorder.start(request(false)));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.recorded_ms() >= 1500, 20000);
        QVERIFY(recorder.stop());
        QVERIFY(finished.wait(30000));
        const auto result = finished.at(0).at(0).value<RecordingResult>();
        QVERIFY2(result.outcome == RecordingResult::Outcome::Saved,
                 qPrintable(result.message + result.details.left(1200)));
        const QByteArray log = backend_log().mid(log_start);
        QVERIFY(log.contains("restore data available"));
        QVERIFY(log.contains("option cursor_mode:1"));
        QVERIFY(!recorder.restore_token().isEmpty());
    }

    // The desktop's sharing goes away mid-recording (its portal ends): what was recorded until
    // then is saved, and the final box says why. Last, as the portal stays gone.
    void sharing_ending_saves_the_clip() {
        const qint64 backend = qEnvironmentVariableIntValue("BRIMSNAP_PORTAL_BACKEND_PID");
        QVERIFY(backend > 0);
        PortalRecorder recorder;
        QSignalSpy finished(&recorder, &Recorder::finished);
        QVERIFY(recorder.start(request(true)));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.recorded_ms() >= 1500, 20000);
        QCOMPARE(::kill(static_cast<pid_t>(backend), SIGTERM), 0);
        QVERIFY(finished.wait(30000));
        const auto result = finished.at(0).at(0).value<RecordingResult>();
        QVERIFY2(result.outcome == RecordingResult::Outcome::Saved,
                 qPrintable(result.message + result.details.right(1500)));
        QVERIFY2(result.warning.startsWith("Screen sharing ended"), qPrintable(result.warning));
        const ClipFacts facts = probe(result.file);
        QVERIFY2(facts.duration_s >= 1.2, qPrintable(QString::number(facts.duration_s)));
        const QString wrong = colours_wrong(result.file, 0.5, facts.size, RED, BLUE);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

  private:
    RecordRequest request(bool show_pointer) const {
        RecordRequest request;
        request.ffmpeg = ffmpeg_;
        request.folder = folder_.path();
        request.prefix = "portal";
        request.frame_rate = FRAME_RATE;
        request.region = REGION;
        request.show_pointer = show_pointer;
        return request;
    }

    QString ffmpeg_;
    QTemporaryDir folder_;
    Picture picture_;
    QString token_;
};

QTEST_MAIN(TestPortalRecorderWayland)
#include "test_portal_recorder_wayland.moc"
