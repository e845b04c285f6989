#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "base/helpers.h"
#include "recording/clip_check.h"
#include "recording/clip_join.h"
#include "recording/clip_parts.h"
#include "recording/clip_recovery.h"
#include "recording/ffmpeg_recorder.h"
#include "support/recording_support.h"
#include "tooling/process_stop.h"
#include "ui/mini_toolbar.h"

using brimsnap::FfmpegRecorder;
using brimsnap::RecordingResult;
using brimsnap::RecordingState;
using brimsnap::testing::fixture;
using brimsnap::testing::has_ended;
using brimsnap::testing::last_logged;
using brimsnap::testing::log_record_arguments;
using brimsnap::testing::logged;
using brimsnap::testing::recorder_process;

namespace {

RecordingResult result_of(const QSignalSpy& finished) {
    return finished.isEmpty() ? RecordingResult{}
                              : finished.first().first().value<RecordingResult>();
}

}  // namespace

// The recorder on its own, against a stand-in ffmpeg: its states and their guards, the end of a
// recording however ffmpeg behaves, and the recorded-time clock.
class FfmpegRecorderTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void transitions_are_guarded_data();
    void transitions_are_guarded();
    void end_is_judged_data();
    void end_is_judged();
    void recorder_that_cannot_start_ends_in_failure_data();
    void recorder_that_cannot_start_ends_in_failure();
    void existing_clip_is_never_overwritten();
    void stop_before_first_encoded_frame_keeps_it_data();
    void stop_before_first_encoded_frame_keeps_it();
    void clock_leaves_pauses_out();
    void recorder_destroyed_while_recording_keeps_its_parts();
    void recorder_destroyed_with_a_deaf_part_returns_soon_data();
    void recorder_destroyed_with_a_deaf_part_returns_soon();
    void parts_are_joined_into_the_clip_data();
    void parts_are_joined_into_the_clip();
    void audio_input_that_stops_is_reported();

  private:
    brimsnap::RecordRequest request() const;
    void reach(FfmpegRecorder& recorder, RecordingState state);
    static void wait_idle(FfmpegRecorder& recorder);

    std::unique_ptr<QTemporaryDir> dir_;
};

void FfmpegRecorderTest::initTestCase() {
    QVERIFY2(QFileInfo(fixture("fake_ffmpeg_record.sh")).isExecutable(), "BRIMSNAP_FIXTURES unset");
}

void FfmpegRecorderTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir(dir_->path()).mkpath("clips"));
    log_record_arguments(*dir_);
    qputenv("FAKE_RECORD_MODE", "ok");
}

void FfmpegRecorderTest::cleanup() {
    dir_.reset();
}

brimsnap::RecordRequest FfmpegRecorderTest::request() const {
    brimsnap::RecordRequest request;
    request.ffmpeg = fixture("fake_ffmpeg_record.sh");
    request.folder = dir_->filePath("clips");
    request.prefix = "brimsnap-clip";
    request.region = {100, 60, 320, 240};
    return request;
}

void FfmpegRecorderTest::reach(FfmpegRecorder& recorder, RecordingState state) {
    if (state == RecordingState::Idle) {
        return;
    }
    QVERIFY(recorder.start(request()));
    QCOMPARE(recorder.state(), RecordingState::Starting);
    if (state == RecordingState::Starting) {
        return;
    }
    QTRY_COMPARE(recorder.state(), RecordingState::Recording);
    if (state == RecordingState::Paused) {
        QVERIFY(recorder.pause());
    } else if (state == RecordingState::Finishing) {
        QVERIFY(recorder.stop());
    }
    QCOMPARE(recorder.state(), state);
}

void FfmpegRecorderTest::wait_idle(FfmpegRecorder& recorder) {
    const RecordingState state = recorder.state();
    if (state != RecordingState::Idle && state != RecordingState::Finishing) {
        QVERIFY(recorder.stop());
    }
    QTRY_COMPARE_WITH_TIMEOUT(recorder.state(), RecordingState::Idle, 20000);
}

