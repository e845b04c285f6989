#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "base/helpers.h"
#include "recording/clip_parts.h"
#include "support/app_fixture.h"
#include "support/process_scan.h"
#include "support/recording_support.h"
#include "ui/mini_toolbar.h"
#include "ui/region_overlay.h"

using brimsnap::RecordingResult;
using brimsnap::RecordingState;
using brimsnap::testing::AppFixture;
using brimsnap::testing::fixture;
using brimsnap::testing::log_record_arguments;
using brimsnap::testing::logged;
using brimsnap::testing::process_state;
using brimsnap::testing::record_indicator;
using brimsnap::testing::recorder_process;
using brimsnap::testing::status_text;
using brimsnap::testing::use_fake_ffmpeg;
using brimsnap::testing::use_ffmpeg;

namespace {

const QRegularExpression REC_LABEL("^REC \\d\\d:\\d\\d$");
const QRegularExpression PAUSED_LABEL("^PAUSED \\d\\d:\\d\\d$");

}  // namespace

// The recording session as the program wires it: panel and mini toolbar buttons, the statuses,
// the boxes, the overlay's and the toolbar's looks, against a stand-in ffmpeg. The recorder
// itself is tested in test_ffmpeg_recorder, the real grabber in test_recording_x11.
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
    void audio_device_is_first_input();
    void empty_folder_records_into_current_folder();
    void folder_that_cannot_be_made_is_reported();
    void recorder_that_cannot_start_is_reported();
    void recorder_that_dies_is_reported();
    void recorder_that_writes_nothing_is_a_failure();
    void unplayable_clip_is_a_failure();
    void deaf_recorder_is_killed();
    void pause_resume_and_stop_while_paused();
    void twenty_pauses_leave_nothing_behind();
    void delete_asks_first();
    void idle_stop_and_delete();
    void area_off_the_desktop_starts_nothing();
    void toolbar_buttons_run_the_operations();
    void slow_finish_keeps_the_program_responsive();
    void toolbar_shows_the_recorded_time();
    void close_during_finishing_quits_once_the_clip_is_judged();

  private:
    QStringList logged_args() const;
    void start_ok(AppFixture& f);
    static void stop_and_wait(AppFixture& f);

    std::unique_ptr<QTemporaryDir> dir_;
    QString log_;
};

void RecordingSessionTest::initTestCase() {
    QVERIFY2(use_fake_ffmpeg("fake_ffmpeg_record.sh"), "BRIMSNAP_FIXTURES unset");
}

void RecordingSessionTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    log_ = log_record_arguments(*dir_);
    qputenv("FAKE_RECORD_MODE", "ok");
    use_ffmpeg(fixture("fake_ffmpeg_record.sh"));
}

void RecordingSessionTest::cleanup() {
    dir_.reset();
}

QStringList RecordingSessionTest::logged_args() const {
    return logged(log_);
}

void RecordingSessionTest::start_ok(AppFixture& f) {
    // The panel's intro slide is over, so only the recording moves it.
    QTRY_VERIFY(f.parts.panel.expanded() &&
                f.parts.panel.current_x() == f.parts.panel.expanded_x());
    f.parts.capture.output_dir().set(dir_->filePath("clips"));
    f.parts.overlay.set_region({100, 60, 320, 240});
    brimsnap::testing::click(f, "Start Recording");
    QVERIFY2(f.parts.recorder.state() != RecordingState::Idle,
             qPrintable(f.script->last_text("error")));
    QTRY_COMPARE(f.parts.recorder.state(), RecordingState::Recording);
    QTRY_VERIFY(!logged_args().isEmpty());
}

void RecordingSessionTest::stop_and_wait(AppFixture& f) {
    f.parts.toolbar.stop_button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, 20000);
}

