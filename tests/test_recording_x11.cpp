#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <memory>

#include "base/constants.h"
#include "recording/clip_check.h"
#include "recording/clip_parts.h"
#include "recording/countdown.h"
#include "support/app_fixture.h"
#include "support/process_scan.h"
#include "support/recording_support.h"
#include "ui/mini_toolbar.h"
#include "ui/region_overlay.h"

using brimsnap::RecordingState;
using brimsnap::testing::AppFixture;
using brimsnap::testing::has_ended;
using brimsnap::testing::process_state;
using brimsnap::testing::record_indicator;
using brimsnap::testing::recorder_process;
using brimsnap::testing::status_text;
using brimsnap::testing::use_ffmpeg;

namespace {

// What ffprobe reads from a clip; valid is false when it can't read it at all.
struct ClipInfo {
    bool valid = false;
    int width = 0;
    int height = 0;
    double duration = 0.0;
    QStringList codecs;
};

ClipInfo probe(const QString& file) {
    QProcess ffprobe;
    ffprobe.start(
        QStandardPaths::findExecutable("ffprobe"),
        {"-v", "error", "-show_entries",
         "stream=codec_type,codec_name,width,height:format=duration", "-of", "json", file});
    ClipInfo info;
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0) {
        return info;
    }
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    for (const QJsonValue value : root["streams"].toArray()) {
        const QJsonObject stream = value.toObject();
        info.codecs << stream["codec_name"].toString();
        if (stream["codec_type"].toString() == "video") {
            info.width = stream["width"].toInt();
            info.height = stream["height"].toInt();
        }
    }
    info.duration = root["format"].toObject()["duration"].toString().toDouble();
    info.valid = !info.codecs.isEmpty() && info.duration > 0.0;
    return info;
}

// What freezedetect finds: a frozen stretch of more than 0.3 s on a screen that changes every
// 100 ms is a pause left in the clip.
QStringList frozen_stretches(const QString& file) {
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable("ffmpeg"),
                 {"-hide_banner", "-nostdin", "-i", file, "-map", "0:v", "-vf",
                  "freezedetect=n=0.003:d=0.3", "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        return {"freezedetect did not run"};
    }
    QStringList found;
    for (const QString& line : QString::fromLocal8Bit(ffmpeg.readAllStandardError()).split('\n')) {
        if (line.contains("freeze_start") || line.contains("freeze_duration")) {
            found << line.trimmed();
        }
    }
    return found;
}

// The whole screen, a different flat colour every 100 ms. Shown before the program's windows,
// so they stay on top of it.
class ChangingDesktop : public QWidget {
  public:
    ChangingDesktop() : QWidget(nullptr, Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            ++step_;
            update();
        });
        timer_.start();
        show();
        QVERIFY(QTest::qWaitForWindowExposed(this));
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromHsv((step_ * 67) % 360, 200, 60 + (step_ * 47) % 180));
    }

  private:
    QTimer timer_;
    int step_ = 0;
};

// A private PulseAudio server with a null sink, in a runtime folder of its own.
class PulseServer {
  public:
    PulseServer() = default;
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;
    ~PulseServer() {
        kill();
        qputenv("XDG_RUNTIME_DIR", old_xdg_);
        qputenv("PULSE_RUNTIME_PATH", old_pulse_);
    }
    bool start() {
        const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
        if (pulseaudio.isEmpty() || !runtime_.isValid()) {
            return false;
        }
        old_xdg_ = qgetenv("XDG_RUNTIME_DIR");
        old_pulse_ = qgetenv("PULSE_RUNTIME_PATH");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        qputenv("PULSE_RUNTIME_PATH", runtime_.filePath("pulse").toLocal8Bit());
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(pulseaudio, {"--daemonize=no", "-n", "--load=module-null-sink",
                                   "--load=module-native-protocol-unix", "--exit-idle-time=-1"});
        if (!server_.waitForStarted()) {
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (!QFileInfo::exists(runtime_.filePath("pulse/native")) && timer.elapsed() < 10000) {
            QTest::qWait(50);
        }
        return QFileInfo::exists(runtime_.filePath("pulse/native"));
    }
    void kill() {
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished();
        }
    }

  private:
    QTemporaryDir runtime_;
    QProcess server_;
    QByteArray old_xdg_;
    QByteArray old_pulse_;
};

// Each stream's duration in a clip, by codec type.
QMap<QString, double> stream_durations(const QString& file) {
    QProcess ffprobe;
    ffprobe.start(
        QStandardPaths::findExecutable("ffprobe"),
        {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "json", file});
    QMap<QString, double> durations;
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0) {
        return durations;
    }
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    for (const QJsonValue value : root["streams"].toArray()) {
        const QJsonObject stream = value.toObject();
        durations[stream["codec_type"].toString()] = stream["duration"].toString().toDouble();
    }
    return durations;
}

// ffmpeg's stderr (and stdout) for a run that decodes a clip through filters; empty on failure.
QString filtered(const QString& file, const QStringList& filters) {
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable("ffmpeg"),
                 QStringList{"-hide_banner", "-nostdin", "-i", file} + filters +
                     QStringList{"-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        return {};
    }
    return QString::fromLocal8Bit(ffmpeg.readAllStandardOutput() + ffmpeg.readAllStandardError());
}