void FfmpegRecorderTest::transitions_are_guarded_data() {
    QTest::addColumn<RecordingState>("from");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<RecordingState>("after");
    using S = RecordingState;
    struct Row {
        S from;
        const char* action;
        bool allowed;
        S after;
    };
    const Row rows[] = {
        {S::Idle, "start", true, S::Starting},
        {S::Idle, "pause", false, S::Idle},
        {S::Idle, "resume", false, S::Idle},
        {S::Idle, "stop", false, S::Idle},
        {S::Idle, "stop_and_delete", false, S::Idle},
        {S::Starting, "start", false, S::Starting},
        {S::Starting, "pause", false, S::Starting},
        {S::Starting, "resume", false, S::Starting},
        {S::Starting, "stop", true, S::Finishing},
        {S::Starting, "stop_and_delete", true, S::Finishing},
        {S::Recording, "start", false, S::Recording},
        {S::Recording, "pause", true, S::Paused},
        {S::Recording, "resume", false, S::Recording},
        {S::Recording, "stop", true, S::Finishing},
        {S::Recording, "stop_and_delete", true, S::Finishing},
        {S::Paused, "start", false, S::Paused},
        {S::Paused, "pause", false, S::Paused},
        {S::Paused, "resume", true, S::Recording},
        {S::Paused, "stop", true, S::Finishing},
        {S::Paused, "stop_and_delete", true, S::Finishing},
        {S::Finishing, "start", false, S::Finishing},
        {S::Finishing, "pause", false, S::Finishing},
        {S::Finishing, "resume", false, S::Finishing},
        {S::Finishing, "stop", false, S::Finishing},
        {S::Finishing, "stop_and_delete", false, S::Finishing},
    };
    for (const Row& row : rows) {
        QTest::addRow("%s %s", recording_state_name(row.from), row.action)
            << row.from << QString::fromLatin1(row.action) << row.allowed << row.after;
    }
}

void FfmpegRecorderTest::transitions_are_guarded() {
    QFETCH(RecordingState, from);
    QFETCH(QString, action);
    QFETCH(bool, allowed);
    QFETCH(RecordingState, after);
    FfmpegRecorder recorder;
    reach(recorder, from);
    if (QTest::currentTestFailed()) {
        return;
    }
    QSignalSpy changes(&recorder, &brimsnap::Recorder::state_changed);
    QSignalSpy refused(&recorder, &brimsnap::Recorder::refused);
    const QString was_output = recorder.output_path();
    if (allowed) {
        QTest::failOnWarning(QRegularExpression("refused"));
    } else {
        // A refusal is logged, and nothing else happens.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Recorder: \\w+ refused while %1$")
                                   .arg(QString::fromLatin1(recording_state_name(from)))));
    }

    bool done = false;
    if (action == "start") {
        done = recorder.start(request());
    } else if (action == "pause") {
        done = recorder.pause();
    } else if (action == "resume") {
        done = recorder.resume();
    } else if (action == "stop") {
        done = recorder.stop();
    } else {
        done = recorder.stop_and_delete();
    }

    QCOMPARE(done, allowed);
    QCOMPARE(recorder.state(), after);
    QCOMPARE(refused.size(), 0);
    if (allowed) {
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().value<RecordingState>(), after);
    } else {
        QCOMPARE(changes.size(), 0);
        QCOMPARE(recorder.output_path(), was_output);
    }
    wait_idle(recorder);
}

void FfmpegRecorderTest::end_is_judged_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("action");
    QTest::addColumn<RecordingResult::Outcome>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("clip_left");
    using O = RecordingResult::Outcome;
    QTest::newRow("stopped") << "ok"
                             << "stop" << O::Saved << "" << true;
    QTest::newRow("deleted") << "ok"
                             << "stop_and_delete" << O::Deleted << "" << false;
    QTest::newRow("paused, then deleted") << "ok"
                                          << "pause, stop_and_delete" << O::Deleted << "" << false;
    QTest::newRow("nothing written") << "empty"
                                     << "stop" << O::Failed << "no clip was written" << false;
    QTest::newRow("header only") << "header"
                                 << "stop" << O::Failed << "holds no playable video" << true;
    QTest::newRow("ended on its own")
        << "fail"
        << "" << O::Failed << "The recorder stopped on its own (exited with code 1)" << false;
    // Neither "q" nor SIGTERM end it: it is killed 8 + 5 s after the stop.
    QTest::newRow("deaf to q and SIGTERM") << "stubborn"
                                           << "stop" << O::Failed << "no clip was written" << false;
}

