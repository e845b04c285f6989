#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "recording/mini_toolbar.h"
#include "recording/region_overlay.h"
#include "shell/helpers.h"
#include "support/app_fixture.h"

using brimsnap::testing::AppFixture;

namespace {

QString fixture(const QString& name) {
    return QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath(name);
}

char process_state(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return '?';
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() ? '?' : text.at(close + 2);
}

}  // namespace

// The session against a stand-in ffmpeg: what it is asked to run, and every state change around
// it. The real grabber is exercised by test_recording_x11.
class RecordingSessionTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void start_runs_recorder_and_shows_recording();
    void stop_keeps_clip_and_returns_to_idle();
    void frame_rate_is_bounded_data();
    void frame_rate_is_bounded();
    void frame_rate_that_is_no_number_starts_nothing();
    void second_start_is_refused();
    void audio_without_device_is_refused();
    void audio_device_is_second_input();
    void empty_folder_records_into_current_folder();
    void folder_that_cannot_be_made_is_reported();
    void existing_clip_is_never_overwritten();
    void recorder_that_cannot_start_is_reported();
    void recorder_that_dies_is_reported();
    void recorder_that_writes_nothing_is_a_failure();
    void unplayable_clip_is_a_failure();
    void deaf_recorder_is_killed();
    void pause_resume_and_stop_while_paused();
    void delete_asks_first();
    void idle_stop_and_delete();
    void area_off_the_desktop_starts_nothing();
    void toolbar_buttons_run_the_operations();

  private:
    QStringList logged_args() const;
    void start_ok(AppFixture& fixture);

    std::unique_ptr<QTemporaryDir> dir_;
    QString log_;
};

void RecordingSessionTest::initTestCase() {
    QVERIFY2(QFileInfo(fixture("fake_ffmpeg_record.sh")).isExecutable(), "BRIMSNAP_FIXTURES unset");
    qputenv("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_record.sh").toLocal8Bit());
}

void RecordingSessionTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    log_ = dir_->filePath("args.log");
    qputenv("FAKE_RECORD_LOG", log_.toLocal8Bit());
    qputenv("FAKE_RECORD_MODE", "ok");
}

void RecordingSessionTest::cleanup() {
    dir_.reset();
}

QStringList RecordingSessionTest::logged_args() const {
    QFile file(log_);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

void RecordingSessionTest::start_ok(AppFixture& f) {
    f.app->output_dir.set(dir_->filePath("clips"));
    f.app->capture_region = {100, 60, 320, 240};
    f.app->start_recording();
    QVERIFY2(f.app->record_process != nullptr, qPrintable(f.script->last_text("error")));
    QTRY_VERIFY(!logged_args().isEmpty());
}

void RecordingSessionTest::start_runs_recorder_and_shows_recording() {
    AppFixture f;
    start_ok(f);
    const QString file = f.app->current_recording_file;
    const QString name = QFileInfo(file).fileName();
    QVERIFY(QRegularExpression("^brimsnap-clip-\\d{8}-\\d{6}\\.mp4$").match(name).hasMatch());
    QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(dir_->filePath("clips")).absoluteFilePath());
    const QString display = qEnvironmentVariable("DISPLAY");
    QCOMPARE(logged_args(),
             QStringList({"-y", "-f", "x11grab", "-framerate", "30", "-video_size", "320x240", "-i",
                          display + "+100,60", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset",
                          "veryfast", "-crf", "20", "-an", file}));
    QCOMPARE(f.app->status_text.text(), "Recording to " + name);
    QCOMPARE(f.app->record_indicator.text(), QString("RECORDING"));
    QVERIFY(!f.app->record_paused);
    QVERIFY(f.app->overlay->isVisible());
    QVERIFY(f.app->overlay->recording);
    QVERIFY(!f.app->overlay->paused);
    QVERIFY(f.app->mini_toolbar->isVisible());
    QCOMPARE(f.app->mini_toolbar->state_label->text(), QString("REC"));
    QVERIFY(!f.app->panel_expanded);
    QCOMPARE(f.script->calls.size(), size_t(0));
}