// The loudest sample of a clip's sound in dB (-200 when silent), from a time up to a time (or
// all of it) and within 100 Hz of a frequency (or all of them).
double loudest(const QString& file, double until_s, int hz, double from_s = 0.0) {
    QStringList filters;
    if (until_s > 0.0) {
        filters << QString("atrim=start=%1:end=%2").arg(from_s).arg(until_s);
    }
    if (hz > 0) {
        // Two stages: one lets through about -24 dB of the click where a tone is cut mid-wave
        // at a join, close enough to a faint tone to be read as one.
        const QString band = QString("bandpass=f=%1:width_type=h:w=200").arg(hz);
        filters << band << band;
    }
    filters << "volumedetect";
    static const QRegularExpression MAX("max_volume: (-?[0-9.]+|-inf) dB");
    const QRegularExpressionMatch match =
        MAX.match(filtered(file, {"-map", "0:a", "-af", filters.join(',')}));
    if (!match.hasMatch() || match.captured(1) == "-inf") {
        return -200.0;
    }
    return match.captured(1).toDouble();
}

// Where the sound starts after silence, each time, in seconds on the clip's timeline.
QList<double> sound_starts(const QString& file) {
    static const QRegularExpression END("silence_end: ([0-9.]+)");
    QList<double> starts;
    for (auto it =
             END.globalMatch(filtered(file, {"-map", "0:a", "-af", "silencedetect=n=-40dB:d=0.2"}));
         it.hasNext();) {
        starts << it.next().captured(1).toDouble();
    }
    return starts;
}

// Where the sound first starts after silence; -1 when never.
double first_sound(const QString& file) {
    const QList<double> starts = sound_starts(file);
    return starts.isEmpty() ? -1.0 : starts.first();
}

// The time of the first frame whose area (x, y, 40x40) is bright; -1 when none.
// Each frame's time and mean brightness (0-255) of the 40 px square at a point of the picture.
QList<QPair<double, double>> frame_brightness(const QString& file, QPoint at) {
    const QString out = filtered(
        file,
        {"-map", "0:v", "-vf",
         QString("crop=40:40:%1:%2,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-")
             .arg(at.x())
             .arg(at.y())});
    static const QRegularExpression FRAME(
        "pts_time:([0-9.]+)\\s*\\n\\s*lavfi.signalstats.YAVG=([0-9.]+)");
    QList<QPair<double, double>> frames;
    for (auto it = FRAME.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        frames.append({match.captured(1).toDouble(), match.captured(2).toDouble()});
    }
    return frames;
}

double first_bright_frame(const QString& file, QPoint at) {
    for (const auto& [time, brightness] : frame_brightness(file, at)) {
        if (brightness > 128.0) {
            return time;
        }
    }
    return -1.0;
}

// The running ffmpeg children of this process, from the process table.
QList<qint64> ffmpeg_children() {
    QList<qint64> found;
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat(QString("/proc/%1/stat").arg(name));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "PID (COMM) STATE PPID ..."
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (close > 0 && fields.size() > 1 && fields.at(1) == self && fields.at(0) != "Z" &&
            text.mid(0, close).endsWith("(ffmpeg")) {
            found << name.toLongLong();
        }
    }
    return found;
}

// A square that turns from black to white at once, on top of the windows shown before it.
class Marker : public QWidget {
  public:
    explicit Marker(QRect area) : QWidget(nullptr, Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(area);
        show();
        QVERIFY(QTest::qWaitForWindowExposed(this));
    }
    void flip() {
        bright_ = true;
        repaint();
        QGuiApplication::sync();
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), bright_ ? Qt::white : Qt::black);
    }

  private:
    bool bright_ = false;
};

// Plays raw sound into the private server's null sink with little buffering, so what is written
// sounds at once.
class TonePlayer {
  public:
    TonePlayer() {
        player_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player_.start(QStandardPaths::findExecutable("pacat"),
                      {"--playback", "--device=null", "--raw", "--format=s16le", "--rate=48000",
                       "--channels=2", "--latency-msec=10"});
    }
    ~TonePlayer() {
        player_.closeWriteChannel();
        if (!player_.waitForFinished(5000)) {
            player_.kill();
            player_.waitForFinished();
        }
    }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;
    bool started() { return player_.waitForStarted(); }
    void play(int hz, double seconds) {
        const auto frames = static_cast<qsizetype>(seconds * 48000);
        QByteArray samples(frames * 4, Qt::Uninitialized);
        auto* out = reinterpret_cast<qint16*>(samples.data());
        for (qsizetype i = 0; i < frames; ++i) {
            const auto value = static_cast<qint16>(16000 * std::sin(2 * M_PI * hz * i / 48000.0));
            out[2 * i] = value;
            out[2 * i + 1] = value;
        }
        player_.write(samples);
    }

  private:
    QProcess player_;
};

const QRegularExpression REC_LABEL("^REC \\d\\d:\\d\\d$");
const QRegularExpression PAUSED_LABEL("^PAUSED \\d\\d:\\d\\d$");

QString edge_status(const AppFixture& f) {
    return f.parts.panel.findChild<QLabel*>("edge_status")->text();
}

// A whole Brimsnap process of its own, running one recording through the components.
class Driver {
  public:
    Driver(const QStringList& args, const QProcessEnvironment& env) {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QDir(qEnvironmentVariable("BRIMSNAP_TEST_BIN")).filePath("record_driver"),
                       args);
    }
    ~Driver() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The value of the first output line that starts with key, waiting for it.
    QString value(const QString& key, int timeout_ms = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeout_ms) {
            for (const QString& line : lines_) {
                if (line.startsWith(key + ' ')) {
                    return line.mid(key.size() + 1);
                }
            }
            if (process_.state() == QProcess::NotRunning && !process_.canReadLine()) {
                break;
            }
            process_.waitForReadyRead(200);
            while (process_.canReadLine()) {
                lines_ << QString::fromLocal8Bit(process_.readLine()).trimmed();
            }
        }
        return {};
    }
    QString output() const { return lines_.join('\n'); }
    QProcess& process() { return process_; }

  private:
    QProcess process_;
    QStringList lines_;
};

}  // namespace

