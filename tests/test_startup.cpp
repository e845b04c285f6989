#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <thread>

#include "app/app.h"
#include "base/constants.h"
#include "support/app_fixture.h"
#include "support/process_scan.h"
#include "support/recording_support.h"
#include "tooling/ffmpeg_tools.h"
#include "tooling/tool_discovery.h"
#include "ui/palette.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;
using brimsnap::testing::fixture;
using brimsnap::testing::use_ffmpeg;

namespace {

QComboBox* audio_combo(const QWidget& panel) {
    for (QComboBox* candidate : panel.findChildren<QComboBox*>()) {
        if (candidate->accessibleName() == "Audio Device") {
            return candidate;
        }
    }
    return nullptr;
}

bool visible_label(const QWidget& panel, const QString& text) {
    for (QLabel* label : panel.findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisible()) {
            return true;
        }
    }
    return false;
}

constexpr char FOLDERS_CHILD[] = "--folder-child";
constexpr char STATUS_CHILD[] = "--status-child";
constexpr char DISCOVERY_CHILD[] = "--discovery-child";

// QApplication is made while the discovery's ffmpeg runs (a slow one), so the discovery
// thread is the first to use Qt and is still alive then.
int discovery_child(int argc, char** argv) {
    auto tools = ToolDiscovery::start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QApplication app(argc, argv);
    const DiscoveredTools found = tools->wait();
    printf("devices: %lld\n", static_cast<long long>(found.audio_devices.size()));
    return 0;
}

// Runs the whole program as main() does and prints what the status row shows once the event
// loop runs, then once the audio inputs are in.
int status_child(int argc, char** argv) {
    QApplication app(argc, argv);
    auto script = std::make_shared<brimsnap::testing::DialogScript>();
    QTimer::singleShot(0, [] {
        QLabel* label = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* found = window->findChild<QLabel*>("status_text")) {
                label = found;
            }
        }
        if (label == nullptr) {
            QCoreApplication::exit(2);
            return;
        }
        printf("first: %s\n", qPrintable(label->text()));
        auto* poll = new QTimer(label);
        QObject::connect(poll, &QTimer::timeout, [label] {
            if (label->text() != QLatin1String("Looking for audio inputs...")) {
                printf("status: %s\n", qPrintable(label->text()));
                QCoreApplication::quit();
            }
        });
        poll->start(20);
    });
    return brimsnap_main(std::make_unique<brimsnap::testing::ScriptedDialogs>(script));
}

