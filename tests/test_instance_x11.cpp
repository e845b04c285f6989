#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <csignal>

#include "app/app.h"
#include "platform/single_instance.h"
#include "support/app_parts.h"
#include "support/fake_ffmpeg.h"
#include "support/scripted_dialogs.h"

using namespace brimsnap;
using brimsnap::testing::fixture;
using brimsnap::testing::use_ffmpeg;

namespace {

constexpr char FIRST_CHILD[] = "--first-instance-child";

// The running program, as main() wires it: it claims the instance, lets its panel slide in,
// collapses it and says so; once a later launch has brought it forward it says where it stands.
int first_instance_child(int argc, char** argv) {
    QApplication app(argc, argv);
    SingleInstance instance;
    if (instance.claim() != SingleInstance::Claim::First) {
        printf("claim failed: %s\n", qPrintable(instance.error()));
        return 3;
    }
    AppSetup setup;
    setup.instance = &instance;
    auto script = std::make_shared<testing::DialogScript>();
    BrimsnapApp program(std::make_unique<testing::ScriptedDialogs>(script), std::move(setup));
    testing::AppParts parts(program);
    enum class Step { SlideIn, Collapsing, Collapsed, Forward };
    Step step = Step::SlideIn;
    QObject::connect(&instance, &SingleInstance::activation_requested,
                     [&step] { step = Step::Forward; });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (parts.panel.sliding()) {
            return;
        }
        if (step == Step::SlideIn && parts.panel.expanded()) {
            parts.panel.collapse();
            step = Step::Collapsing;
        } else if (step == Step::Collapsing && !parts.panel.expanded()) {
            printf("collapsed at %d\n", static_cast<int>(parts.panel.current_x()));
            fflush(stdout);
            step = Step::Collapsed;
        } else if (step == Step::Forward && parts.panel.expanded()) {
            printf("forward at %d of %d, visible %d, active %d\n",
                   static_cast<int>(parts.panel.current_x()), parts.panel.expanded_x(),
                   parts.panel.isVisible() ? 1 : 0, parts.panel.isActiveWindow() ? 1 : 0);
            fflush(stdout);
            QCoreApplication::quit();
        }
    });
    poll.start(20);
    return program.run();
}

QString lock_pid(const QString& folder) {
    QFile lock(QDir(folder).filePath("brimsnap.lock"));
    if (!lock.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(lock.readLine()).trimmed();
}

}  // namespace