// The whole capture workflow against the real ffmpeg and x11grab on the X server.
class RecordingX11Test : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void record_pause_resume_stop();
    void delete_no_then_yes();
    void recorder_failing_at_once_data();
    void recorder_failing_at_once();
    void scaled_display_records_physical_area();
    void audio_from_pulse_server();
    void killed_program_leaves_recoverable_clip_data();
    void killed_program_leaves_recoverable_clip();
    void pause_is_left_out();
    void held_part_killed_from_outside();
    void killed_recorder_keeps_clip();
    void audio_input_that_stops_is_reported();
    void pause_keeps_sound_with_picture();
    void pause_soon_after_start_keeps_sound();
    void close_while_paused_keeps_playable_clip();
    void countdown_zero_is_the_first_frame();
    void countdown_cancelled_leaves_nothing();

  private:
    void start(AppFixture& f, brimsnap::CaptureRegion region);
    static void stop_and_wait(AppFixture& f);
    // Once the part recording until a pause (pid) has ended: the part held for the resume, when
    // it is suspended; 0 when none comes.
    static qint64 held_part_after(AppFixture& f, qint64 pid);
    // Stops, and checks that the clip is saved without a box and lasts the recorded time.
    static void stop_and_check_saved(AppFixture& f, const QString& file);
    static inline qint64 recorded_at_stop_ = 0;
    std::unique_ptr<QTemporaryDir> dir_;
};

void RecordingX11Test::initTestCase() {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    QVERIFY2(!ffmpeg.isEmpty(), "the recording tests need ffmpeg");
    QVERIFY(!QStandardPaths::findExecutable("ffprobe").isEmpty());
    use_ffmpeg(ffmpeg);
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
}

void RecordingX11Test::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void RecordingX11Test::start(AppFixture& f, brimsnap::CaptureRegion region) {
    f.parts.capture.output_dir().set(dir_->filePath("clips"));
    f.parts.overlay.set_region(region);
    brimsnap::testing::click(f, "Start Recording");
    QVERIFY2(f.parts.recorder.state() != RecordingState::Idle,
             qPrintable(f.script->last_text("error")));
}

void RecordingX11Test::stop_and_wait(AppFixture& f) {
    f.parts.toolbar.stop_button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, 20000);
    // The recorded time as finally known: a part's first frame may be reported after the stop.
    recorded_at_stop_ = f.parts.recorder.recorded_ms();
}

qint64 RecordingX11Test::held_part_after(AppFixture& f, qint64 pid) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        const QProcess* part = recorder_process(f.parts.recorder);
        if (has_ended(pid) && part != nullptr && part->processId() != pid &&
            process_state(part->processId()) == 'T') {
            return part->processId();
        }
        QTest::qWait(20);
    }
    return 0;
}

void RecordingX11Test::stop_and_check_saved(AppFixture& f, const QString& file) {
    stop_and_wait(f);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
    QCOMPARE(f.script->count("error"), 0);
    const ClipInfo clip = probe(file);
    QVERIFY2(clip.valid, qPrintable(file));
    const double recorded = static_cast<double>(recorded_at_stop_) / 1000.0;
    QVERIFY2(std::abs(clip.duration - recorded) < 0.3,
             qPrintable(QString("clip %1 s, recorded %2 s").arg(clip.duration).arg(recorded)));
}

