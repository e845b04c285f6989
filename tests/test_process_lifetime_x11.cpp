// No child of the program outlives it, and a stop that ffmpeg doesn't answer still keeps the clip.
// The program runs as a process of its own on an X server of its own, with ffmpeg behind a
// wrapper script (as some packagings ship it), and ends by closing, SIGTERM, SIGKILL or the X
// server going away; afterwards nothing that ran in its folder may be left.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>

#include "app/app.h"
#include "recording/clip_recovery.h"
#include "support/app_fixture.h"
#include "support/own_x_server.h"
#include "support/recording_support.h"
#include "ui/mini_toolbar.h"

using brimsnap::testing::AppFixture;
using brimsnap::testing::fixture;
using brimsnap::testing::use_ffmpeg;

namespace {

constexpr char PROGRAM_CHILD[] = "--program-child";

QPushButton* visible_button(const QString& text, const QString& row = QString()) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->text() == text && button->isVisible() &&
                (row.isEmpty() || button->accessibleDescription() == row)) {
                return button;
            }
        }
    }
    return nullptr;
}

// Clicks the buttons one after the other, each as soon as it shows.
void click_in_turn(QStringList steps) {
    if (steps.isEmpty()) {
        std::printf("started\n");
        std::fflush(stdout);
        return;
    }
    const QStringList step = steps.first().split('|');
    QPushButton* button = visible_button(step.at(0), step.value(1));
    if (button != nullptr) {
        QTest::mouseClick(button, Qt::LeftButton);
        steps.removeFirst();
    }
    QTimer::singleShot(100, [steps] { click_in_turn(steps); });
}

// The program as main() runs it, with scripted choosers, driven through its buttons. A "close"
// line on stdin closes its window the way the window manager would.
int program_child(int argc, char** argv) {
    const QString kind = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    const QString source = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    auto script = std::make_shared<brimsnap::testing::DialogScript>();
    script->folder_answers.push_back(folder);
    QStringList steps;
    if (kind == QLatin1String("record")) {
        steps = QStringList{"Browse|Clip Folder", "Start Recording"};
    } else {
        script->file_answers.push_back(source);
        steps = QStringList{"GIF Studio", "Browse|Source Video", "Browse|GIF Folder", "Create GIF"};
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char line[64] = {};
        if (read(STDIN_FILENO, line, sizeof(line) - 1) <= 0) {
            input.setEnabled(false);
            return;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->findChild<QWidget*>("status_text") != nullptr) {
                window->close();
            }
        }
    });
    QTimer::singleShot(0, [steps] { click_in_turn(steps); });
    return brimsnap::brimsnap_main(std::make_unique<brimsnap::testing::ScriptedDialogs>(script));
}

// Processes that ran in folder or name it: the program's children, their children and the
// watchdogs (which keep the program's working folder) alike.
QStringList processes_of(const QString& folder) {
    QStringList found;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        pid.toLongLong(&number);
        if (!number || pid == self) {
            continue;
        }
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString command = QString::fromLocal8Bit(cmdline.readAll()).replace(QChar(0), ' ');
        const QString cwd = QFileInfo("/proc/" + pid + "/cwd").symLinkTarget();
        if (command.contains(folder) || cwd.startsWith(folder)) {
            found << pid + ": " + command.trimmed();
        }
    }
    return found;
}

QStringList processes_running(const QString& folder, const QString& needle) {
    QStringList matching;
    for (const QString& line : processes_of(folder)) {
        if (line.contains(needle)) {
            matching << line;
        }
    }
    return matching;
}

void kill_all(const QStringList& processes) {
    for (const QString& line : processes) {
        ::kill(static_cast<pid_t>(line.section(':', 0, 0).toLongLong()), SIGKILL);
    }
}

struct ClipInfo {
    bool has_video = false;
    double duration = 0.0;
};

ClipInfo probe(const QString& file) {
    QProcess ffprobe;
    ffprobe.start(
        QStandardPaths::findExecutable("ffprobe"),
        {"-v", "error", "-show_entries", "stream=codec_type:format=duration", "-of", "json", file});
    ClipInfo info;
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0) {
        return info;
    }
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    for (const QJsonValue stream : root["streams"].toArray()) {
        info.has_video = info.has_video || stream["codec_type"].toString() == "video";
    }
    info.duration = root["format"].toObject()["duration"].toString().toDouble();
    return info;
}

