#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <thread>

#include "shell/app.h"
#include "shell/constants.h"
#include "support/app_fixture.h"
#include "support/process_scan.h"
#include "support/recording_support.h"
#include "tooling/ffmpeg_tools.h"
#include "tooling/tool_discovery.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;

namespace {

QString fixture(const QString& name) {
    return QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath(name);
}

constexpr char FOLDER_FAILURE_CHILD[] = "--folder-failure-child";
constexpr char STATUS_CHILD[] = "--status-child";
constexpr char DISCOVERY_CHILD[] = "--discovery-child";
constexpr char HUNG_LISTING_CHILD[] = "--hung-listing-child";

QByteArray hang_marker() {
    return "FAKE_LISTING_HANG_UNTIL=" + qgetenv("FAKE_LISTING_HANG_UNTIL");
}

// Runs the program as main() does with an ffmpeg whose listing never answers. Once the event
// loop runs it prints what the window shows, then lets the fake answer and presses Refresh.
int hung_listing_child(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    auto tools = ToolDiscovery::start();
    QApplication app(argc, argv);
    auto script = std::make_shared<brimsnap::testing::DialogScript>();
    QTimer::singleShot(0, [&clock] {
        QWidget* root = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->findChild<QLabel*>("status_text") != nullptr) {
                root = window;
            }
        }
        if (root == nullptr) {
            printf("no window\n");
            QCoreApplication::exit(2);
            return;
        }
        auto* status = root->findChild<QLabel*>("status_text");
        QComboBox* combo = nullptr;
        for (QComboBox* candidate : root->findChildren<QComboBox*>()) {
            if (candidate->accessibleName() == "Audio Device") {
                combo = candidate;
            }
        }
        QPushButton* refresh = nullptr;
        for (QPushButton* candidate : root->findChildren<QPushButton*>()) {
            if (candidate->text() == "Refresh") {
                refresh = candidate;
            }
        }
        if (combo == nullptr || refresh == nullptr) {
            printf("no device row\n");
            QCoreApplication::exit(2);
            return;
        }
        printf("shown after ms: %lld\n", static_cast<long long>(clock.elapsed()));
        printf("visible: %d\n", root->isVisible() ? 1 : 0);
        printf("status: %s\n", qPrintable(status->text()));
        printf("devices: %d\n", combo->count());
        printf("left running: %lld\n",
               static_cast<long long>(
                   brimsnap::testing::processes_with_environment(hang_marker()).size()));
        QFile flag(qEnvironmentVariable("FAKE_LISTING_HANG_UNTIL"));
        flag.open(QIODevice::WriteOnly);
        flag.close();
        refresh->click();
        printf("button during refresh: %s\n", refresh->isEnabled() ? "enabled" : "disabled");
        auto* poll = new QTimer(root);
        QObject::connect(poll, &QTimer::timeout, [=] {
            if (!refresh->isEnabled()) {
                return;
            }
            poll->stop();
            printf("refreshed devices: %d\n", combo->count());
            printf("refreshed status: %s\n", qPrintable(status->text()));
            fflush(stdout);
            QCoreApplication::quit();
        });
        poll->start(20);
    });
    return brimsnap_main(std::make_unique<brimsnap::testing::ScriptedDialogs>(script),
                         std::move(tools));
}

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
// loop runs.
int status_child(int argc, char** argv) {
    QApplication app(argc, argv);
    auto script = std::make_shared<brimsnap::testing::DialogScript>();
    QTimer::singleShot(0, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* label = window->findChild<QLabel*>("status_text")) {
                printf("status: %s\n", qPrintable(label->text()));
            }
        }
        QCoreApplication::quit();
    });
    return brimsnap_main(std::make_unique<brimsnap::testing::ScriptedDialogs>(script));
}