void RecordingX11Test::record_pause_resume_stop() {
    AppFixture f;
    // Odd size, reaching past the right edge of the 1920-px wide display.
    const QRect screen = f.parts.overlay.screen()->geometry();
    QElapsedTimer since_click;
    since_click.start();
    start(f, {screen.width() - 301, 100, 421, 247});
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 10000);
    QElapsedTimer wall;
    wall.start();
    const qint64 pid = recorder_process(f.parts.recorder)->processId();
    QTest::qWait(2000);
    // still recording: no failure reported
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    QCOMPARE(f.script->count("error"), 0);

    f.parts.toolbar.pause_button()->click();
    QElapsedTimer paused;
    paused.start();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
    // Its part of the clip is finished at once; the next part is started with its inputs open
    // and held, suspended, until the resume.
    const qint64 held_pid = held_part_after(f, pid);
    QVERIFY(held_pid > 0);
    QCOMPARE(record_indicator(f), QString("PAUSED"));
    QCOMPARE(status_text(f), QString("Recording paused"));
    QCOMPARE(f.parts.overlay.recording_state(), RecordingState::Paused);
    QVERIFY2(PAUSED_LABEL.match(f.parts.toolbar.state_label()->text()).hasMatch(),
             qPrintable(f.parts.toolbar.state_label()->text()));
    QCOMPARE(f.parts.toolbar.pause_button()->text(), QString("Resume"));
    QCOMPARE(edge_status(f), QString("PAUSE"));
    QTest::qWait(700);

    f.parts.toolbar.pause_button()->click();
    const double paused_s = static_cast<double>(paused.elapsed()) / 1000.0;
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    // The held part records at once.
    QProcess* next_part = recorder_process(f.parts.recorder);
    QVERIFY(next_part != nullptr);
    const qint64 next_pid = next_part->processId();
    QCOMPARE(next_pid, held_pid);
    QTRY_VERIFY(process_state(next_pid) == 'R' || process_state(next_pid) == 'S');
    QCOMPARE(record_indicator(f), QString("RECORDING"));
    QVERIFY2(REC_LABEL.match(f.parts.toolbar.state_label()->text()).hasMatch(),
             qPrintable(f.parts.toolbar.state_label()->text()));
    QCOMPARE(edge_status(f), QString("REC"));
    QTest::qWait(700);

    const QString file = f.parts.recorder.output_path();
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    // The recorder's clock counts what the clip holds: the pause left out, and so are the
    // moments each part takes to grab its first frame. It started between the click on Start
    // and the moment this test saw Recording (the first show of the windows can take a while).
    const double recorded = static_cast<double>(f.parts.recorder.recorded_ms()) / 1000.0;
    const double since_start = static_cast<double>(since_click.elapsed()) / 1000.0;
    QVERIFY2(recorded > elapsed - paused_s - 1.0 && recorded < since_start - paused_s + 0.05,
             qPrintable(QString("recorded %1 s, wall %2 s (since the click %3 s), paused %4 s")
                            .arg(recorded)
                            .arg(elapsed)
                            .arg(since_start)
                            .arg(paused_s)));
    stop_and_wait(f);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
    QCOMPARE(f.script->count("error"), 0);
    QVERIFY(has_ended(next_pid));
    const ClipInfo clip = probe(file);
    QVERIFY2(clip.valid, qPrintable(file));
    QCOMPARE(clip.codecs, QStringList({"h264"}));
    QCOMPARE(clip.width, 300);   // clipped at the right edge
    QCOMPARE(clip.height, 246);  // rounded down to even
    // The recorded stretches back to back, the pause left out.
    const double final_recorded = static_cast<double>(recorded_at_stop_) / 1000.0;
    QVERIFY2(
        std::abs(clip.duration - final_recorded) < 0.3,
        qPrintable(QString("clip %1 s, recorded %2 s").arg(clip.duration).arg(final_recorded)));
    QVERIFY(brimsnap::mp4_is_plain_index_first(file));
    QVERIFY(!QFileInfo::exists(brimsnap::parts_folder(file)));
    // The user's region stays as marked.
    QCOMPARE(f.parts.overlay.region().width, 421);
}

void RecordingX11Test::delete_no_then_yes() {
    AppFixture f;
    start(f, {200, 200, 320, 240});
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 10000);
    QTest::qWait(800);
    const QString file = f.parts.recorder.output_path();
    f.script->yes_no_answers = {false, true};
    // The recording waits while the user decides, and Enter keeps the clip.
    std::vector<RecordingState> while_asked;
    f.script->while_asked = [&] { while_asked.push_back(f.parts.recorder.state()); };
    f.parts.toolbar.delete_button()->click();
    QCOMPARE(f.script->last_text("yes_no"),
             QString("Stop this recording and delete the clip file?"));
    QCOMPARE(f.script->last("yes_no")->default_answer, brimsnap::DefaultAnswer::No);
    QCOMPARE(while_asked, std::vector<RecordingState>{RecordingState::Paused});
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    QCOMPARE(record_indicator(f), QString("RECORDING"));
    QTest::qWait(500);
    brimsnap::testing::click(f, "Delete");
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, 20000);
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(status_text(f), QString("Recording deleted"));
    QCOMPARE(f.script->count("error"), 0);
}

void RecordingX11Test::recorder_failing_at_once_data() {
    QTest::addColumn<bool>("fake");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fake ffmpeg exits 1") << true << "Cannot open display";
    QTest::newRow("real ffmpeg, impossible device") << false << "no-such-source-brimsnap";
}

void RecordingX11Test::recorder_failing_at_once() {
    QFETCH(bool, fake);
    QFETCH(QString, expected);
    const QByteArray ffmpeg = qgetenv("BRIMSNAP_FFMPEG");
    const auto restore = qScopeGuard([&] {
        qputenv("BRIMSNAP_FFMPEG", ffmpeg);
        qunsetenv("FAKE_RECORD_MODE");
    });
    if (fake) {
        qputenv("FAKE_RECORD_MODE", "fail");
        use_ffmpeg(brimsnap::testing::fixture("fake_ffmpeg_record.sh"));
    }
    AppFixture f;
    if (!fake) {
        f.parts.capture.audio_enabled().set(true);
        f.parts.capture.audio_device().set("no-such-source-brimsnap");
    }
    start(f, {100, 100, 320, 240});
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, 15000);
    QCOMPARE(f.script->count("error"), 1);
    QVERIFY2(f.script->last_text("error").contains(expected),
             qPrintable(f.script->last_text("error")));
    QCOMPARE(record_indicator(f), QString("ARMED"));
    QCOMPARE(status_text(f), QString("Recording failed"));
    QVERIFY(!f.parts.toolbar.isVisible());
    QVERIFY(f.parts.recorder.output_path().isEmpty());
}

void RecordingX11Test::scaled_display_records_physical_area() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", "2");
    Driver driver({dir_->filePath("scaled"), "100", "80", "201", "150", "1.5"}, env);
    const QString args = driver.value("args");
    QVERIFY2(!args.isEmpty(), qPrintable(driver.output()));
    const QStringList list = args.split('\t');
    QCOMPARE(list.at(list.indexOf("-video_size") + 1), QString("402x300"));
    QCOMPARE(list.at(list.indexOf("-i") + 1), qEnvironmentVariable("DISPLAY") + "+200,160");
    QVERIFY2(brimsnap::testing::is_saved_status(driver.value("status")),
             qPrintable(driver.output()));
    const ClipInfo clip = probe(driver.value("file"));
    QVERIFY(clip.valid);
    QCOMPARE(clip.width, 402);
    QCOMPARE(clip.height, 300);
}