void RecordingSessionTest::start_runs_recorder_and_shows_recording() {
    AppFixture f;
    start_ok(f);
    const QString file = f.parts.recorder.output_path();
    const QString name = QFileInfo(file).fileName();
    QVERIFY(QRegularExpression("^brimsnap-clip-\\d{8}-\\d{6}\\.mp4$").match(name).hasMatch());
    QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(dir_->filePath("clips")).absoluteFilePath());
    const QString display = qEnvironmentVariable("DISPLAY");
    // The first part of the clip, as a fragmented MP4 in the hidden folder beside it.
    QCOMPARE(logged_args().join(' '),
             "-y -stats_period 0.1 -thread_queue_size 60 -f x11grab -framerate 30 -video_size "
             "320x240 -i " +
                 display +
                 "+100,60 -f lavfi -i anullsrc=r=8000:cl=mono -map 0:v -c:v libx264 -pix_fmt "
                 "yuv420p -preset veryfast -crf 20 -an -bf 0 "
                 "-flush_packets 1 -movflags +frag_keyframe+empty_moov+default_base_moof "
                 "-frag_duration 1000000 -video_track_timescale 90000 -f mp4 " +
                 QDir(brimsnap::parts_folder(file)).filePath("part-001.mp4"));
    QCOMPARE(status_text(f), "Recording to " + name);
    QCOMPARE(record_indicator(f), QString("RECORDING"));
    QVERIFY(f.parts.recorder.state() != RecordingState::Paused);
    QVERIFY(f.parts.overlay.isVisible());
    QCOMPARE(f.parts.overlay.recording_state(), RecordingState::Recording);
    QVERIFY(f.parts.toolbar.isVisible());
    // "REC" once the recorder's first frame is in.
    QTRY_VERIFY2(REC_LABEL.match(f.parts.toolbar.state_label()->text()).hasMatch(),
                 qPrintable(f.parts.toolbar.state_label()->text()));
    QVERIFY(!f.parts.panel.expanded());
    QCOMPARE(f.script->calls.size(), size_t(0));
    stop_and_wait(f);
}

void RecordingSessionTest::stop_keeps_clip_and_returns_to_idle() {
    AppFixture f;
    start_ok(f);
    const QString file = f.parts.recorder.output_path();
    QSignalSpy finished(&f.parts.recorder, &brimsnap::Recorder::finished);
    stop_and_wait(f);
    QCOMPARE(finished.size(), 1);
    QVERIFY(recorder_process(f.parts.recorder) == nullptr);
    QVERIFY(f.parts.recorder.output_path().isEmpty());
    QVERIFY(QFileInfo(file).size() > 0);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
    QCOMPARE(record_indicator(f), QString("ARMED"));
    QVERIFY(!f.parts.toolbar.isVisible());
    QVERIFY(f.parts.overlay.isVisible());
    QCOMPARE(f.parts.overlay.recording_state(), RecordingState::Idle);
    QVERIFY(f.parts.panel.expanded());
    QCOMPARE(f.script->count("error"), 0);

    // The next start shows the bar again, in its recording look.
    start_ok(f);
    QVERIFY(f.parts.toolbar.isVisible());
    QCOMPARE(f.parts.toolbar.pause_button()->text(), QString("Pause"));
    QVERIFY(f.parts.toolbar.stop_button()->isEnabled());
    stop_and_wait(f);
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
    f.parts.capture.record_fps().set(typed);
    start_ok(f);
    const QStringList args = logged_args();
    QCOMPARE(args.at(args.indexOf("-framerate") + 1), used);
    stop_and_wait(f);
}

void RecordingSessionTest::frame_rate_that_is_no_number_starts_nothing() {
    AppFixture f;
    f.parts.capture.output_dir().set(dir_->filePath("clips"));
    f.parts.capture.record_fps().set("fast");
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QCOMPARE(f.script->count("error"), 1);
    QVERIFY(f.script->last_text("error").contains("Frame Rate"));
    QCOMPARE(record_indicator(f), QString("ARMED"));
}

void RecordingSessionTest::second_start_is_refused() {
    AppFixture f;
    start_ok(f);
    const QProcess* first = recorder_process(f.parts.recorder);
    QVERIFY(first != nullptr);
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.script->count("info"), 1);
    QCOMPARE(f.script->last_text("info"), QString("A recording is already running."));
    QCOMPARE(recorder_process(f.parts.recorder), first);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    stop_and_wait(f);
}

void RecordingSessionTest::audio_without_device_is_refused() {
    AppFixture f;
    const QString folder = dir_->filePath("audio-clips");
    f.parts.capture.output_dir().set(folder);
    f.parts.capture.audio_enabled().set(true);
    f.parts.capture.audio_device().set("   ");
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QCOMPARE(f.script->last_text("error"),
             QString("Select an audio device before recording with sound."));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(QDir(folder).isEmpty());
    QVERIFY(!f.parts.toolbar.isVisible());
}