// Runs as a copy of this test program in a folder where "output" is a file, so the default
// folders can't be made: the controller must show its box and the program exit non-zero.
int folder_failure_child(int argc, char** argv) {
    QApplication app(argc, argv);
    auto script = std::make_shared<brimsnap::testing::DialogScript>();
    const int code = brimsnap_main(std::make_unique<brimsnap::testing::ScriptedDialogs>(script));
    for (const auto& call : script->calls) {
        printf("%s: %s\n", qPrintable(call.kind), qPrintable(call.text));
    }
    return code;
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

  private slots:
    void init() { qunsetenv("FAKE_LISTING"); }

    void devices_found() {
        qputenv("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_listing.sh").toLocal8Bit());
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
        qputenv("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_listing.sh").toLocal8Bit());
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
        qputenv("BRIMSNAP_FFMPEG", tmp.filePath("nothing-here").toLocal8Bit());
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
        qputenv("BRIMSNAP_FFMPEG", copy.toLocal8Bit());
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
        qputenv("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_listing.sh").toLocal8Bit());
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
        qputenv("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_listing.sh").toLocal8Bit());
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
        QTest::addColumn<QString>("status");
        QTest::newRow("devices") << fixture("fake_ffmpeg_listing.sh")
                                 << fixture("listings/pulse_sources.txt")
                                 << "Ready to capture clips and forge GIFs.";
        QTest::newRow("no devices")
            << fixture("fake_ffmpeg_listing.sh") << fixture("listings/pulse_no_server.txt")
            << "Ready. No PulseAudio audio input detected yet.";
        QTest::newRow("no ffmpeg") << "/nonexistent/ffmpeg" << QString() << "FFmpeg missing";
    }
    void main_sets_the_startup_status() {
        QFETCH(QString, ffmpeg);
        QFETCH(QString, listing);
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
                 "status: " + status);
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

    void hung_listing_is_given_up_and_refresh_lists_again() {
        QTemporaryDir tmp;
        const QString flag = tmp.filePath("answer");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_listing.sh"));
        env.insert("FAKE_LISTING", fixture("listings/pulse_sources.txt"));
        env.insert("FAKE_LISTING_HANG_UNTIL", flag);
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(tmp.path());
        child.start(QCoreApplication::applicationFilePath(), {HUNG_LISTING_CHILD});
        // Without the limit the window never comes and the child hangs until this wait ends.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QCOMPARE(child.exitCode(), 0);
        QStringList lines = out.trimmed().split('\n');
        QVERIFY2(lines.size() == 8 && lines.first().startsWith("shown after ms: "),
                 qPrintable(out));
        const qint64 shown_after = lines.takeFirst().section(' ', -1).toLongLong();
        const QString status = QStringLiteral(
            "status: The audio inputs could not be listed: FFmpeg did not answer within 5 s.");
        QCOMPARE(lines, (QStringList{
                            "visible: 1",
                            status,
                            "devices: 0",
                            "left running: 0",
                            "button during refresh: disabled",
                            "refreshed devices: 3",
                            "refreshed status: Found 3 audio inputs",
                        }));
        // The listing had its full time, and the window came soon after it was given up (the
        // slack is for a loaded machine).
        QVERIFY2(shown_after >= LISTING_TIMEOUT_MS, qPrintable(out));
        QVERIFY2(shown_after < LISTING_TIMEOUT_MS + 20000, qPrintable(out));
        QCOMPARE(brimsnap::testing::processes_with_environment("FAKE_LISTING_HANG_UNTIL=" +
                                                               flag.toLocal8Bit()),
                 QList<qint64>{});
    }

    void folder_failure_stops_startup() {
        QTemporaryDir tmp;
        const QString program = tmp.filePath("brimsnap-startup-child");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        QFile blocker(tmp.filePath("output"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_listing.sh"));
        child.setProcessEnvironment(env);
        child.start(program, {FOLDER_FAILURE_CHILD});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY2(out.startsWith("error: Could not create the folder \"" + tmp.filePath("output")),
                 qPrintable(out));
        QVERIFY2(out.contains("clips\": "), qPrintable(out));
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], FOLDER_FAILURE_CHILD) == 0) {
        return folder_failure_child(1, argv);
    }
    if (argc > 1 && qstrcmp(argv[1], DISCOVERY_CHILD) == 0) {
        return discovery_child(1, argv);
    }
    if (argc > 1 && qstrcmp(argv[1], HUNG_LISTING_CHILD) == 0) {
        return hung_listing_child(1, argv);
    }
    if (argc > 1 && qstrcmp(argv[1], STATUS_CHILD) == 0) {
        return status_child(1, argv);
    }
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup.moc"
