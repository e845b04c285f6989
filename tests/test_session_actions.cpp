#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <memory>

#include "platform/platform_texts.h"
#include "recording/capture_form.h"
#include "recording/ffmpeg_recorder.h"
#include "recording/recording_session.h"
#include "support/process_scan.h"
#include "support/recording_support.h"

using brimsnap::CaptureForm;
using brimsnap::FfmpegRecorder;
using brimsnap::RecordingSession;
using brimsnap::SessionPhase;
using brimsnap::SessionSetup;
using brimsnap::SessionState;
using brimsnap::testing::fixture;

namespace {

const brimsnap::CaptureRegion REGION{100, 60, 320, 240};

int open_descriptors() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                .size());
}

QStringList texts(const QSignalSpy& spy) {
    QStringList out;
    for (const QList<QVariant>& emitted : spy) {
        out << emitted.first().toString();
    }
    return out;
}

QList<SessionPhase> phases(const QSignalSpy& spy) {
    QList<SessionPhase> out;
    for (const QList<QVariant>& emitted : spy) {
        out << emitted.first().value<SessionState>().phase;
    }
    return out;
}

}  // namespace

// The recording session on its own, against a stand-in ffmpeg: its actions in every state, the
// countdown into a recording, and the starts it refuses.
class SessionActionsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void actions_are_guarded_by_the_state_data();
    void actions_are_guarded_by_the_state();
    void countdown_completes_into_a_recording();
    void countdown_cancelled_records_nothing_data();
    void countdown_cancelled_records_nothing();
    void refused_start_leaves_no_file_data();
    void refused_start_leaves_no_file();
    void wayland_consent_is_asked_once();
    void portal_session_asks_nothing();
    void fast_cycles_leave_nothing_behind();

  private:
    // The stand-in ffmpeg unless the setup names another program, or none (found = false).
    std::unique_ptr<RecordingSession> make_session(SessionSetup setup = {}, bool found = true);
    void reach(RecordingSession& session, SessionPhase phase);
    static void wait_idle(RecordingSession& session);
    QStringList clip_folder_entries() const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<CaptureForm> form_;
    QStringList asked_;
    bool answer_ = false;
};

void SessionActionsTest::initTestCase() {
    QVERIFY2(QFileInfo(fixture("fake_ffmpeg_record.sh")).isExecutable(), "BRIMSNAP_FIXTURES unset");
}

void SessionActionsTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    qputenv("FAKE_RECORD_LOG", dir_->filePath("args.log").toLocal8Bit());
    qputenv("FAKE_RECORD_MODE", "ok");
    form_ = std::make_unique<CaptureForm>();
    form_->output_dir().set(dir_->filePath("clips"));
    asked_.clear();
    answer_ = false;
}

void SessionActionsTest::cleanup() {
    form_.reset();
    dir_.reset();
}

std::unique_ptr<RecordingSession> SessionActionsTest::make_session(SessionSetup setup, bool found) {
    if (found && setup.ffmpeg.isEmpty()) {
        setup.ffmpeg = fixture("fake_ffmpeg_record.sh");
    }
    auto session =
        std::make_unique<RecordingSession>(*form_, std::make_unique<FfmpegRecorder>(), setup);
    session->set_question([this](const QString& text, bool) {
        asked_ << text;
        return answer_;
    });
    return session;
}