void RecordingSessionTest::audio_device_is_first_input() {
    AppFixture f;
    f.parts.capture.audio_enabled().set(true);
    f.parts.capture.audio_device().set("  null sink.monitor ");
    start_ok(f);
    const QStringList args = logged_args();
    const qsizetype pulse = args.indexOf("pulse");
    QVERIFY(pulse > 0);
    QCOMPARE(args.mid(pulse - 1, 6),
             QStringList({"-f", "pulse", "-fragment_size", "3840", "-i", "null sink.monitor"}));
    // Opened before the grabber, so the grabber's first frame is not held while it opens.
    QVERIFY(pulse < args.indexOf("x11grab"));
    QVERIFY(pulse < args.indexOf("-c:v"));
    QCOMPARE(args.mid(args.indexOf("-c:a"), 4), QStringList({"-c:a", "aac", "-b:a", "192k"}));
    QVERIFY(!args.contains("-an"));
    stop_and_wait(f);
}

void RecordingSessionTest::empty_folder_records_into_current_folder() {
    AppFixture f;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    f.parts.capture.output_dir().set("");
    f.parts.overlay.set_region({0, 0, 200, 200});
    brimsnap::testing::click(f, "Start Recording");
    QVERIFY(f.parts.recorder.state() != RecordingState::Idle);
    QTRY_COMPARE(f.parts.recorder.state(), RecordingState::Recording);
    const QString file = f.parts.recorder.output_path();
    stop_and_wait(f);
    QDir::setCurrent(before);
    QCOMPARE(QFileInfo(QDir(dir_->path()).filePath(QFileInfo(file).fileName())).size() > 0, true);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
}

