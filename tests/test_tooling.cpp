#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "tooling/ffmpeg_tools.h"

using namespace brimsnap;

namespace {

QString fixture(const QString& name) {
    return QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath(name);
}

QString read_fixture(const QString& name) {
    QFile file(fixture(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(name));
    }
    return QString::fromLocal8Bit(file.readAll());
}

void write_program(const QString& path, const QByteArray& body) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Runs a block with environment variables set and the working folder changed, restoring all.
class Scope {
  public:
    Scope(const QString& cwd, const QList<QPair<QByteArray, QByteArray>>& env)
        : old_cwd_(QDir::currentPath()) {
        for (const auto& [name, value] : env) {
            saved_.append({name, qgetenv(name.constData()), qEnvironmentVariableIsSet(name)});
            qputenv(name.constData(), value);
        }
        QDir::setCurrent(cwd);
    }
    ~Scope() {
        QDir::setCurrent(old_cwd_);
        for (const Saved& s : saved_) {
            if (s.was_set) {
                qputenv(s.name.constData(), s.value);
            } else {
                qunsetenv(s.name.constData());
            }
        }
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    struct Saved {
        QByteArray name;
        QByteArray value;
        bool was_set;
    };
    QString old_cwd_;
    QList<Saved> saved_;
};

}  // namespace

class TestTooling : public QObject {
    Q_OBJECT

  private slots:
    void dshow_listings_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("video heading first; monikers are no devices")
            << "dshow_video_first.txt"
            << QStringList{"Microphone Array (Realtek(R) Audio)", "Stereo Mix (Realtek(R) Audio)"};
        QTest::newRow("audio first, no video heading; two quoted texts; repeated name")
            << "dshow_audio_only.txt"
            << QStringList{"Headset Microphone (USB Audio)",
                           "Line In (High Definition Audio Device)", "virtual-audio-capturer"};
        QTest::newRow("video section never collected")
            << "dshow_audio_then_video.txt"
            << QStringList{"Microphone (Realtek High Definition Audio)"};
        QTest::newRow("no audio heading") << "dshow_no_audio_heading.txt" << QStringList{};
        QTest::newRow("one tagged line a device")
            << "dshow_tagged_lines.txt"
            << QStringList{"Microphone Array (Intel Smart Sound)",
                           "Headset (Jabra Evolve2 65) (audio)"};
    }
    void dshow_listings() {
        QFETCH(QString, file);
        QFETCH(QStringList, names);
        QCOMPARE(parse_dshow_audio_devices(read_fixture("listings/" + file)), names);
    }

    void pulse_listings() {
        QCOMPARE(parse_pulse_sources(read_fixture("listings/pulse_sources.txt")),
                 (QStringList{"brim_null.monitor", "alsa_input.pci-0000_00_1f.3.analog-stereo",
                              "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"}));
        QCOMPARE(parse_pulse_sources(read_fixture("listings/pulse_no_server.txt")), QStringList{});
        QCOMPARE(parse_pulse_sources(QString()), QStringList{});
    }

    void undecodable_output_is_replaced() {
        const QString text = run_probe({"cat", fixture("listings/undecodable.txt")});
        QVERIFY(text.startsWith("abc"));
        QVERIFY(text.contains(QChar::ReplacementCharacter));
        QCOMPARE(parse_dshow_audio_devices(text), QStringList{});
    }

    void run_probe_joins_streams_and_ignores_exit_code() {
        const QString text = run_probe({"sh", "-c", "printf out; printf err >&2; exit 3"});
        QCOMPARE(text, QString("outerr"));
        QVERIFY_THROWS_EXCEPTION(ProbeError, run_probe({"/nonexistent/brimsnap-no-such-tool"}));
    }