QStringList SessionActionsTest::clip_folder_entries() const {
    return QDir(dir_->filePath("clips")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

// Counting holds while the test runs, as its seconds are whole ones; Starting and Finishing
// hold until the event loop runs.
void SessionActionsTest::reach(RecordingSession& session, SessionPhase phase) {
    if (phase == SessionPhase::Idle) {
        return;
    }
    if (phase == SessionPhase::Counting) {
        form_->countdown().set(CaptureForm::countdown_choices().at(1));
        session.start(REGION);
        QCOMPARE(session.state().phase, SessionPhase::Counting);
        QCOMPARE(session.state().seconds_left, 3);
        return;
    }
    session.start(REGION);
    QCOMPARE(session.state().phase, SessionPhase::Starting);
    if (phase == SessionPhase::Starting) {
        return;
    }
    QTRY_COMPARE(session.state().phase, SessionPhase::Recording);
    if (phase == SessionPhase::Paused) {
        QVERIFY(session.pause());
    } else if (phase == SessionPhase::Finishing) {
        session.stop();
    }
    QCOMPARE(session.state().phase, phase);
}

void SessionActionsTest::wait_idle(RecordingSession& session) {
    const SessionPhase phase = session.state().phase;
    if (phase != SessionPhase::Idle && phase != SessionPhase::Finishing) {
        session.stop();
    }
    QTRY_COMPARE_WITH_TIMEOUT(session.state().phase, SessionPhase::Idle, 20000);
}

void SessionActionsTest::actions_are_guarded_by_the_state_data() {
    QTest::addColumn<SessionPhase>("from");
    QTest::addColumn<QString>("action");
    QTest::addColumn<SessionPhase>("after");
    QTest::addColumn<QString>("said");  // the status or box it brings; "" for none
    QTest::addColumn<bool>("asked");
    using P = SessionPhase;
    const QString busy = "A recording is already running.";
    const QString cancelled = "Countdown cancelled";
    struct Row {
        P from;
        const char* action;
        P after;
        QString said;
        bool asked;
    };
    const Row rows[] = {
        {P::Idle, "start", P::Starting, "", false},
        {P::Idle, "toggle", P::Starting, "", false},
        {P::Idle, "toggle_pause", P::Idle, "", false},
        {P::Idle, "pause", P::Idle, "", false},
        {P::Idle, "resume", P::Idle, "", false},
        {P::Idle, "stop", P::Idle, "Ready", false},
        {P::Idle, "delete", P::Idle, "No active recording to delete", false},
        {P::Idle, "cancel_countdown", P::Idle, "", false},
        {P::Counting, "start", P::Counting, busy, false},
        {P::Counting, "toggle", P::Idle, cancelled, false},
        {P::Counting, "toggle_pause", P::Counting, "", false},
        {P::Counting, "pause", P::Counting, "", false},
        {P::Counting, "resume", P::Counting, "", false},
        {P::Counting, "stop", P::Idle, cancelled, false},
        {P::Counting, "delete", P::Idle, cancelled, false},
        {P::Counting, "cancel_countdown", P::Idle, cancelled, false},
        {P::Starting, "start", P::Starting, busy, false},
        {P::Starting, "toggle", P::Finishing, "Finishing clip...", false},
        {P::Starting, "toggle_pause", P::Starting, "", false},
        {P::Starting, "pause", P::Starting, "", false},
        {P::Starting, "resume", P::Starting, "", false},
        {P::Starting, "stop", P::Finishing, "Finishing clip...", false},
        {P::Starting, "delete", P::Starting, "", true},
        {P::Starting, "delete yes", P::Finishing, "Finishing clip...", true},
        {P::Starting, "cancel_countdown", P::Starting, "", false},
        {P::Recording, "start", P::Recording, busy, false},
        {P::Recording, "toggle", P::Finishing, "Finishing clip...", false},
        {P::Recording, "toggle_pause", P::Paused, "Recording paused", false},
        {P::Recording, "pause", P::Paused, "Recording paused", false},
        {P::Recording, "resume", P::Recording, "", false},
        {P::Recording, "stop", P::Finishing, "Finishing clip...", false},
        // Paused while the question is open, and resumed on No.
        {P::Recording, "delete", P::Recording, "Recording resumed", true},
        {P::Recording, "delete yes", P::Finishing, "Finishing clip...", true},
        {P::Recording, "cancel_countdown", P::Recording, "", false},
        {P::Paused, "start", P::Paused, busy, false},
        {P::Paused, "toggle", P::Finishing, "Finishing clip...", false},
        {P::Paused, "toggle_pause", P::Recording, "Recording resumed", false},
        {P::Paused, "pause", P::Paused, "", false},
        {P::Paused, "resume", P::Recording, "Recording resumed", false},
        {P::Paused, "stop", P::Finishing, "Finishing clip...", false},
        {P::Paused, "delete", P::Paused, "", true},
        {P::Paused, "delete yes", P::Finishing, "Finishing clip...", true},
        {P::Paused, "cancel_countdown", P::Paused, "", false},
        {P::Finishing, "start", P::Finishing, "", false},
        {P::Finishing, "toggle", P::Finishing, "", false},
        {P::Finishing, "toggle_pause", P::Finishing, "", false},
        {P::Finishing, "pause", P::Finishing, "", false},
        {P::Finishing, "resume", P::Finishing, "", false},
        {P::Finishing, "stop", P::Finishing, "", false},
        {P::Finishing, "delete", P::Finishing, "", false},
        {P::Finishing, "cancel_countdown", P::Finishing, "", false},
    };
    for (const Row& row : rows) {
        QTest::addRow("%s %s", brimsnap::session_phase_name(row.from), row.action)
            << row.from << QString::fromLatin1(row.action) << row.after << row.said << row.asked;
    }
}

void SessionActionsTest::actions_are_guarded_by_the_state() {
    QFETCH(SessionPhase, from);
    QFETCH(QString, action);
    QFETCH(SessionPhase, after);
    QFETCH(QString, said);
    QFETCH(bool, asked);
    const std::unique_ptr<RecordingSession> session = make_session();
    reach(*session, from);
    if (QTest::currentTestFailed()) {
        return;
    }
    QSignalSpy changes(session.get(), &RecordingSession::state_changed);
    QSignalSpy statuses(session.get(), &RecordingSession::status);
    QSignalSpy infos(session.get(), &RecordingSession::info);
    QSignalSpy errors(session.get(), &RecordingSession::error);
    answer_ = action == "delete yes";
    if (action == "start") {
        session->start(REGION);
    } else if (action == "toggle") {
        session->toggle(REGION);
    } else if (action == "toggle_pause") {
        session->toggle_pause();
    } else if (action == "pause") {
        session->pause();
    } else if (action == "resume") {
        session->resume();
    } else if (action == "stop") {
        session->stop();
    } else if (action.startsWith("delete")) {
        session->delete_recording();
    } else {
        session->cancel_countdown();
    }
    QCOMPARE(session->state().phase, after);
    if (after == from) {
        // Nothing changed, or it changed and came back (a delete answered No).
        QVERIFY(changes.isEmpty() || phases(changes).last() == from);
    } else {
        QCOMPARE(phases(changes).last(), after);
    }
    const QStringList told = texts(statuses) + texts(infos);
    if (said.isEmpty()) {
        QVERIFY2(told.isEmpty(), qPrintable(told.join(" | ")));
    } else {
        QVERIFY2(told.contains(said), qPrintable(told.join(" | ")));
    }
    QCOMPARE(asked_.isEmpty(), !asked);
    QVERIFY(errors.isEmpty());
    wait_idle(*session);
}

void SessionActionsTest::countdown_completes_into_a_recording() {
    form_->countdown().set(CaptureForm::countdown_choices().at(1));
    const std::unique_ptr<RecordingSession> session = make_session({.countdown_step_ms = 40});
    QSignalSpy changes(session.get(), &RecordingSession::state_changed);
    QSignalSpy windows(session.get(), &RecordingSession::capture_windows);
    QSignalSpy offers(session.get(), &RecordingSession::clip_offered);
    session->start(REGION);
    // Nothing is recorded before zero: the recorder at most holds its first part ready.
    QCOMPARE(session->recorder().state(), brimsnap::RecordingState::Idle);
    QTRY_COMPARE(session->state().phase, SessionPhase::Recording);
    QVERIFY(QFileInfo::exists(dir_->filePath("args.log")));
    QList<int> seconds;
    for (const QList<QVariant>& emitted : changes) {
        const auto state = emitted.first().value<SessionState>();
        if (state.phase == SessionPhase::Counting) {
            seconds << state.seconds_left;
        }
    }
    QCOMPARE(seconds, (QList<int>{3, 2, 1}));
    QCOMPARE(phases(changes).mid(3),
             (QList<SessionPhase>{SessionPhase::Starting, SessionPhase::Recording}));
    // The windows went up with the countdown, and stay up into the recording.
    QCOMPARE(windows.size(), 2);
    QCOMPARE(windows.at(0).first().toBool(), true);
    QCOMPARE(windows.at(1).first().toBool(), true);
    QCOMPARE(offers.size(), 1);
    QCOMPARE(offers.first().first().toString(), QString());

    QSignalSpy finished(session.get(), &RecordingSession::finished);
    wait_idle(*session);
    QCOMPARE(finished.size(), 1);
    const auto result = finished.first().first().value<brimsnap::RecordingResult>();
    QCOMPARE(result.outcome, brimsnap::RecordingResult::Outcome::Saved);
    QVERIFY(QFileInfo(result.file).size() > 0);
    QCOMPARE(offers.last().first().toString(), result.file);
    QCOMPARE(windows.last().first().toBool(), false);
}

void SessionActionsTest::countdown_cancelled_records_nothing_data() {
    QTest::addColumn<QString>("action");
    for (const char* action : {"stop", "delete", "toggle", "cancel_countdown"}) {
        QTest::newRow(action) << QString::fromLatin1(action);
    }
}

void SessionActionsTest::countdown_cancelled_records_nothing() {
    QFETCH(QString, action);
    form_->countdown().set(CaptureForm::countdown_choices().at(1));
    const std::unique_ptr<RecordingSession> session = make_session({.countdown_step_ms = 200});
    QSignalSpy windows(session.get(), &RecordingSession::capture_windows);
    QSignalSpy statuses(session.get(), &RecordingSession::status);
    session->start(REGION);
    QCOMPARE(session->state().phase, SessionPhase::Counting);
    QTRY_COMPARE(session->state().seconds_left, 2);
    if (action == "stop") {
        session->stop();
    } else if (action == "delete") {
        session->delete_recording();
    } else if (action == "toggle") {
        session->toggle(REGION);
    } else {
        session->cancel_countdown();
    }
    QCOMPARE(session->state(), SessionState{});
    QCOMPARE(texts(statuses), QStringList{"Countdown cancelled"});
    QCOMPARE(windows.size(), 2);
    QCOMPARE(windows.last().first().toBool(), false);
    QVERIFY(asked_.isEmpty());
    // Past the seconds that were left: no recorder ran, nothing was written.
    QSignalSpy changes(session.get(), &RecordingSession::state_changed);
    QVERIFY(!changes.wait(3 * 200 + 500));
    QVERIFY(brimsnap::testing::recorder_process(
                dynamic_cast<const FfmpegRecorder&>(session->recorder())) == nullptr);
    QCOMPARE(clip_folder_entries(), QStringList{});
}

void SessionActionsTest::refused_start_leaves_no_file_data() {
    QTest::addColumn<QString>("case_name");
    QTest::addColumn<QString>("message_part");
    const QString not_found = QString::fromUtf8(brimsnap::platform_texts().ffmpeg_not_found);
    QTest::newRow("no ffmpeg") << "no ffmpeg" << not_found;
    QTest::newRow("ffmpeg gone") << "ffmpeg gone" << not_found;
    QTest::newRow("full disk") << "full disk"
                               << "Not enough free disk space to start recording";
    QTest::newRow("bad folder") << "bad folder"
                                << "";
}

void SessionActionsTest::refused_start_leaves_no_file() {
    QFETCH(QString, case_name);
    QFETCH(QString, message_part);
    SessionSetup setup;
    const bool found = case_name != "no ffmpeg";
    if (case_name == "ffmpeg gone") {
        setup.ffmpeg = dir_->filePath("no-such-ffmpeg");
    } else if (case_name == "full disk") {
        setup.disk_limits.start_min_free = std::numeric_limits<qint64>::max();
    } else if (case_name == "bad folder") {
        // A file stands where the folder would be made.
        QFile blocker(dir_->filePath("clips"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        form_->output_dir().set(dir_->filePath("clips/inner"));
    }
    // Refused before any countdown begins.
    form_->countdown().set(CaptureForm::countdown_choices().at(1));
    const std::unique_ptr<RecordingSession> session = make_session(setup, found);
    QSignalSpy errors(session.get(), &RecordingSession::error);
    QSignalSpy changes(session.get(), &RecordingSession::state_changed);
    QSignalSpy windows(session.get(), &RecordingSession::capture_windows);
    session->start(REGION);
    QCOMPARE(errors.size(), 1);
    const QString message = errors.first().first().toString();
    QVERIFY2(!message.isEmpty() && message.contains(message_part), qPrintable(message));
    QCOMPARE(session->state(), SessionState{});
    QVERIFY(changes.isEmpty());
    QVERIFY(windows.isEmpty());
    QVERIFY(!QFileInfo::exists(dir_->filePath("args.log")));
    if (case_name != "bad folder") {
        QCOMPARE(clip_folder_entries(), QStringList{});
    }
}

void SessionActionsTest::wayland_consent_is_asked_once() {
    const std::unique_ptr<RecordingSession> session =
        make_session({.kind = brimsnap::SessionKind::Wayland});
    session->start(REGION);
    QCOMPARE(asked_, QStringList{brimsnap::wayland_recording_question()});
    QCOMPARE(session->state().phase, SessionPhase::Idle);
    answer_ = true;
    session->start(REGION);
    QCOMPARE(asked_.size(), 2);
    QCOMPARE(session->state().phase, SessionPhase::Starting);
    wait_idle(*session);
    session->start(REGION);
    QCOMPARE(asked_.size(), 2);
    QCOMPARE(session->state().phase, SessionPhase::Starting);
    wait_idle(*session);
}

// The desktop's portal asks for itself: no question before recording, and the status does not
// warn of black clips.
void SessionActionsTest::portal_session_asks_nothing() {
    const std::unique_ptr<RecordingSession> session =
        make_session({.kind = brimsnap::SessionKind::Wayland, .screen_portal = true});
    QVERIFY(session->startup_status({}) != brimsnap::wayland_status());
    session->start(REGION);
    QVERIFY(asked_.isEmpty());
    QCOMPARE(session->state().phase, SessionPhase::Starting);
    wait_idle(*session);
}

// Thirty Start/Stop cycles with no gap between them, each stopped as soon as it records: every clip
// is saved, no box comes, and afterwards no child of the recorder (ffmpeg, its watchdog) lives on
// and the descriptors are back where they were.
void SessionActionsTest::fast_cycles_leave_nothing_behind() {
    const QByteArray marker = "BRIMSNAP_CYCLE_MARK=" + dir_->path().toLocal8Bit();
    qputenv("BRIMSNAP_CYCLE_MARK", dir_->path().toLocal8Bit());
    const auto unmark = qScopeGuard([] { qunsetenv("BRIMSNAP_CYCLE_MARK"); });
    const std::unique_ptr<RecordingSession> session = make_session();
    QSignalSpy infos(session.get(), &RecordingSession::info);
    QSignalSpy errors(session.get(), &RecordingSession::error);
    QSignalSpy finished(session.get(), &RecordingSession::finished);
    // One cycle first, so what the first recording sets up once (timers, the join's objects)
    // counts as the idle program's.
    session->start(REGION);
    QTRY_COMPARE_WITH_TIMEOUT(session->state().phase, SessionPhase::Recording, 20000);
    session->stop();
    QTRY_COMPARE_WITH_TIMEOUT(session->state().phase, SessionPhase::Idle, 20000);
    const int idle_descriptors = open_descriptors();
    constexpr int CYCLES = 30;
    for (int cycle = 0; cycle < CYCLES; ++cycle) {
        session->start(REGION);
        QCOMPARE(session->state().phase, SessionPhase::Starting);
        QTRY_COMPARE_WITH_TIMEOUT(session->state().phase, SessionPhase::Recording, 20000);
        session->stop();
        QTRY_COMPARE_WITH_TIMEOUT(session->state().phase, SessionPhase::Idle, 20000);
    }
    QCOMPARE(finished.size(), CYCLES + 1);
    QCOMPARE(texts(infos), QStringList{});
    QVERIFY2(errors.isEmpty(),
             errors.isEmpty() ? "" : qPrintable(errors.first().first().toString()));
    QTRY_COMPARE_WITH_TIMEOUT(brimsnap::testing::processes_with_environment(marker),
                              QList<qint64>{}, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(open_descriptors(), idle_descriptors, 10000);
}

QTEST_MAIN(SessionActionsTest)
#include "test_session_actions.moc"