void RecordingSessionTest::folder_that_cannot_be_made_is_reported() {
    AppFixture f;
    QFile blocker(dir_->filePath("not-a-folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = dir_->filePath("not-a-folder/clips");
    f.parts.capture.output_dir().set(folder);
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QCOMPARE(f.script->count("error"), 1);
    QVERIFY(f.script->last_text("error").contains(folder));
    QVERIFY(f.script->last_text("error").contains(": "));
    QVERIFY(logged_args().isEmpty());
    QCOMPARE(record_indicator(f), QString("ARMED"));
}

void RecordingSessionTest::recorder_that_cannot_start_is_reported() {
    // The program found an ffmpeg that can no longer be run when the recording starts.
    const QString program = dir_->filePath("ffmpeg-not-executable");
    QVERIFY(QFile::copy(fixture("fake_ffmpeg_record.sh"), program));
    use_ffmpeg(program);
    AppFixture f;
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
    f.parts.capture.output_dir().set(dir_->filePath("clips"));
    QSignalSpy finished(&f.parts.recorder, &brimsnap::Recorder::finished);
    brimsnap::testing::click(f, "Start Recording");
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QVERIFY(recorder_process(f.parts.recorder) == nullptr);
    QVERIFY(f.parts.recorder.output_path().isEmpty());
    QCOMPARE(f.script->count("error"), 1);
    const QString text = f.script->last_text("error");
    QVERIFY2(text.contains(program) && text.contains("ermission"), qPrintable(text));
    QCOMPARE(status_text(f), QString("Recording failed"));
    QVERIFY(!f.parts.toolbar.isVisible());
    QCOMPARE(record_indicator(f), QString("ARMED"));
}

void RecordingSessionTest::recorder_that_dies_is_reported() {
    AppFixture f;
    qputenv("FAKE_RECORD_MODE", "fail");
    QTRY_VERIFY(f.parts.panel.expanded());
    f.parts.capture.output_dir().set(dir_->filePath("clips"));
    f.parts.overlay.set_region({100, 60, 320, 240});
    brimsnap::testing::click(f, "Start Recording");
    QVERIFY(f.parts.recorder.state() != RecordingState::Idle);
    QTRY_COMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QCOMPARE(f.script->count("error"), 1);
    const QString text = f.script->last_text("error");
    QVERIFY2(text.contains("exited with code 1") && text.contains("Cannot open display :42"),
             qPrintable(text));
    QVERIFY(f.parts.recorder.state() != RecordingState::Paused);
    QVERIFY(f.parts.recorder.output_path().isEmpty());
    QCOMPARE(status_text(f), QString("Recording failed"));
    QCOMPARE(record_indicator(f), QString("ARMED"));
    QVERIFY(!f.parts.toolbar.isVisible());
    QTRY_VERIFY(f.parts.panel.expanded());
    // A later stop is the idle stop, not a second report.
    brimsnap::testing::click(f, "Stop");
    QCOMPARE(status_text(f), QString("Ready"));
    QCOMPARE(f.script->count("error"), 1);
}

void RecordingSessionTest::recorder_that_writes_nothing_is_a_failure() {
    AppFixture f;
    qputenv("FAKE_RECORD_MODE", "empty");
    start_ok(f);
    stop_and_wait(f);
    QVERIFY(recorder_process(f.parts.recorder) == nullptr);
    QCOMPARE(status_text(f), QString("Recording failed"));
    QCOMPARE(f.script->count("error"), 1);
    QVERIFY(f.script->last_text("error").contains("no clip was written"));
}

void RecordingSessionTest::unplayable_clip_is_a_failure() {
    AppFixture f;
    qputenv("FAKE_RECORD_MODE", "header");
    start_ok(f);
    const QString clip = f.parts.recorder.output_path();
    stop_and_wait(f);
    QCOMPARE(status_text(f), QString("Recording failed"));
    QVERIFY(f.script->last_text("error").contains("holds no playable video"));
    QVERIFY(QFileInfo::exists(clip));  // what the recorder wrote stays
}

void RecordingSessionTest::deaf_recorder_is_killed() {
    AppFixture f;
    qputenv("FAKE_RECORD_MODE", "deaf");
    start_ok(f);
    const qint64 pid = recorder_process(f.parts.recorder)->processId();
    stop_and_wait(f);
    QVERIFY(recorder_process(f.parts.recorder) == nullptr);
    QCOMPARE(process_state(pid), '?');  // ended and reaped
    QCOMPARE(status_text(f), QString("Recording failed"));
}

void RecordingSessionTest::pause_resume_and_stop_while_paused() {
    AppFixture f;
    start_ok(f);
    const qint64 pid = recorder_process(f.parts.recorder)->processId();
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    bar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
    // Its part of the clip is finished at once, and the next part is started ahead, held for
    // the resume.
    QTRY_VERIFY(brimsnap::testing::has_ended(pid));
    QTRY_VERIFY(recorder_process(f.parts.recorder) != nullptr &&
                recorder_process(f.parts.recorder)->processId() != pid);
    const qint64 held_pid = recorder_process(f.parts.recorder)->processId();
    QCOMPARE(status_text(f), QString("Recording paused"));
    QCOMPARE(record_indicator(f), QString("PAUSED"));
    QCOMPARE(f.parts.overlay.recording_state(), RecordingState::Paused);
    QVERIFY2(PAUSED_LABEL.match(bar.state_label()->text()).hasMatch(),
             qPrintable(bar.state_label()->text()));
    QCOMPARE(bar.pause_button()->text(), QString("Resume"));

    bar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    // The held part records at once.
    QVERIFY(recorder_process(f.parts.recorder) != nullptr);
    const qint64 next_pid = recorder_process(f.parts.recorder)->processId();
    QCOMPARE(next_pid, held_pid);
    QCOMPARE(status_text(f), QString("Recording resumed"));
    QCOMPARE(record_indicator(f), QString("RECORDING"));
    QCOMPARE(bar.pause_button()->text(), QString("Pause"));

    bar.pause_button()->click();
    QTRY_VERIFY(brimsnap::testing::has_ended(next_pid));
    QTRY_VERIFY(recorder_process(f.parts.recorder) != nullptr &&
                recorder_process(f.parts.recorder)->processId() != next_pid);
    const qint64 second_held_pid = recorder_process(f.parts.recorder)->processId();
    const QString file = f.parts.recorder.output_path();
    // Stop while paused ends the part held for a resume, and nothing of it is kept.
    stop_and_wait(f);
    QVERIFY(recorder_process(f.parts.recorder) == nullptr);
    QVERIFY(brimsnap::testing::has_ended(second_held_pid));
    QVERIFY(!QFileInfo::exists(brimsnap::parts_folder(file)));
    QVERIFY(QFileInfo(file).size() > 0);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
    QVERIFY(f.parts.recorder.state() != RecordingState::Paused);
    QCOMPARE(f.script->count("error"), 0);
}

void RecordingSessionTest::twenty_pauses_leave_nothing_behind() {
    // Every child of this recording carries the marker, so what is left of them can be found.
    const QByteArray mark = "cycles-" + QByteArray::number(QCoreApplication::applicationPid());
    qputenv("BRIMSNAP_TEST_CYCLES", mark);
    const auto unmark = qScopeGuard([] { qunsetenv("BRIMSNAP_TEST_CYCLES"); });
    AppFixture f;
    start_ok(f);
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    for (int cycle = 0; cycle < 20; ++cycle) {
        bar.pause_button()->click();
        QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
        bar.pause_button()->click();
        QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    }
    const QString file = f.parts.recorder.output_path();
    stop_and_wait(f);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
    QCOMPARE(f.script->count("error"), 0);
    QVERIFY(recorder_process(f.parts.recorder) == nullptr);
    QTRY_VERIFY(
        brimsnap::testing::processes_with_environment("BRIMSNAP_TEST_CYCLES=" + mark).isEmpty());
    // The clip alone: no part, held part or list beside it.
    QVERIFY(!QFileInfo::exists(brimsnap::parts_folder(file)));
    QCOMPARE(QDir(QFileInfo(file).path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(file).fileName()});
}

void RecordingSessionTest::delete_asks_first() {
    AppFixture f;
    start_ok(f);
    f.parts.toolbar.pause_button()->click();
    f.script->yes_no_answers = {false};
    f.parts.toolbar.delete_button()->click();
    QCOMPARE(f.script->last_text("yes_no"),
             QString("Stop this recording and delete the clip file?"));
    QVERIFY(recorder_process(f.parts.recorder) != nullptr);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
    QCOMPARE(record_indicator(f), QString("PAUSED"));

    const QString file = f.parts.recorder.output_path();
    f.script->yes_no_answers = {true};
    f.parts.toolbar.delete_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Finishing);
    QTRY_COMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QVERIFY(recorder_process(f.parts.recorder) == nullptr);
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(status_text(f), QString("Recording deleted"));
    QCOMPARE(f.script->count("yes_no"), 2);
    QCOMPARE(f.script->count("error"), 0);
    QVERIFY(!f.parts.toolbar.isVisible());
}

void RecordingSessionTest::idle_stop_and_delete() {
    AppFixture f;
    brimsnap::testing::click(f, "Stop");
    QCOMPARE(status_text(f), QString("Ready"));
    brimsnap::testing::click(f, "Delete");
    QCOMPARE(status_text(f), QString("No active recording to delete"));
    f.parts.toolbar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QCOMPARE(f.script->calls.size(), size_t(0));
}

void RecordingSessionTest::area_off_the_desktop_starts_nothing() {
    AppFixture f;
    f.parts.capture.output_dir().set(dir_->filePath("clips"));
    f.parts.overlay.set_region({20000, 20000, 320, 240});
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QCOMPARE(f.script->count("error"), 1);
    QVERIFY(f.script->last_text("error").contains("outside the desktop"));
    QVERIFY(logged_args().isEmpty());
    // The user's region is left as it was.
    QCOMPARE(f.parts.overlay.region(), (brimsnap::CaptureRegion{20000, 20000, 320, 240}));
}

void RecordingSessionTest::toolbar_buttons_run_the_operations() {
    AppFixture f;
    start_ok(f);
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    bar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
    QCOMPARE(bar.pause_button()->accessibleName(), QString("Resume"));
    bar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
    f.script->yes_no_answers = {false};
    bar.delete_button()->click();
    QCOMPARE(f.script->count("yes_no"), 1);
    QVERIFY(recorder_process(f.parts.recorder) != nullptr);
    bar.stop_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Finishing);
    QTRY_COMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QVERIFY(recorder_process(f.parts.recorder) == nullptr);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
}