class TestInstance : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir home_;

    // A runtime folder of the test's own: Qt wants it private.
    static std::unique_ptr<QTemporaryDir> runtime_folder() {
        auto folder = std::make_unique<QTemporaryDir>();
        QFile::setPermissions(folder->path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder;
    }

    QProcessEnvironment environment(const QString& runtime) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        env.insert("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_listing.sh"));
        return env;
    }

    // Runs the real program to its end; it must end by itself.
    static int run_to_end(QProcess& program, const QProcessEnvironment& env,
                          const QStringList& args = {}) {
        program.setProcessEnvironment(env);
        program.start(qEnvironmentVariable("BRIMSNAP_APP"), args);
        if (!program.waitForFinished(30000) || program.exitStatus() != QProcess::NormalExit) {
            program.kill();
            program.waitForFinished();
            return -1;
        }
        return program.exitCode();
    }

  private slots:
    void initTestCase() { QVERIFY(QFileInfo(qEnvironmentVariable("BRIMSNAP_APP")).isExecutable()); }

    void panel_is_mapped_before_the_device_list_is_filled() {
        QTemporaryDir tmp;
        const QString gate = tmp.filePath("answer");
        use_ffmpeg(fixture("fake_ffmpeg_listing.sh"));
        qputenv("FAKE_LISTING_WAIT_FOR", gate.toLocal8Bit());
        auto script = std::make_shared<testing::DialogScript>();
        BrimsnapApp app(std::make_unique<testing::ScriptedDialogs>(script));
        testing::AppParts parts(app);
        QComboBox* combo = nullptr;
        for (QComboBox* candidate : parts.panel.findChildren<QComboBox*>()) {
            if (candidate->accessibleName() == QStringLiteral("Audio Device")) {
                combo = candidate;
            }
        }
        QVERIFY(combo != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(
            parts.panel.windowHandle() != nullptr && parts.panel.windowHandle()->isExposed(),
            20000);
        QVERIFY(parts.capture.listing_pending());
        QCOMPARE(combo->count(), 0);
        QFile answer(gate);
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.close();
        QTRY_VERIFY_WITH_TIMEOUT(!parts.capture.listing_pending(), 20000);
        QCOMPARE(combo->count(), 3);
        qunsetenv("FAKE_LISTING_WAIT_FOR");
    }

    void second_launch_brings_the_first_forward() {
        const auto runtime = runtime_folder();
        const QProcessEnvironment env = environment(runtime->path());
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QCoreApplication::applicationFilePath(), {FIRST_CHILD});
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains("collapsed at"),
                                 30000);
        QProcess second;
        QCOMPARE(run_to_end(second, env), 0);
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 0);
        out += first.readAllStandardOutput();
        const QStringList lines = QString::fromLocal8Bit(out).trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const int screen_width = QGuiApplication::primaryScreen()->geometry().width();
        QCOMPARE(lines.at(0), QString("collapsed at %1").arg(screen_width - 58));
        // Shown, raised and slid in again to where an expanded panel stands.
        const QRegularExpressionMatch forward =
            QRegularExpression("^forward at (\\d+) of (\\d+), visible 1").match(lines.at(1));
        QVERIFY2(forward.hasMatch(), qPrintable(lines.at(1)));
        QCOMPARE(forward.captured(1), forward.captured(2));
        QVERIFY(forward.captured(1).toInt() < screen_width - 58);
    }

    void killed_instance_does_not_block_the_next() {
        const auto runtime = runtime_folder();
        const QProcessEnvironment env = environment(runtime->path());
        const QString socket = QDir(runtime->path()).filePath("brimsnap.socket");
        QProcess killed;
        killed.setProcessEnvironment(env);
        killed.start(qEnvironmentVariable("BRIMSNAP_APP"), {});
        QVERIFY(killed.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 30000);
        QCOMPARE(lock_pid(runtime->path()), QString::number(killed.processId()));
        {
            QProcess again;
            QCOMPARE(run_to_end(again, env), 0);
            QCOMPARE(killed.state(), QProcess::Running);
        }
        ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(30000));
        // Its lock and socket are left behind, as after a crash.
        QVERIFY(QFile::exists(QDir(runtime->path()).filePath("brimsnap.lock")));
        QVERIFY(QFile::exists(socket));

        QProcess next;
        next.setProcessEnvironment(env);
        next.start(qEnvironmentVariable("BRIMSNAP_APP"), {});
        QVERIFY(next.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(lock_pid(runtime->path()), QString::number(next.processId()),
                                  30000);
        {
            // The new one answers a later launch in turn.
            QProcess again;
            QCOMPARE(run_to_end(again, env), 0);
        }
        QCOMPARE(next.state(), QProcess::Running);
        next.terminate();
        QVERIFY(next.waitForFinished(30000));
    }

    void help_and_version_need_no_display_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");  // a line of the output
        QTest::newRow("--version") << "--version"
                                   << "Brimsnap " BRIMSNAP_EXPECTED_VERSION;
        QTest::newRow("-v") << "-v"
                            << "Brimsnap " BRIMSNAP_EXPECTED_VERSION;
        QTest::newRow("--help")
            << "--help"
            << "  --reset-settings  Start from the default settings, forgetting the saved ones.";
        QTest::newRow("-h") << "-h"
                            << "  -v, --version     Displays version information.";
    }
    void help_and_version_need_no_display() {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        const auto runtime = runtime_folder();
        QProcessEnvironment env = environment(runtime->path());
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(name);
        }
        QProcess program;
        QCOMPARE(run_to_end(program, env, {option}), 0);
        const QStringList lines =
            QString::fromLocal8Bit(program.readAllStandardOutput()).split('\n');
        QVERIFY2(lines.contains(expected), qPrintable(lines.join('\n')));
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), QString());
    }

    void unknown_option_is_refused() {
        const auto runtime = runtime_folder();
        QProcess program;
        QCOMPARE(run_to_end(program, environment(runtime->path()), {"--bogus"}), 1);
        QVERIFY(QString::fromLocal8Bit(program.readAllStandardError()).contains("bogus"));
        // It gave up before it claimed anything.
        QVERIFY(!QFile::exists(QDir(runtime->path()).filePath("brimsnap.lock")));
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], FIRST_CHILD) == 0) {
        return first_instance_child(1, argv);
    }
    QApplication app(argc, argv);
    TestInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_instance_x11.moc"
