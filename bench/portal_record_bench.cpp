// Runs inside tests/wayland/session.sh (see bench/portal_record): records through the portal
// over a picture that changes every frame (a child process paints it, so its drawing is not
// counted as Brimsnap's), and prints per round the frames delivered, written and in the clip,
// Brimsnap's own CPU per recorded second, and the time from start to the first frame; then
// the same start time for x11grab on XWayland.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "recording/ffmpeg_recorder.h"
#include "recording/portal_recorder.h"

using namespace brimsnap;

namespace {

constexpr int FRAME_RATE = 30;
const CaptureRegion REGION{320, 180, 1280, 720};

class Changing : public QWidget {
  public:
    Changing() {
        auto* tick = new QTimer(this);
        connect(tick, &QTimer::timeout, this, [this] {
            ++frame_;
            update();
        });
        tick->start(1000 / 60);
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromHsv((frame_ * 7) % 360, 200, 220));
    }

  private:
    int frame_ = 0;
};

double cpu_s() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 clip_frames(const QString& clip) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames", "-of", "json", clip});
    probe.waitForFinished(60000);
    return QJsonDocument::fromJson(probe.readAllStandardOutput())
        .object()
        .value("streams")
        .toArray()
        .at(0)
        .toObject()
        .value("nb_read_frames")
        .toString()
        .toLongLong();
}

struct Round {
    double first_frame_ms = -1.0;
    double cpu_per_s = 0.0;
    qint64 clip = 0;
    RecordingResult result;
};

// Starts, waits for the first frame (the clock runs from it), records seconds, stops.
Round record(Recorder& recorder, const RecordRequest& request, double seconds) {
    Round round;
    QSignalSpy finished(&recorder, &Recorder::finished);
    QElapsedTimer since_start;
    since_start.start();
    if (!recorder.start(request)) {
        return round;
    }
    // Waits on the event loop, not in a busy loop, so that the CPU counted is the recorder's.
    while (recorder.recorded_ms() <= 0 && since_start.elapsed() < 30000) {
        QTest::qWait(2);
    }
    round.first_frame_ms =
        static_cast<double>(since_start.elapsed()) - static_cast<double>(recorder.recorded_ms());
    const double cpu_before = cpu_s();
    const qint64 recorded_before = recorder.recorded_ms();
    while (recorder.recorded_ms() < static_cast<qint64>(seconds * 1000)) {
        QTest::qWait(20);
    }
    round.cpu_per_s = (cpu_s() - cpu_before) /
                      (static_cast<double>(recorder.recorded_ms() - recorded_before) / 1000.0);
    recorder.stop();
    finished.wait(60000);
    if (!finished.isEmpty()) {
        round.result = finished.at(0).at(0).value<RecordingResult>();
        round.clip = clip_frames(round.result.file);
    }
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--picture") == 0) {
        Changing picture;
        picture.setWindowFlag(Qt::FramelessWindowHint);
        picture.setGeometry(0, 0, 1920, 1080);
        picture.show();
        return QApplication::exec();
    }
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
    const double seconds = argc > 2 ? QByteArray(argv[2]).toDouble() : 5.0;
    QProcess picture;
    picture.setProcessChannelMode(QProcess::ForwardedChannels);
    picture.start(QCoreApplication::applicationFilePath(), {"--picture"});
    picture.waitForStarted();
    QTemporaryDir folder;
    RecordRequest request;
    request.ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    request.folder = folder.path();
    request.prefix = "bench";
    request.frame_rate = FRAME_RATE;
    request.region = REGION;
    // Let the picture come up first.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500) {
        QTest::qWait(20);
    }

    QString token;
    std::printf(
        "round  first-frame-ms  delivered  written  dropped  clip  clip/written  "
        "clip/expected  cpu-%%-of-core\n");
    for (int index = 0; index <= rounds; ++index) {
        PortalRecorder recorder;
        recorder.set_restore_token(token);
        const Round round = record(recorder, request, seconds);
        token = recorder.restore_token();
        const FrameStreamCounts counts = recorder.frame_counts();
        const double expected = static_cast<double>(round.result.recorded_ms) / 1000.0 * FRAME_RATE;
        std::printf("%-5s  %14.0f  %9lld  %7lld  %7lld  %4lld  %12.3f  %13.3f  %13.2f\n",
                    index == 0 ? "first" : qPrintable(QString::number(index)), round.first_frame_ms,
                    static_cast<long long>(counts.delivered),
                    static_cast<long long>(counts.written), static_cast<long long>(counts.dropped),
                    static_cast<long long>(round.clip),
                    counts.written > 0
                        ? static_cast<double>(round.clip) / static_cast<double>(counts.written)
                        : 0.0,
                    expected > 0 ? static_cast<double>(round.clip) / expected : 0.0,
                    round.cpu_per_s * 100.0);
        std::fflush(stdout);
    }
    std::printf("x11grab (XWayland) start to first frame, ms:");
    for (int index = 0; index < rounds; ++index) {
        FfmpegRecorder recorder;
        const Round round = record(recorder, request, 1.0);
        std::printf(" %.0f", round.first_frame_ms);
    }
    std::printf("\n");
    picture.kill();
    picture.waitForFinished();
    return 0;
}