void RecordingSessionTest::stop_keeps_clip_and_returns_to_idle() {
    AppFixture f;
    start_ok(f);
    const QString file = f.app->current_recording_file;
    f.app->stop_recording();
    QVERIFY(f.app->record_process == nullptr);
    QVERIFY(f.app->current_recording_file.isEmpty());
    QVERIFY(QFileInfo(file).size() > 0);
    QCOMPARE(f.app->status_text.text(), QString("Recording stopped"));
    QCOMPARE(f.app->record_indicator.text(), QString("ARMED"));
    QVERIFY(!f.app->mini_toolbar->isVisible());
    QVERIFY(f.app->overlay->isVisible());
    QVERIFY(!f.app->overlay->recording);
    QVERIFY(f.app->panel_expanded);
    QCOMPARE(f.script->count("error"), 0);

    // The next start shows the bar again, in its recording look.
    start_ok(f);
    QVERIFY(f.app->mini_toolbar->isVisible());
    QCOMPARE(f.app->mini_toolbar->pause_button->text(), QString("Pause"));
    f.app->stop_recording();
}

void RecordingSessionTest::frame_rate_is_bounded_data() {
    QTest::addColumn<QVariant>("typed");
    QTest::addColumn<QString>("used");
    QTest::newRow("5") << QVariant(5) << "10";
    QTest::newRow("75") << QVariant(75) << "60";
    QTest::newRow("slider 24.9") << QVariant(24.9) << "24";
    QTest::newRow("typed text 45") << QVariant("45") << "45";
}

void RecordingSessionTest::frame_rate_is_bounded() {
    QFETCH(QVariant, typed);
    QFETCH(QString, used);
    AppFixture f;
    f.app->record_fps.set(typed);
    start_ok(f);
    const QStringList args = logged_args();
    QCOMPARE(args.at(args.indexOf("-framerate") + 1), used);
    f.app->stop_recording();
}

void RecordingSessionTest::frame_rate_that_is_no_number_starts_nothing() {
    AppFixture f;
    f.app->output_dir.set(dir_->filePath("clips"));
    f.app->record_fps.set("fast");
    f.app->start_recording();
    QVERIFY(f.app->record_process == nullptr);
    QCOMPARE(f.script->count("error"), 1);
    QVERIFY(f.script->last_text("error").contains("Frame Rate"));
    QCOMPARE(f.app->record_indicator.text(), QString("ARMED"));
}

void RecordingSessionTest::second_start_is_refused() {
    AppFixture f;
    start_ok(f);
    QProcess* first = f.app->record_process.get();
    f.app->start_recording();
    QCOMPARE(f.script->count("info"), 1);
    QCOMPARE(f.script->last_text("info"), QString("A recording is already running."));
    QCOMPARE(f.app->record_process.get(), first);
    f.app->stop_recording();
}

void RecordingSessionTest::audio_without_device_is_refused() {
    AppFixture f;
    const QString folder = dir_->filePath("audio-clips");
    f.app->output_dir.set(folder);
    f.app->audio_enabled.set(true);
    f.app->audio_device.set("   ");
    f.app->start_recording();
    QVERIFY(f.app->record_process == nullptr);
    QCOMPARE(f.script->last_text("error"),
             QString("Select an audio device before recording with sound."));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(QDir(folder).isEmpty());
    QVERIFY(!f.app->mini_toolbar->isVisible());
}

void RecordingSessionTest::audio_device_is_second_input() {
    AppFixture f;
    f.app->audio_enabled.set(true);
    f.app->audio_device.set("  null sink.monitor ");
    start_ok(f);
    const QStringList args = logged_args();
    const qsizetype pulse = args.indexOf("pulse");
    QVERIFY(pulse > 0);
    QCOMPARE(args.mid(pulse - 1, 4), QStringList({"-f", "pulse", "-i", "null sink.monitor"}));
    QVERIFY(pulse < args.indexOf("-c:v"));
    QCOMPARE(args.mid(args.size() - 5, 4), QStringList({"-c:a", "aac", "-b:a", "192k"}));
    QVERIFY(!args.contains("-an"));
    f.app->stop_recording();
}

void RecordingSessionTest::empty_folder_records_into_current_folder() {
    AppFixture f;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    f.app->output_dir.set("");
    f.app->capture_region = {0, 0, 200, 200};
    f.app->start_recording();
    QVERIFY(f.app->record_process != nullptr);
    const QString file = f.app->current_recording_file;
    f.app->stop_recording();
    QDir::setCurrent(before);
    QCOMPARE(QFileInfo(QDir(dir_->path()).filePath(QFileInfo(file).fileName())).size() > 0, true);
    QCOMPARE(f.app->status_text.text(), QString("Recording stopped"));
}