void FfmpegRecorderTest::end_is_judged() {
    QFETCH(QString, mode);
    QFETCH(QString, action);
    QFETCH(RecordingResult::Outcome, outcome);
    QFETCH(QString, message);
    QFETCH(bool, clip_left);
    qputenv("FAKE_RECORD_MODE", mode.toLocal8Bit());
    FfmpegRecorder recorder;
    QSignalSpy finished(&recorder, &brimsnap::Recorder::finished);
    QVERIFY(recorder.start(request()));
    const QString clip = recorder.output_path();
    qint64 pid = 0;
    if (!action.isEmpty()) {
        QTRY_COMPARE(recorder.state(), RecordingState::Recording);
        pid = recorder_process(recorder)->processId();
        if (action.startsWith("pause")) {
            QVERIFY(recorder.pause());
            // Its part is finished at once.
            QTRY_VERIFY(has_ended(pid));
        }
        QVERIFY(action.endsWith("delete") ? recorder.stop_and_delete() : recorder.stop());
        QCOMPARE(recorder.state(), RecordingState::Finishing);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(recorder.state(), RecordingState::Idle);
    QVERIFY(recorder.output_path().isEmpty());
    const RecordingResult result = result_of(finished);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.file, clip);
    QVERIFY2(message.isEmpty() ? result.message.isEmpty() : result.message.contains(message),
             qPrintable(result.message));
    if (outcome == RecordingResult::Outcome::Failed) {
        QVERIFY2(result.message.contains(QDir::toNativeSeparators(clip)),
                 qPrintable(result.message));
    }
    if (mode == "fail") {
        // ffmpeg's last words come with it.
        QVERIFY2(result.message.contains("Cannot open display :42"), qPrintable(result.message));
    }
    QCOMPARE(QFileInfo::exists(clip), clip_left);
    if (pid > 0) {
        QVERIFY(has_ended(pid));
    }
    QVERIFY(recorder_process(recorder) == nullptr);
}

void FfmpegRecorderTest::recorder_that_cannot_start_ends_in_failure_data() {
    QTest::addColumn<bool>("stop_at_once");
    QTest::newRow("left to start") << false;
    QTest::newRow("stopped while starting") << true;
}

void FfmpegRecorderTest::recorder_that_cannot_start_ends_in_failure() {
    QFETCH(bool, stop_at_once);
    const QString program = dir_->filePath("ffmpeg-not-executable");
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a program");
    file.close();
    brimsnap::RecordRequest asked = request();
    asked.ffmpeg = program;
    FfmpegRecorder recorder;
    QSignalSpy finished(&recorder, &brimsnap::Recorder::finished);
    QSignalSpy changes(&recorder, &brimsnap::Recorder::state_changed);
    QVERIFY(recorder.start(asked));
    if (stop_at_once) {
        QVERIFY(recorder.stop());
    }
    // Whoever waits for the recording's end (a stop, the program's close) hears it.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(recorder.state(), RecordingState::Idle);
    QCOMPARE(changes.last().first().value<RecordingState>(), RecordingState::Idle);
    QVERIFY(recorder.output_path().isEmpty());
    const RecordingResult result = result_of(finished);
    QCOMPARE(result.outcome, RecordingResult::Outcome::Failed);
    QVERIFY2(result.message.contains(program) && result.message.contains("ermission"),
             qPrintable(result.message));
    QTest::qWait(100);
    QCOMPARE(finished.size(), 1);
}

void FfmpegRecorderTest::stop_before_first_encoded_frame_keeps_it_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("stopped") << "stop";
    QTest::newRow("paused, then stopped") << "pause";
}

// ffmpeg told to quit before its encoder has a frame writes nothing: a busy machine takes about
// a second from the first grab to there, so a short stretch would be lost.
void FfmpegRecorderTest::stop_before_first_encoded_frame_keeps_it() {
    QFETCH(QString, action);
    qputenv("FAKE_RECORD_MODE", "late_encoder");
    qputenv("FAKE_ENCODE_SECONDS", "1");
    const auto restore = qScopeGuard([] { qunsetenv("FAKE_ENCODE_SECONDS"); });
    FfmpegRecorder recorder;
    QSignalSpy finished(&recorder, &brimsnap::Recorder::finished);
    QVERIFY(recorder.start(request()));
    QTRY_COMPARE(recorder.state(), RecordingState::Recording);
    const qint64 pid = recorder_process(recorder)->processId();
    if (action == "pause") {
        QVERIFY(recorder.pause());
        QTRY_VERIFY_WITH_TIMEOUT(has_ended(pid), 10000);
    }
    QVERIFY(recorder.stop());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    const RecordingResult result = result_of(finished);
    QVERIFY2(result.outcome == RecordingResult::Outcome::Saved, qPrintable(result.message));
    QVERIFY(QFileInfo(result.file).size() > 0);
}

