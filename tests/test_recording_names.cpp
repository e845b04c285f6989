#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "support/app_fixture.h"
#include "support/recording_support.h"

using brimsnap::ControlPanel;
using brimsnap::RecordingState;
using brimsnap::RegionOverlay;
using brimsnap::testing::AppFixture;
using brimsnap::testing::find_button;

namespace {

using brimsnap::testing::fixture;
using brimsnap::testing::use_fake_ffmpeg;
using brimsnap::testing::use_ffmpeg;

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the fake recorder writes on "q": a movie box with one track box.
const QByteArray FAKE_CLIP("\0\0\0\x10moov\0\0\0\x08trak", 16);

// The value of the driver's "NAME value" line, or "".
QString driver_line(const QString& output, const QString& name) {
    for (const QString& line : output.split('\n')) {
        if (line.startsWith(name + ' ')) {
            return line.mid(name.size() + 1).trimmed();
        }
    }
    return {};
}

// The time stamp in a clip's name.
QString stamp_of(const QString& file) {
    static const QRegularExpression stamp("-(\\d{8}-\\d{6})(?:-\\d+)?\\.mp4$");
    return stamp.match(file).captured(1);
}

// The one top-level window of this type that was not there before.
template <typename Window>
Window* new_window(const QWidgetList& before) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<Window*>(widget);
        if (window != nullptr && !before.contains(widget)) {
            return window;
        }
    }
    return nullptr;
}

// A program and its own windows: AppParts finds the first program's windows only.
struct Program {
    std::unique_ptr<AppFixture> f;
    ControlPanel* panel = nullptr;
    RegionOverlay* overlay = nullptr;

    Program() {
        const QWidgetList before = QApplication::topLevelWidgets();
        f = std::make_unique<AppFixture>();
        panel = new_window<ControlPanel>(before);
        overlay = new_window<RegionOverlay>(before);
    }
    QString status() const {
        const auto* label = panel->findChild<QLabel*>(QStringLiteral("status_text"));
        return label != nullptr ? label->text() : QString();
    }
};

}  // namespace

