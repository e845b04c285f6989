#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "gif/gif_command.h"
#include "recording/record_command.h"
#include "tooling/ffmpeg_tools.h"

using namespace brimsnap;

namespace {

QString real_tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

QStringList read_lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

// Every path handed to ffmpeg or ffprobe reaches it absolute, so a name that starts with "-"
// is a file there, never an option.
class TestToolPaths : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY(QDir().mkpath(tmp_.filePath("work")));
        before_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp_.filePath("work")));
    }
    void cleanupTestCase() { QDir::setCurrent(before_); }

    void paths_reach_the_tools_absolute_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");  // relative to the working folder, or absolute
        QTest::newRow("folder -y") << "-y/brimsnap-clip-20261216-075059.mp4"
                                   << "-y/brimsnap-clip-20261216-075059.mp4";
        QTest::newRow("file -i.mp4") << "-i.mp4"
                                     << "-i.mp4";
        QTest::newRow("both dashed") << "-y/-i.mp4"
                                     << "-y/-i.mp4";
        QTest::newRow("folder clips") << "clips/a.mp4"
                                      << "clips/a.mp4";
        QTest::newRow("folder ./x") << "./x/a.gif"
                                    << "x/a.gif";
        QTest::newRow("folder ../y") << "../y/a.gif"
                                     << "../y/a.gif";
        QTest::newRow("absolute stays") << "/srv/clips/-a.mp4"
                                        << "/srv/clips/-a.mp4";
    }
    void paths_reach_the_tools_absolute() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const QString absolute =
            QDir::isAbsolutePath(expected)
                ? expected
                : QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + expected);

        RecordCommand record;
        record.ffmpeg = "ffmpeg";
        record.platform = RecordPlatform::X11;
        record.area = QRect(0, 0, 320, 240);
        record.display = ":0";
        record.output = path;
        const QStringList recording = record_command(record);

        const QStringList gif = gif_export_command("ffmpeg", path, bound_gif_settings({}), path);
        QCOMPARE(gif.at(3), QString("-i"));

        const QString log = tmp_.filePath("probe.log");
        qputenv("FAKE_PROBE_LOG", log.toLocal8Bit());
        const QString fake_probe =
            qEnvironmentVariable("BRIMSNAP_FIXTURES") + QStringLiteral("/fake_ffprobe_log.sh");
        QCOMPARE(parse_duration(fake_probe, path), 2.5);
        const QStringList probe = read_lines(log);
        QVERIFY(!probe.isEmpty());

        const QStringList handed{recording.last(), gif.at(4), gif.last(), probe.last()};
        for (const QString& argument : handed) {
            QCOMPARE(argument, absolute);
            QVERIFY(QFileInfo(argument).isAbsolute());
            QVERIFY(!argument.startsWith('-'));
        }
    }

    // The real tools on a clip called "-i.mp4" in the working folder and a GIF folder "-y".
    void real_tools_take_dashed_names() {
        if (real_tool("ffmpeg").isEmpty() || real_tool("ffprobe").isEmpty()) {
            QSKIP("ffmpeg and ffprobe are needed");
        }
        QProcess make;
        make.start(real_tool("ffmpeg"),
                   {"-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=duration=1:size=160x120:rate=10", "-pix_fmt", "yuv420p", "./-i.mp4"});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
        QVERIFY(QDir().mkpath("-y"));

        const double duration = parse_duration(real_tool("ffprobe"), "-i.mp4");
        QVERIFY2(duration > 0.9 && duration < 1.2, qPrintable(QString::number(duration)));

        RawGifSettings raw;
        raw.trim_duration = 0.5;
        const QStringList command =
            gif_export_command(real_tool("ffmpeg"), "-i.mp4", bound_gif_settings(raw), "-y/a.gif");
        QProcess gif;
        gif.start(command.first(), command.mid(1));
        QVERIFY(gif.waitForFinished(60000));
        QVERIFY2(gif.exitCode() == 0, gif.readAllStandardError().constData());
        QFile out("-y/a.gif");
        QVERIFY(out.open(QIODevice::ReadOnly));
        QVERIFY(out.read(4) == "GIF8");
    }

  private:
    QTemporaryDir tmp_;
    QString before_;
};

QTEST_GUILESS_MAIN(TestToolPaths)
#include "test_tool_paths.moc"