void RecordingX11Test::audio_from_pulse_server() {
    const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
    QVERIFY2(!pulseaudio.isEmpty(), "the audio test needs pulseaudio");
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QByteArray old_xdg = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray old_pulse = qgetenv("PULSE_RUNTIME_PATH");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("PULSE_RUNTIME_PATH", runtime.filePath("pulse").toLocal8Bit());
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(pulseaudio, {"--daemonize=no", "-n", "--load=module-null-sink",
                              "--load=module-native-protocol-unix", "--exit-idle-time=-1"});
    QVERIFY(server.waitForStarted());
    const auto restore = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished();
        }
        qputenv("XDG_RUNTIME_DIR", old_xdg);
        qputenv("PULSE_RUNTIME_PATH", old_pulse);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime.filePath("pulse/native")), 10000);

    AppFixture f;
    f.parts.capture.audio_enabled().set(true);
    f.parts.capture.audio_device().set("null.monitor");
    start(f, {100, 100, 320, 240});
    // The pulse input delivers its first packet only after about two seconds (the server's
    // default capture latency), and nothing is muxed before every stream has data.
    QTest::qWait(4000);
    QVERIFY2(f.parts.recorder.state() == RecordingState::Recording,
             qPrintable(f.script->last_text("error")));
    const QString file = f.parts.recorder.output_path();
    stop_and_wait(f);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
    const ClipInfo clip = probe(file);
    QVERIFY(clip.valid);
    QVERIFY2(clip.codecs.contains("aac") && clip.codecs.contains("h264"),
             qPrintable(clip.codecs.join(',')));
}

void RecordingX11Test::killed_program_leaves_recoverable_clip_data() {
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("recorder_too");
    QTest::newRow("program killed while recording") << false << false;
    QTest::newRow("program killed while paused") << true << false;
    QTest::newRow("program and recorder killed together") << false << true;
}

void RecordingX11Test::killed_program_leaves_recoverable_clip() {
    QFETCH(bool, paused);
    QFETCH(bool, recorder_too);
    // The folder a new start looks in: the default one, beside the program.
    const QString folder = brimsnap::DEFAULT_CLIPS();
    QStringList args{folder, "120", "90", "320", "240", "0", "--hold"};
    if (paused) {
        // Late enough that a loaded machine's ffmpeg has encoded frames before it is frozen.
        args << "--pause-at"
             << "2.5";
    }
    QString file;
    // Every child of the program carries the marker, so what is left of them can be found.
    const QString mark = QStringLiteral("killed-%1").arg(QCoreApplication::applicationPid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRIMSNAP_TEST_KILLED", mark);
    const QByteArray marked = "BRIMSNAP_TEST_KILLED=" + mark.toLatin1();
    {
        Driver driver(args, env);
        const qint64 pid = driver.value("pid").toLongLong();
        QVERIFY2(pid > 0, qPrintable(driver.output()));
        file = driver.value("file");
        if (paused) {
            QCOMPARE(driver.value("paused"), QString("1"));
            QTRY_VERIFY_WITH_TIMEOUT(has_ended(pid), 10000);
            // The next part is held for a resume, suspended.
            const auto held = [&] {
                for (const qint64 child : brimsnap::testing::processes_with_environment(marked)) {
                    if (process_state(child) == 'T') {
                        return true;
                    }
                }
                return false;
            };
            QTRY_VERIFY_WITH_TIMEOUT(held(), 10000);
        } else {
            // Whole fragments of a second each are on disk by then, however slow the start.
            QTest::qWait(4000);
        }
        if (recorder_too) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        ::kill(static_cast<pid_t>(driver.process().processId()), SIGKILL);
        QVERIFY(driver.process().waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(has_ended(pid), 15000);
        // The held part too ends with the program.
        QTRY_VERIFY_WITH_TIMEOUT(brimsnap::testing::processes_with_environment(marked).isEmpty(),
                                 15000);
    }
    const QString parts = brimsnap::parts_folder(file);
    // The default folder outlives the test: nothing may be left there for the next start.
    const auto cleanup = qScopeGuard([&] {
        QFile::remove(file);
        QDir(parts).removeRecursively();
    });
    QVERIFY2(QFileInfo::exists(parts), qPrintable(parts));
    QVERIFY(!probe(file).valid);

    AppFixture f;
    QTRY_COMPARE_WITH_TIMEOUT(status_text(f), "Recovered clip " + QFileInfo(file).fileName(),
                              30000);
    const ClipInfo clip = probe(file);
    QVERIFY2(clip.valid, qPrintable(file));
    QCOMPARE(clip.width, 320);
    QVERIFY(clip.duration > 1.0);
    // Paused 2.5 s after the start: nothing the held part grabbed is in the clip.
    QVERIFY2(!paused || clip.duration < 2.5, qPrintable(QString::number(clip.duration)));
    QVERIFY(brimsnap::mp4_is_plain_index_first(file));
    QVERIFY(!QFileInfo::exists(parts));
}

void RecordingX11Test::pause_is_left_out() {
    ChangingDesktop desktop;
    AppFixture f;
    start(f, {600, 400, 320, 240});
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= 3000, 10000);
    f.parts.toolbar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
    QTest::qWait(4000);
    f.parts.toolbar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= 6000, 10000);
    const QString file = f.parts.recorder.output_path();
    stop_and_check_saved(f, file);
    const double recorded = static_cast<double>(recorded_at_stop_) / 1000.0;
    QVERIFY2(recorded > 5.9 && recorded < 7.0, qPrintable(QString::number(recorded)));
    const QStringList freezes = frozen_stretches(file);
    QVERIFY2(freezes.isEmpty(), qPrintable(freezes.join('\n')));
    QVERIFY(brimsnap::mp4_is_plain_index_first(file));
    QVERIFY(!QFileInfo::exists(brimsnap::parts_folder(file)));
}