void RecordingSessionTest::slow_finish_keeps_the_program_responsive() {
    qputenv("FAKE_RECORD_MODE", "slow");
    qputenv("FAKE_RECORD_QUIT_SECONDS", "6");
    AppFixture f;
    start_ok(f);
    const QString file = f.parts.recorder.output_path();
    QSignalSpy finished(&f.parts.recorder, &brimsnap::Recorder::finished);
    // Ticks counted only while the clip is being finished: a stop that waited for ffmpeg would
    // leave none.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout,
            [&] { ticks += f.parts.recorder.state() == RecordingState::Finishing ? 1 : 0; });
    ticker.start();
    QElapsedTimer since_stop;
    since_stop.start();
    f.parts.toolbar.stop_button()->click();

    // The click returned at once, and while ffmpeg takes its time the loop goes on.
    QCOMPARE(f.parts.recorder.state(), RecordingState::Finishing);
    QCOMPARE(status_text(f), QString("Finishing clip..."));
    QCOMPARE(record_indicator(f), QString("FINISHING"));
    for (QPushButton* button : {f.parts.toolbar.pause_button(), f.parts.toolbar.stop_button(),
                                f.parts.toolbar.delete_button()}) {
        QVERIFY2(!button->isEnabled(), qPrintable(button->text()));
    }
    QTRY_VERIFY(ticks >= 10);
    brimsnap::testing::click(f, "GIF Studio");
    QCOMPARE(f.parts.panel.current_view(), brimsnap::PanelView::Gif);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Finishing);
    QVERIFY(finished.isEmpty());
    QCOMPARE(status_text(f), QString("Finishing clip..."));

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    // ffmpeg needed its 6 s, and the timer went on firing meanwhile.
    QVERIFY(since_stop.elapsed() >= 6000);
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QCOMPARE(finished.at(0).at(0).value<RecordingResult>().outcome,
             RecordingResult::Outcome::Saved);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
    QVERIFY(QFileInfo(file).size() > 0);
    QCOMPARE(f.script->count("error"), 0);
    QVERIFY(f.parts.toolbar.stop_button()->isEnabled());
    qunsetenv("FAKE_RECORD_QUIT_SECONDS");
}