// The clip names of recordings started together, and what a failed start leaves behind; all
// against the stand-in recorder.
class RecordingNamesTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY2(use_fake_ffmpeg("fake_ffmpeg_record.sh"), "BRIMSNAP_FIXTURES unset");
        qunsetenv("FAKE_RECORD_LOG");
    }
    void init() { qputenv("FAKE_RECORD_MODE", "ok"); }

    void two_controllers_in_one_second_record_two_clips() {
        QTemporaryDir dir;
        Program first;
        Program second;
        QStringList files;
        const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
        for (Program* p : {&first, &second}) {
            QVERIFY(p->panel != nullptr && p->overlay != nullptr);
            p->f->parts.capture.output_dir().set(dir.path());
            p->overlay->set_region({0, 0, 200, 200});
            QPushButton* start = find_button(*p->panel, "Start Recording");
            QVERIFY(start != nullptr);
            start->click();
            QVERIFY2(p->f->parts.recorder.state() != RecordingState::Idle,
                     qPrintable(p->f->script->last_text("error")));
            files << p->f->parts.recorder.output_path();
        }
        if (QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") == stamp) {
            QCOMPARE(QFileInfo(files.at(0)).fileName(), "brimsnap-clip-" + stamp + ".mp4");
            QCOMPARE(QFileInfo(files.at(1)).fileName(), "brimsnap-clip-" + stamp + "-2.mp4");
        }
        QVERIFY(files.at(0) != files.at(1));
        for (Program* p : {&first, &second}) {
            QTRY_COMPARE(p->f->parts.recorder.state(), RecordingState::Recording);
            QPushButton* stop = find_button(*p->panel, "Stop");
            QVERIFY(stop != nullptr);
            stop->click();
            QTRY_COMPARE_WITH_TIMEOUT(p->f->parts.recorder.state(), RecordingState::Idle, 20000);
            QVERIFY2(brimsnap::testing::is_saved_status(p->status()), qPrintable(p->status()));
            QCOMPARE(p->f->script->count("error"), 0);
        }
        for (const QString& file : files) {
            QCOMPARE(read_all(file), FAKE_CLIP);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    // Two whole Brimsnap processes started at the same moment. A round where their stamps fall
    // in different seconds proves nothing, so rounds repeat until one shares a second.
    void two_programs_started_together_record_two_clips() {
        const QString driver =
            QDir(qEnvironmentVariable("BRIMSNAP_TEST_BIN")).filePath("record_driver");
        QVERIFY2(QFileInfo(driver).isExecutable(), qPrintable(driver));
        bool shared_a_second = false;
        for (int round = 0; round < 6 && !shared_a_second; ++round) {
            QTemporaryDir dir;
            std::vector<std::unique_ptr<QProcess>> programs;
            for (int i = 0; i < 2; ++i) {
                auto program = std::make_unique<QProcess>();
                program->start(driver, {dir.path(), "0", "0", "200", "200", "0.5"});
                programs.push_back(std::move(program));
            }
            QStringList files;
            for (auto& program : programs) {
                QVERIFY(program->waitForFinished(60000));
                const QString output = QString::fromLocal8Bit(program->readAllStandardOutput());
                QCOMPARE(program->exitCode(), 0);
                QVERIFY2(brimsnap::testing::is_saved_status(driver_line(output, "status")),
                         qPrintable(output));
                files << driver_line(output, "file");
            }
            QVERIFY(files.at(0) != files.at(1));
            for (const QString& file : files) {
                QCOMPARE(read_all(file), FAKE_CLIP);
            }
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
            QVERIFY2(!stamp_of(files.at(0)).isEmpty(), qPrintable(files.at(0)));
            shared_a_second = stamp_of(files.at(0)) == stamp_of(files.at(1));
            if (shared_a_second) {
                // The one that came second took the next suffix.
                QCOMPARE(QSet<QString>({QFileInfo(files.at(0)).fileName(),
                                        QFileInfo(files.at(1)).fileName()}),
                         QSet<QString>({"brimsnap-clip-" + stamp_of(files.at(0)) + ".mp4",
                                        "brimsnap-clip-" + stamp_of(files.at(0)) + "-2.mp4"}));
            }
        }
        QVERIFY2(shared_a_second, "no round started both in the same second");
    }

    // The prefix the user types names the clip in the chosen folder: letters of every script
    // kept, never a hidden file nor a path out of the folder.
    void prefix_names_the_clip_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("start");
        QTest::newRow("accents") << QString::fromUtf8("Café crème")
                                 << QString::fromUtf8("Café-crème-");
        QTest::newRow("Cyrillic") << QString::fromUtf8("Урок 1") << QString::fromUtf8("Урок-1-");
        QTest::newRow("CJK") << QString::fromUtf8("録画") << QString::fromUtf8("録画-");
        QTest::newRow("emoji") << QString::fromUtf8("demo 🎬") << QString::fromUtf8("demo-🎬-");
        QTest::newRow("a path up") << "../../outside/x"
                                   << "outside-x-";
        QTest::newRow("hidden") << ".secret"
                                << "secret-";
    }
    void prefix_names_the_clip() {
        QFETCH(QString, prefix);
        QFETCH(QString, start);
        QTemporaryDir dir;
        const QString folder = dir.filePath("clips");
        Program p;
        p.f->parts.capture.output_dir().set(folder);
        p.f->parts.capture.record_name().set(prefix);
        p.overlay->set_region({0, 0, 200, 200});
        find_button(*p.panel, "Start Recording")->click();
        QTRY_COMPARE(p.f->parts.recorder.state(), RecordingState::Recording);
        const QString file = p.f->parts.recorder.output_path();
        find_button(*p.panel, "Stop")->click();
        QTRY_COMPARE_WITH_TIMEOUT(p.f->parts.recorder.state(), RecordingState::Idle, 20000);
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(folder).absoluteFilePath());
        QVERIFY2(QFileInfo(file).fileName().startsWith(start), qPrintable(file));
        QCOMPARE(read_all(file), FAKE_CLIP);
        QCOMPARE(p.status(), QString("Saved %1 (0 s, %2 bytes)")
                                 .arg(QFileInfo(file).fileName())
                                 .arg(FAKE_CLIP.size()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"clips"});
    }

    void failed_starts_leave_no_file_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("recorder can't start") << "not-executable";
        QTest::newRow("recorder exits at once") << "fail";
        QTest::newRow("recorder writes nothing") << "empty";
    }
    void failed_starts_leave_no_file() {
        QFETCH(QString, mode);
        QTemporaryDir dir;
        // The program finds an ffmpeg that can no longer be run when the recording starts.
        const QString program = dir.filePath("ffmpeg");
        if (mode == "not-executable") {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a program");
            file.close();
            QVERIFY(QFile::setPermissions(program,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            use_ffmpeg(program);
        } else {
            qputenv("FAKE_RECORD_MODE", mode.toLatin1());
        }
        AppFixture f;
        use_ffmpeg(fixture("fake_ffmpeg_record.sh"));
        if (mode == "not-executable") {
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
        }
        const QString clips = dir.filePath("clips");
        f.parts.capture.output_dir().set(clips);
        f.parts.overlay.set_region({0, 0, 200, 200});
        QSignalSpy finished(&f.parts.recorder, &brimsnap::Recorder::finished);
        brimsnap::testing::click(f, "Start Recording");
        if (mode == "empty") {
            QVERIFY(f.parts.recorder.state() != RecordingState::Idle);
            QTRY_COMPARE(f.parts.recorder.state(), RecordingState::Recording);
            brimsnap::testing::click(f, "Stop");
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.script->count("error"), 1, 20000);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
        QVERIFY(brimsnap::testing::recorder_process(f.parts.recorder) == nullptr);
        QCOMPARE(QDir(clips).entryList(QDir::Files), QStringList());
    }

    // The box names the recorder's reason right after its sentence; its whole output is behind.
    void recorder_failure_names_its_cause() {
        QTemporaryDir dir;
        AppFixture f;
        qputenv("FAKE_RECORD_MODE", "fail");
        f.parts.capture.output_dir().set(dir.path());
        f.parts.overlay.set_region({0, 0, 200, 200});
        brimsnap::testing::click(f, "Start Recording");
        QVERIFY(f.parts.recorder.state() != RecordingState::Idle);
        const QString file = f.parts.recorder.output_path();
        QTRY_COMPARE(f.script->count("error"), 1);
        const QStringList parts = f.script->last_text("error").split("\n\n");
        QCOMPARE(parts, (QStringList{"The recorder stopped on its own (exited with code 1) while "
                                     "recording to \"" +
                                         QDir::toNativeSeparators(file) + "\".",
                                     ":42+0,0: Input/output error",
                                     "[x11grab @ 0x1] Cannot open display :42, error 1."}));
        QCOMPARE(f.script->last_details("error"),
                 QString("ffmpeg version fake\n[x11grab @ 0x1] Cannot open display :42, error 1.\n"
                         ":42+0,0: Input/output error"));
    }
};

QTEST_MAIN(RecordingNamesTest)
#include "test_recording_names.moc"