// The part held for a resume ends from outside: nothing is lost, and the resume starts the next
// part afresh.
void RecordingX11Test::held_part_killed_from_outside() {
    ChangingDesktop desktop;
    AppFixture f;
    start(f, {600, 400, 320, 240});
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= 2000, 10000);
    const qint64 pid = recorder_process(f.parts.recorder)->processId();
    f.parts.toolbar.pause_button()->click();
    const qint64 held_pid = held_part_after(f, pid);
    QVERIFY(held_pid > 0);
    ::kill(static_cast<pid_t>(held_pid), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_process(f.parts.recorder) == nullptr, 10000);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
    QCOMPARE(f.script->count("error"), 0);
    f.parts.toolbar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    QVERIFY(recorder_process(f.parts.recorder) != nullptr);
    QVERIFY(recorder_process(f.parts.recorder)->processId() != held_pid);
    const qint64 resumed_at = f.parts.recorder.recorded_ms();
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= resumed_at + 2000, 15000);
    const QString file = f.parts.recorder.output_path();
    stop_and_check_saved(f, file);
    QVERIFY(!QFileInfo::exists(brimsnap::parts_folder(file)));
}

void RecordingX11Test::killed_recorder_keeps_clip() {
    ChangingDesktop desktop;
    AppFixture f;
    start(f, {600, 400, 320, 240});
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 10000);
    // Five seconds in: what the clip keeps lags the kill by up to a fragment (a second) plus
    // what x264 still holds in its lookahead (about as much again).
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= 5000, 15000);
    const QString file = f.parts.recorder.output_path();
    const qint64 pid = recorder_process(f.parts.recorder)->processId();
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, 20000);
    QCOMPARE(status_text(f), QString("Recording failed"));
    QCOMPARE(f.script->count("error"), 1);
    const QString box = f.script->last_text("error");
    QVERIFY2(box.contains("The clip recorded until then was saved to \"" +
                          QDir::toNativeSeparators(file) + "\""),
             qPrintable(box));
    QVERIFY2(box.contains("crashed"), qPrintable(box));
    const ClipInfo clip = probe(file);
    QVERIFY2(clip.valid, qPrintable(file));
    // Up to its last whole fragment.
    QVERIFY2(clip.duration > 2.8, qPrintable(QString::number(clip.duration)));
    QVERIFY(brimsnap::mp4_is_plain_index_first(file));
}

void RecordingX11Test::audio_input_that_stops_is_reported() {
    PulseServer pulse;
    QVERIFY(pulse.start());
    AppFixture f;
    f.parts.capture.audio_enabled().set(true);
    f.parts.capture.audio_device().set("null.monitor");
    start(f, {100, 100, 320, 240});
    QTest::qWait(4000);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    pulse.kill();
    const QRegularExpression message(
        "^The audio input stopped at \\d\\d:\\d\\d; recording goes on without sound$");
    QTRY_VERIFY_WITH_TIMEOUT(message.match(status_text(f)).hasMatch(), 10000);
    const QString said = status_text(f);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    QTest::qWait(1500);
    const QString file = f.parts.recorder.output_path();
    stop_and_wait(f);
    QCOMPARE(status_text(f), said);
    QCOMPARE(f.script->count("info"), 1);
    QCOMPARE(f.script->last_text("info"), said);
    QCOMPARE(f.script->count("error"), 0);
    const ClipInfo clip = probe(file);
    QVERIFY(clip.valid);
    QVERIFY(clip.codecs.contains("h264"));
    // From the first frame, which comes once the sound input has opened, to the stop.
    const double recorded = static_cast<double>(recorded_at_stop_) / 1000.0;
    QVERIFY2(std::abs(clip.duration - recorded) < 0.3 && recorded > 2.5,
             qPrintable(QString("clip %1 s, recorded %2 s").arg(clip.duration).arg(recorded)));
}