void RecordingSessionTest::toolbar_shows_the_recorded_time() {
    AppFixture f;
    start_ok(f);
    const QLabel* label = f.parts.toolbar.state_label();
    // The recorder's clock reaches the label every whole second.
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString("REC 00:02"), 5000);
    QCOMPARE(label->accessibleName(), label->text());
    f.parts.toolbar.pause_button()->click();
    const QString paused = "PAUSED " + brimsnap::recorded_time_text(f.parts.recorder.recorded_ms());
    QCOMPARE(label->text(), paused);
    QCOMPARE(label->accessibleName(), paused);
    QTest::qWait(1500);
    QCOMPARE(label->text(), paused);  // the pause is left out
    stop_and_wait(f);
}

void RecordingSessionTest::close_during_finishing_quits_once_the_clip_is_judged() {
    qputenv("FAKE_RECORD_MODE", "slow");
    qputenv("FAKE_RECORD_QUIT_SECONDS", "3");
    AppFixture f;
    start_ok(f);
    f.parts.toolbar.pause_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
    const QString file = f.parts.recorder.output_path();
    const qint64 pid = recorder_process(f.parts.recorder)->processId();
    QSignalSpy finished(&f.parts.recorder, &brimsnap::Recorder::finished);

    // The user closes the panel while the clip is being finished; the program's loop must keep
    // running until the clip is judged, then end by itself.
    int ticks = 0;
    bool finished_before_quit = false;
    QTimer ticker;
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout,
            [&] { ticks += f.parts.recorder.state() == RecordingState::Finishing ? 1 : 0; });
    connect(&f.parts.recorder, &brimsnap::Recorder::finished, [&] { finished_before_quit = true; });
    QTimer::singleShot(0, [&] {
        ticker.start();
        brimsnap::testing::click(f, "Close");
    });
    // A program that never quits fails here instead of hanging.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(finished_before_quit);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<RecordingResult>().outcome,
             RecordingResult::Outcome::Saved);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QVERIFY(QFileInfo(file).size() > 0);  // the clip is kept
    QVERIFY(brimsnap::testing::has_ended(pid));
    QVERIFY(!f.parts.panel.isVisible());
    QVERIFY(!f.parts.toolbar.isVisible());
    QCOMPARE(f.script->count("error"), 0);
    qunsetenv("FAKE_RECORD_QUIT_SECONDS");
}

QTEST_MAIN(RecordingSessionTest)
#include "test_recording_session.moc"