void FfmpegRecorderTest::existing_clip_is_never_overwritten() {
    const QDir clips(dir_->filePath("clips"));
    // The names of this second and the next are taken already.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int s = 0; s < 2; ++s) {
        taken << clips.filePath(brimsnap::timestamp_name("brimsnap-clip", "mp4", now.addSecs(s)));
        QFile file(taken.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier clip");
    }
    FfmpegRecorder recorder;
    QVERIFY(recorder.start(request()));
    const QString file = recorder.output_path();
    QVERIFY(!taken.contains(file));
    QVERIFY(QRegularExpression("-\\d{6}-2\\.mp4$").match(file).hasMatch());
    QTRY_COMPARE(recorder.state(), RecordingState::Recording);
    wait_idle(recorder);
    QVERIFY(QFileInfo(file).size() > 0);
    for (const QString& path : taken) {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier clip"));
    }
}

void FfmpegRecorderTest::clock_leaves_pauses_out() {
    FfmpegRecorder recorder;
    brimsnap::MiniToolbar bar;
    connect(&recorder, &brimsnap::Recorder::state_changed, &bar, &brimsnap::MiniToolbar::set_state);
    connect(&recorder, &brimsnap::Recorder::recorded_time_changed, &bar,
            &brimsnap::MiniToolbar::set_recorded_time);
    // Wall time from the first Recording on, and the paused stretches within it, taken at the
    // moments the recorder announces.
    QElapsedTimer wall;
    QElapsedTimer pause;
    qint64 paused_ms = 0;
    connect(&recorder, &brimsnap::Recorder::state_changed, [&](RecordingState state) {
        if (state == RecordingState::Recording && !wall.isValid()) {
            wall.start();
        } else if (state == RecordingState::Paused) {
            pause.start();
        } else if (state == RecordingState::Recording) {
            paused_ms += pause.elapsed();
        }
    });
    QSignalSpy times(&recorder, &brimsnap::Recorder::recorded_time_changed);
    const auto last_time = [&times] { return times.last().first().toLongLong(); };

    QVERIFY(recorder.start(request()));
    QTRY_COMPARE(recorder.state(), RecordingState::Recording);
    for (const int run_ms : {1300, 1200}) {
        QTest::qWait(run_ms);
        QVERIFY(recorder.pause());
        const qint64 frozen = recorder.recorded_ms();
        const QString label = "PAUSED " + brimsnap::recorded_time_text(frozen);
        QCOMPARE(bar.state_label()->text(), label);
        QCOMPARE(last_time(), frozen);
        const qsizetype reported = times.size();
        QTest::qWait(700);
        // Nothing counts while paused.
        QCOMPARE(recorder.recorded_ms(), frozen);
        QCOMPARE(times.size(), reported);
        QCOMPARE(bar.state_label()->text(), label);
        QVERIFY(recorder.resume());
    }
    QTest::qWait(900);
    const qint64 recorded = recorder.recorded_ms();
    const qint64 expected = wall.elapsed() - paused_ms;
    QVERIFY2(
        qAbs(recorded - expected) <= 50,
        qPrintable(QString("recorded %1 ms, wall minus pauses %2 ms").arg(recorded).arg(expected)));
    QVERIFY(paused_ms >= 1400);
    QVERIFY(recorded >= 3400);
    // Every whole second was announced, in order, and the label shows the latest.
    QList<qint64> seconds;
    for (const QList<QVariant>& emitted : times) {
        seconds << emitted.first().toLongLong() / 1000;
    }
    QVERIFY(std::is_sorted(seconds.begin(), seconds.end()));
    for (qint64 s = 0; s <= last_time() / 1000; ++s) {
        QVERIFY2(seconds.contains(s), qPrintable(QString("second %1 missing").arg(s)));
    }
    QCOMPARE(bar.state_label()->text(), "REC " + brimsnap::recorded_time_text(last_time()));
    QCOMPARE(bar.state_label()->accessibleName(), bar.state_label()->text());

    wait_idle(recorder);
    QVERIFY(recorder.recorded_ms() >= recorded);
    // The next recording counts from zero.
    QVERIFY(recorder.start(request()));
    QCOMPARE(recorder.recorded_ms(), qint64{0});
    QCOMPARE(last_time(), qint64{0});
    QCOMPARE(bar.state_label()->text(), QString("REC 00:00"));
    wait_idle(recorder);
}