// Runs as a copy of this test program, so the folder beside "the program" is the test's: starts
// the whole program, which quits as soon as its event loop runs, and prints the boxes it showed
// and the default folders it took.
int folders_child(int argc, char** argv) {
    QApplication app(argc, argv);
    auto script = std::make_shared<brimsnap::testing::DialogScript>();
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    const int code = brimsnap_main(std::make_unique<brimsnap::testing::ScriptedDialogs>(script));
    for (const auto& call : script->calls) {
        printf("%s: %s\n", qPrintable(call.kind), qPrintable(call.text));
    }
    printf("clips: %s\ngifs: %s\n", qPrintable(DEFAULT_CLIPS()), qPrintable(DEFAULT_GIFS()));
    return code;
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        qunsetenv("FAKE_LISTING");
        qunsetenv("XDG_SESSION_TYPE");
        qunsetenv("WAYLAND_DISPLAY");
    }

    void devices_found() {
        use_ffmpeg(fixture("fake_ffmpeg_listing.sh"));
        AppFixture f;
        QCOMPARE(f.parts.capture.audio_devices().size(), 3);
        QCOMPARE(f.parts.capture.audio_device().text(), QString("brim_null.monitor"));
        QCOMPARE(status_text(f), QString("Ready to capture clips and forge GIFs."));
        QVERIFY(QDir(DEFAULT_CLIPS()).exists());
        QVERIFY(QDir(DEFAULT_GIFS()).exists());
        QVERIFY(DEFAULT_CLIPS().startsWith(QCoreApplication::applicationDirPath()));
        QVERIFY(DEFAULT_CLIPS().endsWith("output/clips"));
        QVERIFY(f.parts.panel.isVisible());
        QVERIFY(f.parts.panel.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(f.parts.panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(f.script->calls.size(), size_t{0});
        // FFmpeg is there: an export goes past that check to the missing source.
        click(f, "Create GIF");
        QCOMPARE(f.script->last_text("error"),
                 QString("Choose a valid source video before creating a GIF."));
    }

    void no_devices() {
        use_ffmpeg(fixture("fake_ffmpeg_listing.sh"));
        qputenv("FAKE_LISTING", fixture("listings/pulse_no_server.txt").toLocal8Bit());
        AppFixture f;
        QCOMPARE(f.parts.capture.audio_devices(), QStringList{});
        QCOMPARE(f.parts.capture.audio_device().text(), QString());
        QCOMPARE(status_text(f), QString("Ready. No PulseAudio audio input detected yet."));
    }

    void ffmpeg_missing() {
        QTemporaryDir tmp;
        const QString old_path = qEnvironmentVariable("PATH");
        const QString old_cwd = QDir::currentPath();
        use_ffmpeg(tmp.filePath("nothing-here"));
        qputenv("PATH", tmp.path().toLocal8Bit());
        QDir::setCurrent(tmp.path());
        {
            AppFixture f;
            QCOMPARE(status_text(f), QString("FFmpeg missing"));
            for (const char* action : {"Start Recording", "Create GIF"}) {
                f.script->calls.clear();
                click(f, action);
                QCOMPARE(f.script->calls.size(), size_t{1});
                QCOMPARE(f.script->last_text("error"),
                         QString("FFmpeg was not found. Install FFmpeg or set BRIMSNAP_FFMPEG to "
                                 "the ffmpeg program."));
            }
            QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
        }
        QDir::setCurrent(old_cwd);
        qputenv("PATH", old_path.toLocal8Bit());
    }

    void ffmpeg_that_vanishes_is_reported() {
        QTemporaryDir tmp;
        const QString copy = tmp.filePath("ffmpeg");
        QVERIFY(QFile::copy(fixture("fake_ffmpeg_listing.sh"), copy));
        use_ffmpeg(copy);
        qputenv("FAKE_LISTING", fixture("listings/pulse_sources.txt").toLocal8Bit());
        AppFixture f;
        click(f, "Create GIF");
        QCOMPARE(f.script->last_text("error"),
                 QString("Choose a valid source video before creating a GIF."));
        QVERIFY(QFile::remove(copy));
        click(f, "Create GIF");
        QCOMPARE(f.script->count("error"), 2);
        QVERIFY(f.script->last_text("error").startsWith("FFmpeg was not found."));
    }

    void status_levels_set_the_edge_label() {
        use_ffmpeg(fixture("fake_ffmpeg_listing.sh"));
        AppFixture f;
        auto* edge = f.parts.panel.findChild<QLabel*>("edge_status");
        QVERIFY(edge != nullptr);
        f.parts.panel.set_status("Recording paused", StatusLevel::Pause);
        QCOMPARE(edge->text(), QString("PAUSE"));
        QCOMPARE(edge->property("edge_colour").toString(), QString("#ffcf7a"));
        f.parts.panel.set_status("Recording resumed", StatusLevel::Record);
        QCOMPARE(edge->text(), QString("REC"));
        QCOMPARE(edge->property("edge_colour").toString(), QString(RECORD_RED));
        // Info always means ARMED, also while a recording runs.
        f.parts.panel.set_status("Creating GIF...", StatusLevel::Info);
        QCOMPARE(edge->text(), QString("ARMED"));
        QCOMPARE(edge->property("edge_colour").toString(), QString(ACCENT));
        QCOMPARE(status_text(f), QString("Creating GIF..."));
    }

    void number_read_failure_is_explained() {
        use_ffmpeg(fixture("fake_ffmpeg_listing.sh"));
        QTemporaryDir tmp;
        AppFixture f;
        f.parts.capture.output_dir().set(tmp.path());
        f.parts.capture.record_fps().set(QString("45.9"));
        const FormResult<RecordRequest> read = f.parts.capture.read("ffmpeg", CaptureRegion{});
        QVERIFY(read.value.has_value());
        QCOMPARE(read.value->frame_rate, 45);
        f.parts.capture.record_fps().set(QString("abc"));
        click(f, "Start Recording");
        QCOMPARE(f.script->last_text("error"),
                 QString("Frame Rate must be a number, not \"abc\"."));
        QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
        QFile source(tmp.filePath("clip.mp4"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.close();
        f.parts.gif.selected_video().set(source.fileName());
        f.parts.gif.trim_duration().set(QString("4,5"));
        click(f, "Create GIF");
        QCOMPARE(f.script->last_text("error"), QString("Length must be a number, not \"4,5\"."));
        QVERIFY(!f.parts.exporter.running());
    }

    void main_sets_the_startup_status_data() {
        QTest::addColumn<QString>("ffmpeg");
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("status");
        const QString looking = "Looking for audio inputs...";
        QTest::newRow("devices") << fixture("fake_ffmpeg_listing.sh")
                                 << fixture("listings/pulse_sources.txt") << looking
                                 << "Ready to capture clips and forge GIFs.";
        QTest::newRow("no devices")
            << fixture("fake_ffmpeg_listing.sh") << fixture("listings/pulse_no_server.txt")
            << looking << "Ready. No PulseAudio audio input detected yet.";
        // Without ffmpeg there is nothing to list: its status comes at once.
        QTest::newRow("no ffmpeg") << "/nonexistent/ffmpeg" << QString() << "FFmpeg missing"
                                   << "FFmpeg missing";
    }
    void main_sets_the_startup_status() {
        QFETCH(QString, ffmpeg);
        QFETCH(QString, listing);
        QFETCH(QString, first);
        QFETCH(QString, status);
        QTemporaryDir tmp;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRIMSNAP_FFMPEG", ffmpeg);
        env.insert("FAKE_LISTING", listing);
        if (ffmpeg.startsWith("/nonexistent")) {
            env.insert("PATH", tmp.path());  // no ffmpeg to fall back on
        }
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(tmp.path());
        child.start(QCoreApplication::applicationFilePath(), {STATUS_CHILD});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(),
                 "first: " + first + "\nstatus: " + status);
    }

    void discovery_before_qt_keeps_the_main_thread() {
        // main() starts the tool discovery before QApplication exists. Even when the discovery
        // thread is first to create a Qt object, Qt must keep main()'s thread as its own.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_listing.sh"));
        env.insert("FAKE_LISTING_DELAY", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {DISCOVERY_CHILD});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(),
                 QString("devices: 3"));
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(!errors.contains("main() thread"), qPrintable(errors));
    }

    void panel_shows_before_the_listing() {
        QTemporaryDir tmp;
        const QString gate = tmp.filePath("answer");
        use_ffmpeg(fixture("fake_ffmpeg_listing.sh"));
        qputenv("FAKE_LISTING_WAIT_FOR", gate.toLocal8Bit());
        auto script = std::make_shared<brimsnap::testing::DialogScript>();
        BrimsnapApp app(std::make_unique<brimsnap::testing::ScriptedDialogs>(script));
        brimsnap::testing::AppParts parts(app);
        QVERIFY(parts.panel.isVisible());
        QVERIFY(parts.capture.listing_pending());
        auto* status = parts.panel.findChild<QLabel*>("status_text");
        QCOMPARE(status->text(), QString("Looking for audio inputs..."));
        QComboBox* combo = audio_combo(parts.panel);
        QVERIFY(combo != nullptr);
        QCOMPARE(combo->count(), 0);
        QVERIFY(!combo->isEnabled());
        QVERIFY(visible_label(parts.panel, "Looking for audio inputs..."));
        // The listing's ffmpeg runs once the event loop does, and waits for its answer.
        const QByteArray marker = "FAKE_LISTING_WAIT_FOR=" + gate.toLocal8Bit();
        QTRY_VERIFY_WITH_TIMEOUT(!brimsnap::testing::processes_with_environment(marker).isEmpty(),
                                 15000);
        QCOMPARE(combo->count(), 0);
        QFile answer(gate);
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.close();
        QTRY_VERIFY_WITH_TIMEOUT(!parts.capture.listing_pending(), 15000);
        QCOMPARE(combo->count(), 3);
        QVERIFY(combo->isEnabled());
        QCOMPARE(combo->currentText(), QString("brim_null.monitor"));
        QCOMPARE(status->text(), QString("Ready to capture clips and forge GIFs."));
        QVERIFY(!visible_label(parts.panel, "Looking for audio inputs..."));
        QCOMPARE(script->calls.size(), size_t{0});
        qunsetenv("FAKE_LISTING_WAIT_FOR");
    }

    void hung_listing_is_given_up_and_refresh_lists_again() {
        QTemporaryDir tmp;
        const QString flag = tmp.filePath("answer");
        use_ffmpeg(fixture("fake_ffmpeg_listing.sh"));
        qputenv("FAKE_LISTING", fixture("listings/pulse_sources.txt").toLocal8Bit());
        qputenv("FAKE_LISTING_HANG_UNTIL", flag.toLocal8Bit());
        AppFixture f;
        QCOMPARE(
            status_text(f),
            QString("The audio inputs could not be listed: FFmpeg did not answer within 5 s."));
        QCOMPARE(f.parts.capture.audio_devices(), QStringList{});
        QVERIFY(visible_label(f.parts.panel, "No audio input detected yet."));
        const QByteArray marker = "FAKE_LISTING_HANG_UNTIL=" + flag.toLocal8Bit();
        QCOMPARE(brimsnap::testing::processes_with_environment(marker), QList<qint64>{});
        QFile answer(flag);
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.close();
        QPushButton* refresh = brimsnap::testing::find_button(f.parts.panel, "Refresh");
        QVERIFY(refresh != nullptr);
        refresh->click();
        QVERIFY(!refresh->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), 15000);
        QCOMPARE(f.parts.capture.audio_devices().size(), 3);
        QCOMPARE(status_text(f), QString("Found 3 audio inputs"));
        qunsetenv("FAKE_LISTING_HANG_UNTIL");
    }

    void default_folders_data() {
        QTest::addColumn<QStringList>("blocked");  // files standing where folders would go
        QTest::addColumn<QString>("clips");        // under the test's folder; empty: none made
        QTest::addColumn<QString>("gifs");
        QTest::newRow("beside the program") << QStringList{} << "output/clips"
                                            << "output/gifs";
        // As for an installed program, whose folder the user can't write.
        QTest::newRow("beside the program blocked: the user's folders")
            << QStringList{"output"} << "home/Videos/Brimsnap"
            << "home/Pictures/Brimsnap";
        QTest::newRow("no folder can be made") << QStringList{"output", "home/Videos"} << ""
                                               << "";
    }
    void default_folders() {
        QFETCH(QStringList, blocked);
        QFETCH(QString, clips);
        QFETCH(QString, gifs);
        QTemporaryDir tmp;
        const QString program = tmp.filePath("brimsnap-startup-child");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(QDir(tmp.path()).mkpath("home"));
        for (const QString& name : blocked) {
            QFile blocker(tmp.filePath(name));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_listing.sh"));
        env.insert("HOME", tmp.filePath("home"));
        env.insert("XDG_CONFIG_HOME", tmp.filePath("home/.config"));
        child.setProcessEnvironment(env);
        child.start(program, {FOLDERS_CHILD});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        if (clips.isEmpty()) {
            // Start-up can't go on: the box names the folder and why, and the program exits.
            QCOMPARE(child.exitCode(), 1);
            QVERIFY2(out.startsWith("error: Could not create the folder \"" +
                                    tmp.filePath("home/Videos/Brimsnap") + "\": "),
                     qPrintable(out));
            return;
        }
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(!out.contains("error: "), qPrintable(out));
        QVERIFY2(out.contains("clips: " + tmp.filePath(clips) + "\n"), qPrintable(out));
        QVERIFY2(out.contains("gifs: " + tmp.filePath(gifs) + "\n"), qPrintable(out));
        QVERIFY(QFileInfo(tmp.filePath(clips)).isDir());
        QVERIFY(QFileInfo(tmp.filePath(gifs)).isDir());
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], FOLDERS_CHILD) == 0) {
        return folders_child(1, argv);
    }
    if (argc > 1 && qstrcmp(argv[1], DISCOVERY_CHILD) == 0) {
        return discovery_child(1, argv);
    }
    if (argc > 1 && qstrcmp(argv[1], STATUS_CHILD) == 0) {
        return status_child(1, argv);
    }
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup.moc"