void RecordingX11Test::pause_keeps_sound_with_picture() {
    PulseServer pulse;
    QVERIFY(pulse.start());
    TonePlayer player;
    QVERIFY2(player.started(), "the test needs pacat");
    ChangingDesktop desktop;
    const QRect region(600, 400, 320, 240);
    Marker marker(QRect(region.topLeft() + QPoint(20, 20), QSize(60, 60)));
    Marker resume_marker(QRect(region.topLeft() + QPoint(120, 20), QSize(60, 60)));
    AppFixture f;
    f.parts.capture.audio_enabled().set(true);
    f.parts.capture.audio_device().set("null.monitor");
    start(f, {region.x(), region.y(), region.width(), region.height()});
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= 3000, 10000);
    f.parts.toolbar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
    const double joined_at = static_cast<double>(f.parts.recorder.recorded_ms()) / 1000.0;
    // Sound made during the pause, over before the resume.
    QTest::qWait(500);
    player.play(3000, 1.5);
    QTest::qWait(2500);
    // A colour and a tone that change at the click on Resume.
    player.play(500, 0.5);
    resume_marker.flip();
    f.parts.toolbar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    const qint64 resumed_at = f.parts.recorder.recorded_ms();
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= resumed_at + 1000, 10000);
    // Later on: the sound and the picture change at one instant.
    player.play(1000, 1.0);
    marker.flip();
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= resumed_at + 3000, 10000);
    const QString file = f.parts.recorder.output_path();
    stop_and_wait(f);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
    QCOMPARE(f.script->count("error"), 0);

    const ClipInfo clip = probe(file);
    QVERIFY2(clip.valid && clip.codecs.contains("aac"), qPrintable(clip.codecs.join(',')));
    const double recorded = static_cast<double>(recorded_at_stop_) / 1000.0;
    QVERIFY2(std::abs(clip.duration - recorded) < 0.3,
             qPrintable(QString("clip %1 s, recorded %2 s").arg(clip.duration).arg(recorded)));
    const QMap<QString, double> durations = stream_durations(file);
    const double resume_picture = first_bright_frame(file, {130, 30});
    const double picture = first_bright_frame(file, {30, 30});
    const QList<double> starts = sound_starts(file);
    QVERIFY2(starts.size() >= 2, qPrintable(QString::number(starts.size())));
    const double resume_sound = starts.at(0);
    const double sound = starts.at(1);
    qInfo(
        "recorded %.3f s; clip %.3f s, video %.3f s, audio %.3f s; joined at %.3f s, the resume's "
        "picture at %.3f s, its sound at %.3f s; picture changes at %.3f s, sound starts at %.3f s",
        recorded, clip.duration, durations["video"], durations["audio"], joined_at, resume_picture,
        resume_sound, picture, sound);
    QVERIFY2(
        std::abs(durations["audio"] - durations["video"]) < 0.2,
        qPrintable(
            QString("audio %1 s, video %2 s").arg(durations["audio"]).arg(durations["video"])));
    const QStringList freezes = frozen_stretches(file);
    QVERIFY2(freezes.isEmpty(), qPrintable(freezes.join('\n')));
    // What the screen showed at the click on Resume is the first frame after the join, and the
    // tone started then is in the first 100 ms of sound after it.
    QVERIFY2(
        resume_picture >= joined_at - 0.04 && resume_picture <= joined_at + 0.1,
        qPrintable(
            QString("joined at %1 s, resume picture %2 s").arg(joined_at).arg(resume_picture)));
    const double resume_db = loudest(file, joined_at + 0.1, 500, joined_at);
    QVERIFY2(resume_db > -20.0, qPrintable(QString::number(resume_db)));
    QVERIFY2(
        std::abs(resume_sound - joined_at) < 0.1,
        qPrintable(QString("joined at %1 s, resume sound %2 s").arg(joined_at).arg(resume_sound)));
    QVERIFY2(picture > joined_at + 0.5, qPrintable(QString::number(picture)));
    QVERIFY2(std::abs(sound - picture) < 0.1,
             qPrintable(QString("sound %1 s, picture %2 s").arg(sound).arg(picture)));
    // The tone from the pause is not in the clip, neither from the part that was recording nor
    // from the one held for the resume: all is silent until the resume's tone, and the pause's
    // tone is nowhere before the later one.
    const double before_db = loudest(file, resume_sound - 0.05, 0);
    QVERIFY2(before_db < -50.0, qPrintable(QString::number(before_db)));
    const double pause_tone_db = loudest(file, sound - 0.05, 3000);
    QVERIFY2(pause_tone_db < -30.0, qPrintable(QString::number(pause_tone_db)));
}

// The sound input delivers a few tenths of a second behind the picture and ffmpeg stops reading
// it at the quit: a first part paused this soon holds little or no sound. The clip still joins,
// and the sound after the pause stays with its picture.
void RecordingX11Test::pause_soon_after_start_keeps_sound() {
    PulseServer pulse;
    QVERIFY(pulse.start());
    TonePlayer player;
    QVERIFY2(player.started(), "the test needs pacat");
    ChangingDesktop desktop;
    const QRect region(600, 400, 320, 240);
    Marker marker(QRect(region.topLeft() + QPoint(20, 20), QSize(60, 60)));
    AppFixture f;
    f.parts.capture.audio_enabled().set(true);
    f.parts.capture.audio_device().set("null.monitor");
    start(f, {region.x(), region.y(), region.width(), region.height()});
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= 100, 10000);
    const qint64 pid = recorder_process(f.parts.recorder)->processId();
    f.parts.toolbar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
    const qint64 paused_at = f.parts.recorder.recorded_ms();
    // Resumed into the part held for it, as a user who clicks again a moment later.
    QVERIFY(held_part_after(f, pid) > 0);
    f.parts.toolbar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    const qint64 resumed_at = f.parts.recorder.recorded_ms();
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= resumed_at + 1500, 10000);
    player.play(1000, 1.0);
    marker.flip();
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= resumed_at + 3000, 10000);
    const QString file = f.parts.recorder.output_path();
    stop_and_check_saved(f, file);
    const ClipInfo clip = probe(file);
    QVERIFY2(clip.codecs.contains("aac"), qPrintable(clip.codecs.join(',')));
    const double recorded = static_cast<double>(recorded_at_stop_) / 1000.0;
    const QStringList freezes = frozen_stretches(file);
    QVERIFY2(freezes.isEmpty(), qPrintable(freezes.join('\n')));
    const double picture = first_bright_frame(file, {30, 30});
    const double sound = first_sound(file);
    qInfo(
        "paused %lld ms after the first frame; recorded %.3f s, clip %.3f s; picture changes at "
        "%.3f s, sound starts at %.3f s",
        static_cast<long long>(paused_at), recorded, clip.duration, picture, sound);
    QVERIFY2(picture > 1.0, qPrintable(QString::number(picture)));
    QVERIFY2(std::abs(sound - picture) < 0.1,
             qPrintable(QString("sound %1 s, picture %2 s").arg(sound).arg(picture)));
}

