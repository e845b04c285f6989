#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "recording/clip_parts.h"
#include "recording/ffmpeg_recorder.h"
#include "support/recording_support.h"

using brimsnap::FfmpegRecorder;
using brimsnap::RecordingResult;
using brimsnap::RecordingState;
using brimsnap::VideoEncoder;
using brimsnap::testing::fixture;

Q_DECLARE_METATYPE(VideoEncoder)

namespace {

QStringList runs(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QString encoder_of(const QString& run) {
    return run.section("-c:v ", 1).section(' ', 0, 0);
}

}  // namespace

// A part that fails to start on the hardware encoder starts again, once, on x264; a part that
// fails for another reason is not started again.
class EncoderFallbackTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void failed_start_data();
    void failed_start();

  private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void EncoderFallbackTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir(dir_->path()).mkpath("clips"));
    qputenv("FAKE_RUNS_LOG", dir_->filePath("runs.log").toLocal8Bit());
}

void EncoderFallbackTest::cleanup() {
    dir_.reset();
    qunsetenv("FAKE_RECORD_MODE");
}

void EncoderFallbackTest::failed_start_data() {
    QTest::addColumn<VideoEncoder>("encoder");
    QTest::addColumn<QString>("failing");       // the encoders the fake ffmpeg fails with
    QTest::addColumn<QString>("mode");          // what the fake does otherwise
    QTest::addColumn<QStringList>("encoders");  // of each run, in order, the pause included
    QTest::addColumn<QString>("warning");
    QTest::addColumn<RecordingResult::Outcome>("outcome");
    using O = RecordingResult::Outcome;
    const QString fell_back =
        "The hardware encoder %1 could not start; recording with x264 instead";
    QTest::newRow("vaapi fails: x264 for the rest of the recording")
        << VideoEncoder::Vaapi << "h264_vaapi"
        << "ok" << QStringList{"h264_vaapi", "libx264", "libx264"} << fell_back.arg("h264_vaapi")
        << O::Saved;
    QTest::newRow("nvenc fails mid-start")
        << VideoEncoder::Nvenc << "h264_nvenc"
        << "ok" << QStringList{"h264_nvenc", "libx264", "libx264"} << fell_back.arg("h264_nvenc")
        << O::Saved;
    QTest::newRow("a working hardware encoder stays")
        << VideoEncoder::Vaapi << ""
        << "ok" << QStringList{"h264_vaapi", "h264_vaapi"} << "" << O::Saved;
    QTest::newRow("another failure is not retried")
        << VideoEncoder::Vaapi << ""
        << "fail" << QStringList{"h264_vaapi"} << "" << O::Failed;
}

void EncoderFallbackTest::failed_start() {
    QFETCH(VideoEncoder, encoder);
    QFETCH(QString, failing);
    QFETCH(QString, mode);
    QFETCH(QStringList, encoders);
    QFETCH(QString, warning);
    QFETCH(RecordingResult::Outcome, outcome);
    qputenv("FAKE_FAILING_ENCODERS", failing.toLocal8Bit());
    qputenv("FAKE_RECORD_MODE", mode.toLocal8Bit());
    FfmpegRecorder recorder;
    QSignalSpy warnings(&recorder, &brimsnap::Recorder::warning);
    QSignalSpy finished(&recorder, &brimsnap::Recorder::finished);
    brimsnap::RecordRequest request;
    request.ffmpeg = fixture("fake_ffmpeg_encoder_fails.sh");
    request.folder = dir_->filePath("clips");
    request.prefix = "brimsnap-clip";
    request.region = {100, 60, 320, 240};
    request.encoder = encoder;
    QVERIFY(recorder.start(request));
    const QString parts = brimsnap::parts_folder(recorder.output_path());
    const QString log = dir_->filePath("runs.log");
    if (outcome == RecordingResult::Outcome::Saved) {
        // Recording on, the first part in its second run when it fell back.
        QTRY_COMPARE(runs(log).size(), encoders.size() - 1);
        QTRY_COMPARE(recorder.state(), RecordingState::Recording);
        QVERIFY(recorder.pause());
        QVERIFY(recorder.resume());
        QTRY_COMPARE(runs(log).size(), encoders.size());
        QVERIFY(recorder.stop());
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    const QStringList logged = runs(log);
    QStringList used;
    for (const QString& run : logged) {
        used << encoder_of(run);
    }
    QCOMPARE(used, encoders);
    // The run again writes the same part: the journal knows two parts, one per stretch.
    if (encoders.size() == 3) {
        QVERIFY(logged.at(0).endsWith("part-001.mp4"));
        QVERIFY(logged.at(1).endsWith("part-001.mp4"));
        QVERIFY(logged.at(2).endsWith("part-002.mp4"));
    }
    QCOMPARE(warnings.size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QCOMPARE(warnings.first().first().toString(), warning);
    }
    const RecordingResult result = finished.first().first().value<RecordingResult>();
    QCOMPARE(result.outcome, outcome);
    // A status line, not a box at the end.
    QVERIFY(result.warning.isEmpty());
    if (outcome == RecordingResult::Outcome::Saved) {
        QVERIFY(QFileInfo(result.file).size() > 0);
        QVERIFY(!QFileInfo::exists(parts));
    }
}

QTEST_MAIN(EncoderFallbackTest)
#include "test_encoder_fallback.moc"