void RecordingSessionTest::folder_that_cannot_be_made_is_reported() {
    AppFixture f;
    QFile blocker(dir_->filePath("not-a-folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = dir_->filePath("not-a-folder/clips");
    f.app->output_dir.set(folder);
    f.app->start_recording();
    QVERIFY(f.app->record_process == nullptr);
    QCOMPARE(f.script->count("error"), 1);
    QVERIFY(f.script->last_text("error").contains(folder));
    QVERIFY(f.script->last_text("error").contains(": "));
    QVERIFY(logged_args().isEmpty());
    QCOMPARE(f.app->record_indicator.text(), QString("ARMED"));
}

void RecordingSessionTest::existing_clip_is_never_overwritten() {
    AppFixture f;
    const QDir clips(dir_->filePath("clips"));
    QVERIFY(clips.mkpath("."));
    // The names of this second and the next are taken already.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int s = 0; s < 2; ++s) {
        taken << clips.filePath(brimsnap::timestamp_name("brimsnap-clip", "mp4", now.addSecs(s)));
        QFile file(taken.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier clip");
    }
    start_ok(f);
    const QString file = f.app->current_recording_file;
    QVERIFY(!taken.contains(file));
    QVERIFY(QRegularExpression("-\\d{6}-2\\.mp4$").match(file).hasMatch());
    f.app->stop_recording();
    for (const QString& path : taken) {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier clip"));
    }
}

void RecordingSessionTest::recorder_that_cannot_start_is_reported() {
    AppFixture f;
    const QString program = dir_->filePath("ffmpeg-not-executable");
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a program");
    file.close();
    f.app->ffmpeg_path = program;
    f.app->output_dir.set(dir_->filePath("clips"));
    f.app->start_recording();
    QVERIFY(f.app->record_process == nullptr);
    QVERIFY(f.app->current_recording_file.isEmpty());
    QCOMPARE(f.script->count("error"), 1);
    const QString text = f.script->last_text("error");
    QVERIFY2(text.contains(program) && text.contains("ermission"), qPrintable(text));
    QVERIFY(!f.app->mini_toolbar->isVisible());
    QCOMPARE(f.app->record_indicator.text(), QString("ARMED"));
}

void RecordingSessionTest::recorder_that_dies_is_reported() {
    AppFixture f;
    qputenv("FAKE_RECORD_MODE", "fail");
    start_ok(f);
    QTRY_VERIFY(f.app->record_process == nullptr);
    QCOMPARE(f.script->count("error"), 1);
    const QString text = f.script->last_text("error");
    QVERIFY2(text.contains("exited with code 1") && text.contains("Cannot open display :42"),
             qPrintable(text));
    QVERIFY(!f.app->record_paused);
    QVERIFY(f.app->current_recording_file.isEmpty());
    QCOMPARE(f.app->status_text.text(), QString("Recording failed"));
    QCOMPARE(f.app->record_indicator.text(), QString("ARMED"));
    QVERIFY(!f.app->mini_toolbar->isVisible());
    QVERIFY(f.app->panel_expanded);
    // A later stop is the idle stop, not a second report.
    f.app->stop_recording();
    QCOMPARE(f.app->status_text.text(), QString("Ready"));
    QCOMPARE(f.script->count("error"), 1);
}

void RecordingSessionTest::recorder_that_writes_nothing_is_a_failure() {
    AppFixture f;
    qputenv("FAKE_RECORD_MODE", "empty");
    start_ok(f);
    f.app->stop_recording();
    QVERIFY(f.app->record_process == nullptr);
    QCOMPARE(f.app->status_text.text(), QString("Recording failed"));
    QCOMPARE(f.script->count("error"), 1);
    QVERIFY(f.script->last_text("error").contains("no clip was written"));
}

void RecordingSessionTest::unplayable_clip_is_a_failure() {
    AppFixture f;
    qputenv("FAKE_RECORD_MODE", "header");
    start_ok(f);
    const QString clip = f.app->current_recording_file;
    f.app->stop_recording();
    QCOMPARE(f.app->status_text.text(), QString("Recording failed"));
    QVERIFY(f.script->last_text("error").contains("holds no playable video"));
    QVERIFY(QFileInfo::exists(clip));  // what the recorder wrote stays
}

void RecordingSessionTest::deaf_recorder_is_killed() {
    AppFixture f;
    qputenv("FAKE_RECORD_MODE", "deaf");
    start_ok(f);
    const qint64 pid = f.app->record_process->processId();
    f.app->stop_recording();
    QVERIFY(f.app->record_process == nullptr);
    QCOMPARE(process_state(pid), '?');  // killed and reaped
    QCOMPARE(f.app->status_text.text(), QString("Recording failed"));
}

void RecordingSessionTest::pause_resume_and_stop_while_paused() {
    AppFixture f;
    start_ok(f);
    const qint64 pid = f.app->record_process->processId();
    f.app->toggle_pause_recording();
    QVERIFY(f.app->record_paused);
    QTRY_COMPARE(process_state(pid), 'T');
    QCOMPARE(f.app->status_text.text(), QString("Recording paused"));
    QCOMPARE(f.app->record_indicator.text(), QString("PAUSED"));
    QVERIFY(f.app->overlay->paused);
    QCOMPARE(f.app->mini_toolbar->state_label->text(), QString("PAUSED"));
    QCOMPARE(f.app->mini_toolbar->pause_button->text(), QString("Resume"));

    f.app->toggle_pause_recording();
    QVERIFY(!f.app->record_paused);
    QTRY_VERIFY(process_state(pid) != 'T');
    QCOMPARE(f.app->status_text.text(), QString("Recording resumed"));
    QCOMPARE(f.app->record_indicator.text(), QString("RECORDING"));
    QCOMPARE(f.app->mini_toolbar->pause_button->text(), QString("Pause"));

    f.app->toggle_pause_recording();
    QTRY_COMPARE(process_state(pid), 'T');
    const QString file = f.app->current_recording_file;
    f.app->stop_recording();
    QVERIFY(QFileInfo(file).size() > 0);
    QCOMPARE(f.app->status_text.text(), QString("Recording stopped"));
    QVERIFY(!f.app->record_paused);
    QCOMPARE(f.script->count("error"), 0);
}

void RecordingSessionTest::delete_asks_first() {
    AppFixture f;
    start_ok(f);
    f.app->toggle_pause_recording();
    f.script->yes_no_answers = {false};
    f.app->delete_recording();
    QCOMPARE(f.script->last_text("yes_no"),
             QString("Stop this recording and delete the clip file?"));
    QVERIFY(f.app->record_process != nullptr);
    QVERIFY(f.app->record_paused);
    QCOMPARE(f.app->record_indicator.text(), QString("PAUSED"));

    const QString file = f.app->current_recording_file;
    f.script->yes_no_answers = {true};
    f.app->delete_recording();
    QVERIFY(f.app->record_process == nullptr);
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(f.app->status_text.text(), QString("Recording deleted"));
    QCOMPARE(f.script->count("yes_no"), 2);
    QCOMPARE(f.script->count("error"), 0);
    QVERIFY(!f.app->mini_toolbar->isVisible());
}

void RecordingSessionTest::idle_stop_and_delete() {
    AppFixture f;
    f.app->stop_recording();
    QCOMPARE(f.app->status_text.text(), QString("Ready"));
    f.app->delete_recording();
    QCOMPARE(f.app->status_text.text(), QString("No active recording to delete"));
    f.app->toggle_pause_recording();
    QVERIFY(!f.app->record_paused);
    QCOMPARE(f.script->calls.size(), size_t(0));
}

void RecordingSessionTest::area_off_the_desktop_starts_nothing() {
    AppFixture f;
    f.app->output_dir.set(dir_->filePath("clips"));
    f.app->capture_region = {20000, 20000, 320, 240};
    f.app->start_recording();
    QVERIFY(f.app->record_process == nullptr);
    QCOMPARE(f.script->count("error"), 1);
    QVERIFY(f.script->last_text("error").contains("outside the desktop"));
    QVERIFY(logged_args().isEmpty());
    // The user's region is left as it was.
    QCOMPARE(f.app->capture_region, (brimsnap::CaptureRegion{20000, 20000, 320, 240}));
}

void RecordingSessionTest::toolbar_buttons_run_the_operations() {
    AppFixture f;
    start_ok(f);
    brimsnap::MiniToolbar& bar = *f.app->mini_toolbar;
    bar.pause_button->click();
    QVERIFY(f.app->record_paused);
    QCOMPARE(bar.pause_button->accessibleName(), QString("Resume"));
    bar.pause_button->click();
    QVERIFY(!f.app->record_paused);
    f.script->yes_no_answers = {false};
    bar.delete_button->click();
    QCOMPARE(f.script->count("yes_no"), 1);
    QVERIFY(f.app->record_process != nullptr);
    bar.stop_button->click();
    QVERIFY(f.app->record_process == nullptr);
    QCOMPARE(f.app->status_text.text(), QString("Recording stopped"));
}

QTEST_MAIN(RecordingSessionTest)
#include "test_recording_session.moc"