void RecordingX11Test::close_while_paused_keeps_playable_clip() {
    AppFixture f;
    start(f, {100, 100, 320, 240});
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 10000);
    QTest::qWait(1500);
    f.parts.toolbar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
    const qint64 pid = recorder_process(f.parts.recorder)->processId();
    const QString file = f.parts.recorder.output_path();
    QSignalSpy finished(&f.parts.recorder, &brimsnap::Recorder::finished);
    brimsnap::testing::click(f, "Close");
    QCOMPARE(f.parts.recorder.state(), RecordingState::Finishing);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QVERIFY(recorder_process(f.parts.recorder) == nullptr);
    QVERIFY(has_ended(pid));
    QVERIFY(!f.parts.panel.isVisible());
    const ClipInfo clip = probe(file);
    QVERIFY(clip.valid);
    QVERIFY(clip.duration > 0.5);
}

// The recorder is ready during the countdown: the clip starts with the screen as it is at zero,
// and holds nothing from before. A second marker, turned a little after zero, is at its place
// in the clip's time.
void RecordingX11Test::countdown_zero_is_the_first_frame() {
    const QRect region(600, 400, 320, 240);
    Marker marker(QRect(region.topLeft() + QPoint(20, 20), QSize(60, 60)));
    Marker later(QRect(region.topLeft() + QPoint(120, 20), QSize(60, 60)));
    AppFixture f;
    f.parts.capture.countdown().set(brimsnap::CaptureForm::countdown_choices().at(1));
    auto* countdown = f.app->findChild<brimsnap::Countdown*>();
    QVERIFY(countdown != nullptr);
    QElapsedTimer since_zero;
    double later_s = -1.0;
    connect(countdown, &brimsnap::Countdown::finished, &marker, [&] {
        marker.flip();
        since_zero.start();
        QTimer::singleShot(300, Qt::PreciseTimer, &later, [&] {
            later.flip();
            later_s = static_cast<double>(since_zero.nsecsElapsed()) / 1e9;
        });
    });
    f.parts.capture.output_dir().set(dir_->filePath("clips"));
    f.parts.overlay.set_region({region.x(), region.y(), region.width(), region.height()});
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.parts.toolbar.state_label()->text(), QString("Starting in 3"));
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= 2000, 10000);
    QVERIFY(REC_LABEL.match(f.parts.toolbar.state_label()->text()).hasMatch());
    const QString file = f.parts.recorder.output_path();
    stop_and_check_saved(f, file);
    const ClipInfo clip = probe(file);
    const double recorded = static_cast<double>(recorded_at_stop_) / 1000.0;
    const QList<QPair<double, double>> frames = frame_brightness(file, {30, 30});
    QVERIFY(!frames.isEmpty());
    const double later_in_clip = first_bright_frame(file, {130, 30});
    qInfo(
        "recorded %.3f s, clip %.3f s, %lld frames, the first at %.3f s with brightness %.0f; "
        "the later marker turned %.3f s after zero, in the clip at %.3f s",
        recorded, clip.duration, static_cast<long long>(frames.size()), frames.first().first,
        frames.first().second, later_s, later_in_clip);
    // Within three frames: the grabber catches up on the frames it missed while held, and the
    // clip's times are whole frames.
    QVERIFY(later_s > 0.0);
    QVERIFY2(std::abs(later_in_clip - later_s) <= 0.1,
             qPrintable(QString("turned %1 s after zero, in the clip at %2 s")
                            .arg(later_s)
                            .arg(later_in_clip)));
    for (const auto& [time, brightness] : frames) {
        QVERIFY2(brightness > 128.0,
                 qPrintable(QString("frame at %1 s: brightness %2").arg(time).arg(brightness)));
    }
    const double frame_s = 1.0 / f.parts.capture.record_fps().whole();
    QVERIFY2(std::abs(clip.duration - recorded) <= frame_s + 0.005,
             qPrintable(QString("clip %1 s, recorded %2 s").arg(clip.duration).arg(recorded)));
    QVERIFY(!QFileInfo::exists(brimsnap::parts_folder(file)));
}

// Cancelled during the countdown: the part readied for it ends, and nothing is left.
void RecordingX11Test::countdown_cancelled_leaves_nothing() {
    AppFixture f;
    f.parts.capture.countdown().set(brimsnap::CaptureForm::countdown_choices().at(3));
    const QDir clips(dir_->filePath("clips"));
    f.parts.capture.output_dir().set(clips.path());
    f.parts.overlay.set_region({100, 100, 320, 240});
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    // Held at its first frame while the countdown runs.
    QTRY_VERIFY_WITH_TIMEOUT(brimsnap::testing::holds_suspended_part(f.parts.recorder), 8000);
    const qint64 pid = recorder_process(f.parts.recorder)->processId();
    QVERIFY(f.parts.toolbar.state_label()->text().startsWith("Starting in"));
    f.parts.toolbar.cancel_button()->click();
    QCOMPARE(status_text(f), QString("Countdown cancelled"));
    QTRY_VERIFY_WITH_TIMEOUT(has_ended(pid), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(ffmpeg_children().isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(clips.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(),
                             5000);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QVERIFY(f.parts.recorder.output_path().isEmpty());
    QCOMPARE(f.script->count("error"), 0);
}

QTEST_MAIN(RecordingX11Test)
#include "test_recording_x11.moc"
