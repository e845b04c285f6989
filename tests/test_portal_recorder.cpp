#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "platform/screencast_portal.h"
#include "recording/capture_backend.h"
#include "recording/portal_recorder.h"
#include "recording/record_command.h"
#include "support/app_fixture.h"
#include "support/fake_portal.h"
#include "support/recording_support.h"

using namespace brimsnap;

namespace {

const QStringList RAW_INPUT{"-f",         "rawvideo",    "-pix_fmt",
                            "bgr0",       "-video_size", "640x360",
                            "-framerate", "30",          "-use_wallclock_as_timestamps",
                            "1",          "-i",          "/dev/fd/9"};

}  // namespace

class TestPortalRecorder : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        qRegisterMetaType<RecordingResult>();
        qRegisterMetaType<RecordingState>();
    }

    // Frames handed over take the grabber's place and nothing else changes: the sound input
    // still opens first, and the encoder, the held part's options and the fragments are the
    // same as with x11grab.
    void video_input_replaces_the_grabber_data() {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("before");  // what comes ahead of the video input
        QTest::addColumn<QString>("after");   // the option right after it
        // A grabber's input thread queues up to two seconds of frames; without sound, a silent
        // second input gives it that thread.
        const QString silent_input = "-f lavfi -i anullsrc=r=8000:cl=mono -map 0:v -c:v";
        QTest::newRow("silent") << false << false
                                << "ffmpeg -y -stats_period 0.1 -thread_queue_size 60"
                                << silent_input;
        QTest::newRow("sound") << true << false
                               << "ffmpeg -y -stats_period 0.1 -f pulse -fragment_size 3840 -i "
                                  "null.monitor -thread_queue_size 60"
                               << "-c:v";
        QTest::newRow("held") << false << true
                              << "ffmpeg -y -stats_period 0.1 -thread_queue_size 60"
                              << silent_input;
    }
    void video_input_replaces_the_grabber() {
        QFETCH(bool, audio);
        QFETCH(bool, held);
        QFETCH(QString, before);
        QFETCH(QString, after);
        RecordCommand command;
        command.ffmpeg = "ffmpeg";
        command.platform = RecordPlatform::X11;
        command.display = ":99";
        command.area = QRect(0, 0, 640, 360);
        command.audio = audio;
        command.audio_device = "null.monitor";
        command.output = "/clips/part.mp4";
        command.fragmented = true;
        command.held = held;
        RecordCommand grabbed = command;
        command.video_input = VideoInput{"rawvideo", RAW_INPUT};
        QCOMPARE(grab_format(command), QString("rawvideo"));
        const QString line = record_command(command).join(' ');
        QVERIFY2(line.startsWith(before + ' ' + RAW_INPUT.join(' ') + ' ' + after),
                 qPrintable(line));
        QVERIFY(!line.contains("x11grab"));
        // Everything after the input is as the grabber's command has it.
        const QString grabbed_line = record_command(grabbed).join(' ');
        const QString tail = line.mid(line.indexOf(" -c:v"));
        QCOMPARE(tail, grabbed_line.mid(grabbed_line.indexOf(" -c:v")));
    }

    void backend_is_chosen_at_run_time_data() {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("portal_present");
        QTest::addColumn<QString>("forced");  // BRIMSNAP_CAPTURE, "-": not set
        QTest::addColumn<bool>("portal");
        QTest::addColumn<bool>("bus_asked");
        QTest::newRow("x11") << false << true << "-" << false << false;
        QTest::newRow("wayland with a portal") << true << true << "-" << true << true;
        QTest::newRow("wayland without") << true << false << "-" << false << true;
        QTest::newRow("forced x11 on wayland") << true << true << "x11" << false << false;
        QTest::newRow("forced portal on x11") << false << false << "portal" << true << false;
        QTest::newRow("forced in capitals") << true << true << " X11 " << false << false;
        QTest::newRow("unknown value") << true << true << "gdigrab" << true << true;
    }
    void backend_is_chosen_at_run_time() {
        QFETCH(bool, wayland);
        QFETCH(bool, portal_present);
        QFETCH(QString, forced);
        QFETCH(bool, portal);
        QFETCH(bool, bus_asked);
        QProcessEnvironment env;
        if (forced != "-") {
            env.insert("BRIMSNAP_CAPTURE", forced);
        }
        bool asked = false;
        const CaptureBackend backend = choose_capture_backend(
            wayland ? SessionKind::Wayland : SessionKind::X11,
            [&] {
                asked = true;
                return portal_present;
            },
            env);
        QCOMPARE(backend == CaptureBackend::Portal, portal);
        QCOMPARE(asked, bus_asked);
    }

    // The portal's answer ends the recording before anything is written: the picker turned
    // down is a status, any other refusal a box; the session the fake opened is closed again.
    void portal_refusal_records_nothing_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<uint>("response");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("picker cancelled")
            << "Start" << 1U << int(RecordingResult::Outcome::Cancelled)
            << screen_sharing_refused_text();
        QTest::newRow("sources refused")
            << "SelectSources" << 1U << int(RecordingResult::Outcome::Cancelled)
            << screen_sharing_refused_text();
        QTest::newRow("portal failed")
            << "Start" << 2U << int(RecordingResult::Outcome::Failed)
            << "The desktop's screen-sharing portal could not share the screen.";
    }
    void portal_refusal_records_nothing() {
        QFETCH(QString, method);
        QFETCH(uint, response);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        testing::PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        QTemporaryDir folder;
        testing::FakePortal portal_service(bus.address(), method, response);
        PortalRecorder recorder(bus.address());
        recorder.set_restore_token("token-1");
        QSignalSpy finished(&recorder, &Recorder::finished);
        QSignalSpy states(&recorder, &Recorder::state_changed);
        QVERIFY(recorder.start(request(folder.path())));
        QCOMPARE(recorder.state(), RecordingState::Starting);
        QVERIFY(finished.wait(10000));
        const auto result = finished.at(0).at(0).value<RecordingResult>();
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.message, message);
        QCOMPARE(recorder.state(), RecordingState::Idle);
        QCOMPARE(states.last().at(0).value<RecordingState>(), RecordingState::Idle);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{});
        QTRY_VERIFY_WITH_TIMEOUT(portal_service.calls().contains("Close"), 5000);
        QCOMPARE(portal_service.calls().contains("OpenPipeWireRemote"), false);
        // The token given stays for the next try.
        QCOMPARE(recorder.restore_token(), QString("token-1"));
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
    }

    // Stop before the portal answers (the picker still up): nothing recorded, and the answer
    // that follows is let go.
    void stop_while_the_portal_asks() {
        testing::PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        QTemporaryDir folder;
        testing::FakePortal portal_service(bus.address(), "Start", 1U);
        PortalRecorder recorder(bus.address());
        QSignalSpy finished(&recorder, &Recorder::finished);
        QVERIFY(recorder.start(request(folder.path())));
        QVERIFY(recorder.stop());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(int(finished.at(0).at(0).value<RecordingResult>().outcome),
                 int(RecordingResult::Outcome::Cancelled));
        QCOMPARE(recorder.state(), RecordingState::Idle);
        QVERIFY(!recorder.stop());
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{});
    }

    void region_off_every_monitor_is_refused() {
        QTemporaryDir folder;
        PortalRecorder recorder(QStringLiteral("unix:abstract=brimsnap-no-bus"));
        QSignalSpy refused(&recorder, &Recorder::refused);
        RecordRequest off = request(folder.path());
        off.region = {-5000, -5000, 200, 100};
        QVERIFY(!recorder.start(off));
        QCOMPARE(refused.count(), 1);
        QVERIFY(!refused.at(0).at(0).toString().isEmpty());
        QCOMPARE(recorder.state(), RecordingState::Idle);
    }

    // The program itself, its portal on the session bus: the picker turned down leaves the
    // status saying so, no box, no file, and the recording's windows down again.
    void program_tells_the_picker_turned_down() {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY(!address.isEmpty());
        testing::FakePortal portal_service(address, "Start", 1U);
        qputenv("BRIMSNAP_CAPTURE", "portal");
        const auto unset = qScopeGuard([] { qunsetenv("BRIMSNAP_CAPTURE"); });
        testing::use_ffmpeg(testing::fixture("fake_ffmpeg_record.sh"));
        QTemporaryDir folder;
        testing::AppFixture f;
        QVERIFY(qobject_cast<PortalRecorder*>(&f.parts.recorder) != nullptr);
        f.parts.capture.output_dir().set(folder.path());
        QSignalSpy finished(&f.parts.recorder, &Recorder::finished);
        testing::click(f, "Start Recording");
        QVERIFY(finished.wait(10000));
        QVERIFY2(f.script->count("error") == 0, qPrintable(f.script->last_text("error")));
        QCOMPARE(testing::status_text(f), screen_sharing_refused_text());
        QCOMPARE(f.script->count("error"), 0);
        QCOMPARE(f.script->count("yes_no"), 0);
        QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
        QVERIFY(!f.parts.toolbar.isVisible());
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{});
        QVERIFY(testing::find_button(f.parts.panel, "Start Recording")->isEnabled());
    }

    // The desktop's token goes into the settings file as soon as it comes and is handed to the
    // desktop at the next recording. A desktop that refused the token shows its picker and
    // answers with a new one, which replaces the old in the file.
    void restore_token_is_kept_in_the_settings_file() {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        testing::FakePortal portal_service(address, {}, 0U);
        portal_service.share_a_monitor("token-");
        qputenv("BRIMSNAP_CAPTURE", "portal");
        const auto unset = qScopeGuard([] { qunsetenv("BRIMSNAP_CAPTURE"); });
        testing::use_ffmpeg(testing::fixture("fake_ffmpeg_record.sh"));
        QTemporaryDir folder;
        const QString file = folder.filePath("settings.ini");
        {
            QSettings seeded(file, QSettings::IniFormat);
            seeded.setValue("capture/portal_restore_token", "refused-token");
        }
        const auto in_file = [&file] {
            QFile settings(file);
            return settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
        };
        const QList<std::pair<QString, QString>> recordings{{"refused-token", "token-1"},
                                                            {"token-1", "token-2"}};
        for (const auto& [given, kept] : recordings) {
            AppSetup setup;
            setup.settings = std::make_unique<SettingsStore>(
                std::make_unique<QSettings>(file, QSettings::IniFormat));
            testing::AppFixture f(std::move(setup));
            f.parts.capture.output_dir().set(folder.filePath("clips"));
            testing::click(f, "Start Recording");
            QTRY_VERIFY_WITH_TIMEOUT(portal_service.options("Start").contains("handle_token"),
                                     10000);
            QCOMPARE(portal_service.options("SelectSources").value("restore_token").toString(),
                     given);
            QCOMPARE(portal_service.options("SelectSources").value("persist_mode").toUInt(), 2U);
            const QByteArray line = "portal_restore_token=" + kept.toUtf8();
            QTRY_VERIFY2_WITH_TIMEOUT(in_file().contains(line), in_file().constData(), 10000);
            QVERIFY(!in_file().contains("portal_restore_token=" + given.toUtf8()));
            if (f.parts.recorder.state() != RecordingState::Idle) {
                QSignalSpy finished(&f.parts.recorder, &Recorder::finished);
                QVERIFY(f.parts.recorder.stop());
                QVERIFY(finished.wait(20000));
            }
            portal_service.forget_options();
        }
    }

  private:
    static RecordRequest request(const QString& folder) {
        RecordRequest request;
        request.ffmpeg = "ffmpeg";
        request.folder = folder;
        request.prefix = "clip";
        request.region = {10, 10, 320, 240};
        return request;
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program's session bus is the test's own, set before anything connects to one.
    testing::PrivateBus session_bus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", session_bus.address().toLocal8Bit());
    TestPortalRecorder test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_portal_recorder.moc"
