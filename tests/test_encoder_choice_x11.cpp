#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "recording/ffmpeg_recorder.h"
#include "support/app_fixture.h"
#include "support/recording_support.h"

using brimsnap::RecordingResult;
using brimsnap::RecordingState;
using brimsnap::VideoEncoder;
using brimsnap::testing::AppFixture;

namespace {

// What ffprobe reads from a clip's video, frames counted.
struct VideoInfo {
    QString codec;
    int width = 0;
    int height = 0;
    QString frame_rate;
    int frames = 0;
};

VideoInfo probe_video(const QString& file) {
    QProcess ffprobe;
    ffprobe.start(
        QStandardPaths::findExecutable("ffprobe"),
        {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "json", file});
    VideoInfo info;
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) {
        return info;
    }
    const QJsonArray streams =
        QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object()["streams"].toArray();
    if (streams.isEmpty()) {
        return info;
    }
    const QJsonObject stream = streams.first().toObject();
    info.codec = stream["codec_name"].toString();
    info.width = stream["width"].toInt();
    info.height = stream["height"].toInt();
    info.frames = stream["nb_read_frames"].toString().toInt();
    // The rate the frames were written at: the commonest step between them. ffprobe's own
    // guess (r_frame_rate) is taken from the first few frames and reads 30000/1001 or 299/12
    // when one of them came late on a busy machine; the average moves with the last frame's
    // end on a clip this short.
    QProcess packets;
    packets.start(QStandardPaths::findExecutable("ffprobe"),
                  {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts", "-of",
                   "csv=p=0", file});
    QProcess base;
    base.start(QStandardPaths::findExecutable("ffprobe"),
               {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=time_base", "-of",
                "csv=p=0", file});
    if (!packets.waitForFinished(60000) || !base.waitForFinished(60000)) {
        return info;
    }
    QList<qint64> pts;
    for (const QByteArray& line : packets.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            pts << line.trimmed().toLongLong();
        }
    }
    std::sort(pts.begin(), pts.end());
    QMap<qint64, int> steps;
    for (qsizetype i = 1; i < pts.size(); ++i) {
        ++steps[pts[i] - pts[i - 1]];
    }
    const QList<QByteArray> time_base = base.readAllStandardOutput().trimmed().split('/');
    if (steps.isEmpty() || time_base.size() != 2) {
        return info;
    }
    const auto commonest = std::max_element(steps.cbegin(), steps.cend());
    const double step_s =
        static_cast<double>(commonest.key()) * time_base[0].toDouble() / time_base[1].toDouble();
    info.frame_rate = QString("%1/1").arg(std::lround(1.0 / step_s));
    return info;
}

// x264 writes its name and settings into the stream's first bytes.
// x264 signs the first frame; a short test clip is read whole, since room left for the index may
// come before its frames.
bool written_by_x264(const QString& file) {
    QFile clip(file);
    return clip.open(QIODevice::ReadOnly) && clip.readAll().contains("x264 - core");
}

// What is wrong with a clip that should be x264 in MP4 of that size and frame rate, with at
// least a second of frames; "" when nothing is.
QString x264_clip_problem(const QString& file, int width, int height, int fps) {
    const VideoInfo clip = probe_video(file);
    const QString expected_rate = QString("%1/1").arg(fps);
    if (clip.codec != "h264" || clip.width != width || clip.height != height ||
        clip.frame_rate != expected_rate || clip.frames < fps || !written_by_x264(file)) {
        return QString("%1: %2 %3x%4 at %5 fps, %6 frames, x264: %7")
            .arg(file, clip.codec)
            .arg(clip.width)
            .arg(clip.height)
            .arg(clip.frame_rate)
            .arg(clip.frames)
            .arg(written_by_x264(file));
    }
    return {};
}

}  // namespace

// On this machine: the capabilities of the real ffmpeg are learnt at start-up, Automatic finds
// no working hardware encoder and records with x264, and a hardware encoder that fails at the
// start falls back to x264 with the same clip.
class EncoderChoiceX11Test : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void automatic_records_with_x264();
    void failing_hardware_encoder_falls_back();

  private:
    QTemporaryDir dir_;
};