QString only_clip(const QString& folder) {
    const QStringList clips = QDir(folder).entryList({"*.mp4"}, QDir::Files);
    return clips.size() == 1 ? QDir(folder).filePath(clips.first()) : QString();
}

}  // namespace

class TestProcessLifetime : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void deaf_recorder_keeps_clip_and_interface_answers();
    void no_process_outlives_the_program_data();
    void no_process_outlives_the_program();
};

void TestProcessLifetime::initTestCase() {
    QVERIFY2(!QStandardPaths::findExecutable("ffmpeg").isEmpty(), "the tests need ffmpeg");
    QVERIFY(!QStandardPaths::findExecutable("ffprobe").isEmpty());
    QVERIFY(!QStandardPaths::findExecutable("Xvfb").isEmpty());
    QVERIFY(QFileInfo(qEnvironmentVariable("BRIMSNAP_APP")).isExecutable());
}

// An ffmpeg that never reads "q" ends on the SIGTERM that follows, and finishes its clip; the
// interface runs all the while, and a second stop or a delete meanwhile is ignored.
void TestProcessLifetime::deaf_recorder_keeps_clip_and_interface_answers() {
    use_ffmpeg(fixture("ffmpeg_deaf_to_q.sh"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppFixture f;
    f.parts.capture.output_dir().set(dir.filePath("clips"));
    f.parts.overlay.set_region({100, 100, 320, 240});
    click(f, "Start Recording");
    QTRY_VERIFY2(f.parts.recorder.state() == brimsnap::RecordingState::Recording,
                 qPrintable(f.script->last_text("error")));
    const QString file = f.parts.recorder.output_path();
    QTest::qWait(1500);

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    QPushButton other("Other");
    bool other_clicked = false;
    connect(&other, &QPushButton::clicked, [&] { other_clicked = true; });
    QString status_during_wait;
    bool start_enabled_during_wait = true;
    QTimer meanwhile;
    meanwhile.setSingleShot(true);
    connect(&meanwhile, &QTimer::timeout, [&] {
        QTest::mouseClick(&other, Qt::LeftButton);
        f.parts.toolbar.stop_button()->click();
        f.script->yes_no_answers = {true};
        click(f, "Delete");
        click(f, "Start Recording");
        start_enabled_during_wait =
            brimsnap::testing::find_button(f.parts.panel, "Start Recording")->isEnabled();
        status_during_wait = status_text(f);
    });
    meanwhile.start(1000);
    QSignalSpy finished(&f.parts.recorder, &brimsnap::Recorder::finished);
    QElapsedTimer wait;
    wait.start();
    f.parts.toolbar.stop_button()->click();
    QVERIFY(finished.wait(30000));
    const qint64 waited = wait.elapsed();

    // "q" had its wait before the SIGTERM.
    QVERIFY2(waited > 7000, qPrintable(QString::number(waited)));
    QVERIFY(ticks >= 10);
    QVERIFY(other_clicked);
    QCOMPARE(status_during_wait, QString("Finishing clip..."));
    QCOMPARE(f.script->count("yes_no"), 0);
    // The start meanwhile is let go without a box: Start is greyed out while the clip finishes.
    QCOMPARE(f.script->count("info"), 0);
    QVERIFY(!start_enabled_during_wait);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
    QCOMPARE(f.script->count("error"), 0);
    QCOMPARE(f.parts.recorder.state(), brimsnap::RecordingState::Idle);
    const ClipInfo clip = probe(file);
    QVERIFY2(clip.has_video && clip.duration > 0.0, qPrintable(file));
    // What it grabbed after Stop, while it ignored the quit command, is not in the clip.
    const double recorded =
        static_cast<double>(
            finished.first().first().value<brimsnap::RecordingResult>().recorded_ms) /
        1000.0;
    QVERIFY2(recorded > 1.0 && std::abs(clip.duration - recorded) < 0.3,
             qPrintable(QString("clip %1 s, recorded %2 s").arg(clip.duration).arg(recorded)));
}

void TestProcessLifetime::no_process_outlives_the_program_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("ending");
    for (const char* kind : {"record", "gif"}) {
        for (const char* ending : {"close", "SIGTERM", "SIGKILL", "X server gone"}) {
            QTest::addRow("%s, %s", kind, ending) << kind << ending;
        }
    }
    QTest::newRow("start-up listing, SIGTERM") << "listing"
                                               << "SIGTERM";
    QTest::newRow("start-up listing, SIGKILL") << "listing"
                                               << "SIGKILL";
}

void TestProcessLifetime::no_process_outlives_the_program() {
    QFETCH(QString, kind);
    QFETCH(QString, ending);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    OwnXServer x_server;
    QVERIFY(x_server.wait_ready());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x_server.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("BRIMSNAP_FFMPEG", fixture("ffmpeg_wrapper.sh"));
    QString program = QCoreApplication::applicationFilePath();
    QStringList args{PROGRAM_CHILD, kind, folder};
    QString busy_ffmpeg;  // in the command line of the ffmpeg at work (and of its wrapper)
    if (kind == QLatin1String("listing")) {
        env.insert("WRAPPER_HANG_LISTING", "1");
        program = qEnvironmentVariable("BRIMSNAP_APP");
        args.clear();
        busy_ffmpeg = "testsrc";
    } else if (kind == QLatin1String("gif")) {
        env.insert("WRAPPER_SLOW_EXPORT", "1");
        const QString source = QDir(folder).filePath("source.mp4");
        QProcess make;
        make.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                              "-t", "10", "-pix_fmt", "yuv420p", source});
        QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
        args << source;
        busy_ffmpeg = "-filter_complex";
    } else {
        busy_ffmpeg = "x11grab";
    }
    QProcess brimsnap;
    brimsnap.setProcessEnvironment(env);
    brimsnap.setWorkingDirectory(folder);
    brimsnap.setProcessChannelMode(QProcess::ForwardedChannels);
    brimsnap.start(program, args);
    QVERIFY(brimsnap.waitForStarted());
    const auto cleanup = qScopeGuard([&] {
        if (brimsnap.state() != QProcess::NotRunning) {
            brimsnap.kill();
            brimsnap.waitForFinished();
        }
        kill_all(processes_of(folder));
    });

    // The wrapper and its ffmpeg both run.
    const qsizetype busy = kind == QLatin1String("listing") ? 1 : 2;
    QTRY_VERIFY_WITH_TIMEOUT(processes_running(folder, busy_ffmpeg).size() >= busy, 30000);
    QTest::qWait(1500);
    QVERIFY2(brimsnap.state() == QProcess::Running, "the program ended by itself");

    const auto pid = static_cast<pid_t>(brimsnap.processId());
    if (ending == QLatin1String("close")) {
        brimsnap.write("close\n");
    } else if (ending == QLatin1String("SIGTERM")) {
        ::kill(pid, SIGTERM);
    } else if (ending == QLatin1String("SIGKILL")) {
        ::kill(pid, SIGKILL);
    } else {
        x_server.stop();
    }
    QVERIFY(brimsnap.waitForFinished(30000));
    // The watchdogs give a SIGTERMed group five seconds before they kill it.
    (void)QTest::qWaitFor([&] { return processes_of(folder).isEmpty(); }, 15000);
    const QStringList left = processes_of(folder);
    QVERIFY2(left.isEmpty(), qPrintable("left running:\n" + left.join('\n')));

    // Closed or SIGTERMed, the program ends as its window's Close ends it: the clip finished and
    // kept, an export's palette and partial GIF removed. A killed program leaves the parts,
    // which the next start joins into the clip.
    const bool asked_to_end =
        ending == QLatin1String("close") || ending == QLatin1String("SIGTERM");
    if (kind == QLatin1String("gif") && asked_to_end) {
        const QStringList left_files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left_files, QStringList{"source.mp4"});
    }
    if (kind == QLatin1String("record") && ending != QLatin1String("X server gone")) {
        if (!asked_to_end) {
            brimsnap::ClipRecovery recovery;
            QSignalSpy done(&recovery, &brimsnap::ClipRecovery::done);
            recovery.start(QStandardPaths::findExecutable("ffmpeg"), folder);
            QVERIFY(done.wait(60000));
        }
        const QString clip = only_clip(folder);
        QVERIFY2(!clip.isEmpty(), qPrintable(QDir(folder).entryList().join(' ')));
        const ClipInfo info = probe(clip);
        QVERIFY2(info.has_video && info.duration > 0.0, qPrintable(clip));
    }
}

int main(int argc, char** argv) {
    if (argc > 3 && qstrcmp(argv[1], PROGRAM_CHILD) == 0) {
        return program_child(argc, argv);
    }
    QApplication app(argc, argv);
    TestProcessLifetime test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_process_lifetime_x11.moc"