    void duration_json_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("seconds");
        QTest::newRow("number") << QByteArray(R"({"format":{"duration":12.5}})") << 12.5;
        QTest::newRow("text of a number")
            << QByteArray(R"({"format": {"duration": "2.500000"}})") << 2.5;
        QTest::newRow("text that is no number")
            << QByteArray(R"({"format":{"duration":"N/A"}})") << 0.0;
        QTest::newRow("no format") << QByteArray(R"({"streams":[]})") << 0.0;
        QTest::newRow("no duration") << QByteArray(R"({"format":{}})") << 0.0;
        QTest::newRow("not json") << QByteArray("Invalid data found") << 0.0;
        QTest::newRow("empty") << QByteArray() << 0.0;
        QTest::newRow("array") << QByteArray("[1, 2]") << 0.0;
    }
    void duration_json() {
        QFETCH(QByteArray, json);
        QFETCH(double, seconds);
        QCOMPARE(parse_duration_json(json), seconds);
    }

    void parse_duration_with_real_ffprobe() {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        const QString probe = QStandardPaths::findExecutable("ffprobe");
        QVERIFY2(!ffmpeg.isEmpty() && !probe.isEmpty(), "ffmpeg and ffprobe must be installed");
        QTemporaryDir tmp;
        const QString clip = tmp.filePath("clip.mp4");
        QProcess make;
        make.start(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                            "-t", "1.5", "-pix_fmt", "yuv420p", clip});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
        QVERIFY(qAbs(parse_duration(probe, clip) - 1.5) < 0.15);
        // Non-zero exit: nothing there.
        QCOMPARE(parse_duration(probe, tmp.filePath("missing.mp4")), 0.0);
        // Not a video.
        QFile text(tmp.filePath("notes.mp4"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("hello");
        text.close();
        QCOMPARE(parse_duration(probe, text.fileName()), 0.0);
        QCOMPARE(parse_duration(QString(), clip), 0.0);
    }

    void resolve_ffmpeg_order() {
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        QVERIFY(dir.mkpath("work") && dir.mkpath("bin") && dir.mkpath("empty"));
        const QString env_program = tmp.filePath("custom-ffmpeg");
        write_program(env_program, "exit 0");
        write_program(tmp.filePath("bin/ffmpeg"), "exit 0");
        const QByteArray path_dir = tmp.filePath("bin").toLocal8Bit();
        const QByteArray empty_dir = tmp.filePath("empty").toLocal8Bit();

        {  // An existing BRIMSNAP_FFMPEG wins over the working folder and the PATH.
            write_program(tmp.filePath("work/ffmpeg"), "exit 0");
            Scope scope(tmp.filePath("work"),
                        {{"BRIMSNAP_FFMPEG", env_program.toLocal8Bit()}, {"PATH", path_dir}});
            QCOMPARE(resolve_ffmpeg(), env_program);
        }
        {  // A missing one falls through to the working folder, run as that very file.
            Scope scope(
                tmp.filePath("work"),
                {{"BRIMSNAP_FFMPEG", tmp.filePath("gone").toLocal8Bit()}, {"PATH", path_dir}});
            QCOMPARE(resolve_ffmpeg(), QString("./ffmpeg"));
            QCOMPARE(ffprobe_path(resolve_ffmpeg()), QString());
            write_program(tmp.filePath("work/ffprobe"), "exit 0");
            QCOMPARE(ffprobe_path(resolve_ffmpeg()), QString("./ffprobe"));
        }
        QVERIFY(QFile::remove(tmp.filePath("work/ffmpeg")));
        QVERIFY(dir.mkpath("work/ffmpeg"));  // a folder of that name is no program
        {                                    // Unset: the PATH.
            Scope scope(tmp.filePath("work"), {{"BRIMSNAP_FFMPEG", ""}, {"PATH", path_dir}});
            QCOMPARE(resolve_ffmpeg(), tmp.filePath("bin/ffmpeg"));
        }
        {  // Nothing anywhere.
            Scope scope(tmp.filePath("empty"), {{"BRIMSNAP_FFMPEG", ""}, {"PATH", empty_dir}});
            QCOMPARE(resolve_ffmpeg(), QString());
            QCOMPARE(list_audio_devices(QString()), QStringList{});
        }
    }

    void list_audio_devices_runs_the_listing() {
        QTemporaryDir tmp;
        const QByteArray log = tmp.filePath("args.log").toLocal8Bit();
        const QString fake = fixture("fake_ffmpeg_listing.sh");
        {
            Scope scope(QDir::currentPath(), {{"FAKE_FFMPEG_LOG", log}});
            QCOMPARE(list_audio_devices(fake).value(0), QString("brim_null.monitor"));
        }
        QFile args(QString::fromLocal8Bit(log));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll().trimmed(), QByteArray("-hide_banner -sources pulse"));
        {
            Scope scope(QDir::currentPath(),
                        {{"FAKE_LISTING", fixture("listings/pulse_no_server.txt").toLocal8Bit()}});
            QCOMPARE(list_audio_devices(fake), QStringList{});
        }
        QCOMPARE(list_audio_devices(tmp.filePath("no-such-ffmpeg")), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestTooling)
#include "test_tooling.moc"