void EncoderChoiceX11Test::initTestCase() {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    QVERIFY2(!ffmpeg.isEmpty(), "the recording tests need ffmpeg");
    QVERIFY(!QStandardPaths::findExecutable("ffprobe").isEmpty());
    qputenv("BRIMSNAP_FFMPEG", ffmpeg.toLocal8Bit());
    QVERIFY(dir_.isValid());
}

void EncoderChoiceX11Test::automatic_records_with_x264() {
    AppFixture f;
    const QList<QComboBox*> combos = f.parts.panel.findChildren<QComboBox*>();
    const auto found = std::find_if(combos.begin(), combos.end(), [](QComboBox* combo) {
        return combo->accessibleName() == "Encoder";
    });
    QVERIFY(found != combos.end());
    const QComboBox* encoder = *found;
    QCOMPARE(encoder->currentText(), QString("Automatic"));
    QCOMPARE(f.parts.capture.encoder().text(), QString("Automatic"));
    // Learnt in the background after the panel showed.
    QTRY_VERIFY_WITH_TIMEOUT(!f.parts.capture.capabilities().ffmpeg.path.isEmpty(), 60000);
    const brimsnap::FfmpegCapabilities& learnt = f.parts.capture.capabilities();
    QVERIFY(learnt.h264_encoders.contains("libx264"));
    QVERIFY(!learnt.ddagrab);
    if (QFile::exists(brimsnap::VAAPI_DEVICE)) {
        QSKIP("this machine has a render node: Automatic may record on it");
    }
    QVERIFY(!learnt.hardware_encoder);

    QSignalSpy finished(&f.parts.recorder, &brimsnap::Recorder::finished);
    QSignalSpy warnings(&f.parts.recorder, &brimsnap::Recorder::warning);
    f.parts.capture.output_dir().set(dir_.filePath("automatic"));
    f.parts.capture.record_fps().set(25);
    f.parts.overlay.set_region({200, 150, 320, 240});
    brimsnap::testing::click(f, "Start Recording");
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= 1500, 20000);
    f.parts.toolbar.stop_button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    const RecordingResult result = finished.first().first().value<RecordingResult>();
    QCOMPARE(result.outcome, RecordingResult::Outcome::Saved);
    QCOMPARE(f.script->count("error"), 0);
    QCOMPARE(f.script->count("info"), 0);
    QCOMPARE(warnings.size(), 0);
    const QString problem = x264_clip_problem(result.file, 320, 240, 25);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void EncoderChoiceX11Test::failing_hardware_encoder_falls_back() {
    if (QFile::exists(brimsnap::VAAPI_DEVICE)) {
        QSKIP("this machine has a render node: VAAPI may start");
    }
    brimsnap::FfmpegRecorder recorder;
    QSignalSpy finished(&recorder, &brimsnap::Recorder::finished);
    QSignalSpy warnings(&recorder, &brimsnap::Recorder::warning);
    brimsnap::RecordRequest request;
    request.ffmpeg = qEnvironmentVariable("BRIMSNAP_FFMPEG");
    QVERIFY(QDir().mkpath(dir_.filePath("fallback")));
    request.folder = dir_.filePath("fallback");
    request.prefix = "brimsnap-clip";
    request.frame_rate = 30;
    request.region = {100, 100, 256, 144};
    request.encoder = VideoEncoder::Vaapi;
    QVERIFY(recorder.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(warnings.size(), 1, 20000);
    QCOMPARE(warnings.first().first().toString(),
             QString("The hardware encoder h264_vaapi could not start; recording with x264 "
                     "instead"));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.recorded_ms() >= 1500, 20000);
    QVERIFY(recorder.stop());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    const RecordingResult result = finished.first().first().value<RecordingResult>();
    QCOMPARE(result.outcome, RecordingResult::Outcome::Saved);
    QVERIFY(result.warning.isEmpty());
    const QString problem = x264_clip_problem(result.file, 256, 144, 30);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_MAIN(EncoderChoiceX11Test)
#include "test_encoder_choice_x11.moc"