void FfmpegRecorderTest::recorder_destroyed_while_recording_keeps_its_parts() {
    auto recorder = std::make_unique<FfmpegRecorder>();
    QVERIFY(recorder->start(request()));
    const QString clip = recorder->output_path();
    QTRY_COMPARE(recorder->state(), RecordingState::Recording);
    const qint64 pid = recorder_process(*recorder)->processId();
    recorder.reset();
    QVERIFY(has_ended(pid));
    // The part is finished, and the next start's recovery joins it into the clip.
    const QString parts = brimsnap::parts_folder(clip);
    QVERIFY(brimsnap::ClipJoin::has_playable_part(parts));
    QCOMPARE(brimsnap::ClipRecovery::leftovers(dir_->filePath("clips")), QStringList{parts});
    qputenv("FAKE_JOIN_LOG", dir_->filePath("join.log").toLocal8Bit());
    brimsnap::ClipRecovery recovery;
    QSignalSpy recovered(&recovery, &brimsnap::ClipRecovery::recovered);
    QSignalSpy done(&recovery, &brimsnap::ClipRecovery::done);
    recovery.start(fixture("fake_ffmpeg_record.sh"), dir_->filePath("clips"));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
    QCOMPARE(recovered.size(), 1);
    QCOMPARE(recovered.first().first().toString(), clip);
    QVERIFY(brimsnap::mp4_is_plain_index_first(clip));
    QVERIFY(!QFileInfo::exists(parts));
    const QStringList join = logged(dir_->filePath("join.log"));
    QVERIFY(join.contains("+faststart") || join.contains("-moov_size"));
}

void FfmpegRecorderTest::recorder_destroyed_with_a_deaf_part_returns_soon_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("deaf to q") << "deaf";
    QTest::newRow("deaf to the signal too") << "stubborn";
}

void FfmpegRecorderTest::recorder_destroyed_with_a_deaf_part_returns_soon() {
    QFETCH(QString, mode);
    qputenv("FAKE_RECORD_MODE", mode.toLatin1());
    auto recorder = std::make_unique<FfmpegRecorder>();
    QVERIFY(recorder->start(request()));
    QTRY_COMPARE(recorder->state(), RecordingState::Recording);
    const qint64 pid = recorder_process(*recorder)->processId();
    QElapsedTimer going;
    going.start();
    recorder.reset();
    const qint64 took_ms = going.elapsed();
    // A stop waits this long for the quit command alone; the recorder's end holds the event
    // loop for far less, and leaves no process behind.
    const int quit_wait_ms = brimsnap::StopSteps{}.quit_wait_ms;
    QVERIFY2(took_ms < quit_wait_ms / 4, qPrintable(QString("took %1 ms").arg(took_ms)));
    QVERIFY(has_ended(pid));
}

void FfmpegRecorderTest::parts_are_joined_into_the_clip_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("join_mode");
    QTest::addColumn<int>("pauses");
    QTest::addColumn<RecordingResult::Outcome>("outcome");
    QTest::addColumn<QString>("message");
    using O = RecordingResult::Outcome;
    QTest::newRow("one part") << "ok"
                              << "ok" << 0 << O::Saved << "";
    QTest::newRow("three parts") << "ok"
                                 << "ok" << 2 << O::Saved << "";
    QTest::newRow("recorder dies")
        << "dies"
        << "ok" << 0 << O::Failed << "The clip recorded until then was saved to";
    QTest::newRow("join fails") << "ok"
                                << "fail" << 1 << O::Failed
                                << "What was recorded is kept, as playable parts, in";
}

void FfmpegRecorderTest::parts_are_joined_into_the_clip() {
    QFETCH(QString, mode);
    QFETCH(QString, join_mode);
    QFETCH(int, pauses);
    QFETCH(RecordingResult::Outcome, outcome);
    QFETCH(QString, message);
    qputenv("FAKE_RECORD_MODE", mode.toLocal8Bit());
    qputenv("FAKE_JOIN_MODE", join_mode.toLocal8Bit());
    qputenv("FAKE_JOIN_LOG", dir_->filePath("join.log").toLocal8Bit());
    const auto restore = qScopeGuard([] { qunsetenv("FAKE_JOIN_MODE"); });
    FfmpegRecorder recorder;
    QSignalSpy finished(&recorder, &brimsnap::Recorder::finished);
    QVERIFY(recorder.start(request()));
    const QString clip = recorder.output_path();
    const QString parts = brimsnap::parts_folder(clip);
    QVERIFY(QFileInfo(parts).isDir());
    QVERIFY(QFileInfo(parts).fileName().startsWith('.'));
    QTRY_COMPARE(recorder.state(), RecordingState::Recording);
    // Every part records into a file of its own in the parts folder.
    QTRY_COMPARE(last_logged(dir_->filePath("args.log")), QDir(parts).filePath("part-001.mp4"));
    for (int i = 0; i < pauses; ++i) {
        QVERIFY(recorder.pause());
        QTest::qWait(200);
        QVERIFY(recorder.resume());
        QTRY_COMPARE(last_logged(dir_->filePath("args.log")),
                     QDir(parts).filePath(brimsnap::part_file_name(i + 2)));
    }
    if (mode != "dies") {
        QTest::qWait(300);
        QVERIFY(recorder.stop());
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    const RecordingResult result = result_of(finished);
    QCOMPARE(result.outcome, outcome);
    QVERIFY2(message.isEmpty() ? result.message.isEmpty() : result.message.contains(message),
             qPrintable(result.message));
    const QStringList join = logged(dir_->filePath("join.log"));
    QVERIFY2(join.contains("concat") && join.contains("copy") &&
                 (join.contains("+faststart") || join.contains("-moov_size")),
             qPrintable(join.join(' ')));
    QCOMPARE(join.value(join.size() - 1), clip);
    if (join_mode == "fail") {
        // Nothing is lost: the parts stay, and the box says where.
        QVERIFY(result.message.contains(QDir::toNativeSeparators(parts)));
        QVERIFY(result.message.contains("No space left on device"));
        QVERIFY(QFileInfo::exists(QDir(parts).filePath("part-001.mp4")));
        QVERIFY(QFileInfo::exists(QDir(parts).filePath("part-002.mp4")));
        // The journal lists both parts, the first cut where it was paused.
        QFile journal(QDir(parts).filePath("journal"));
        QVERIFY(journal.open(QIODevice::ReadOnly));
        const brimsnap::PartsJournal read = brimsnap::parse_journal(journal.readAll());
        QCOMPARE(read.clip, QFileInfo(clip).fileName());
        QCOMPARE(read.parts.size(), 2);
        QVERIFY(read.parts.at(0).cut_s.has_value());
        QVERIFY(!read.parts.at(1).cut_s.has_value());
        QVERIFY(!QFileInfo::exists(clip) || QFileInfo(clip).size() == 0);
    } else {
        QVERIFY(brimsnap::mp4_is_plain_index_first(clip));
        QVERIFY(!QFileInfo::exists(parts));
    }
    if (mode == "dies") {
        QVERIFY(result.message.contains(QDir::toNativeSeparators(clip)));
        QVERIFY(result.message.contains("exited with code 3"));
        QVERIFY(result.message.contains("out of memory"));
    }
}

void FfmpegRecorderTest::audio_input_that_stops_is_reported() {
    qputenv("FAKE_RECORD_MODE", "audio_stops");
    FfmpegRecorder recorder;
    QSignalSpy warnings(&recorder, &brimsnap::Recorder::warning);
    QSignalSpy finished(&recorder, &brimsnap::Recorder::finished);
    brimsnap::RecordRequest asked = request();
    asked.audio = true;
    asked.audio_device = "null.monitor";
    QVERIFY(recorder.start(asked));
    QTRY_COMPARE(warnings.size(), 1);
    const QString text = warnings.first().first().toString();
    QVERIFY2(QRegularExpression("^The audio input stopped at 00:0\\d; recording goes on without "
                                "sound$")
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    QTRY_COMPARE(recorder.state(), RecordingState::Recording);
    QTRY_VERIFY(logged(dir_->filePath("args.log")).contains("pulse"));
    // The part after a pause goes without the input.
    QVERIFY(recorder.pause());
    QVERIFY(recorder.resume());
    QTRY_VERIFY(!logged(dir_->filePath("args.log")).contains("pulse") &&
                last_logged(dir_->filePath("args.log")).endsWith("part-002.mp4"));
    QVERIFY(recorder.stop());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(warnings.size(), 1);
    const RecordingResult result = result_of(finished);
    QCOMPARE(result.outcome, RecordingResult::Outcome::Saved);
    QCOMPARE(result.warning, text);
}

QTEST_MAIN(FfmpegRecorderTest)
#include "test_ffmpeg_recorder.moc"
