#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "support/app_fixture.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;

namespace {

QString real_tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

bool make_clip(const QString& path, double seconds) {
    QProcess process;
    process.start(real_tool("ffmpeg"),
                  {"-v", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("testsrc=duration=%1:size=64x48:rate=10").arg(seconds),
                   "-pix_fmt", "yuv420p", path});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool write_file(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The fake ffmpeg of the fixtures: the tests set ffprobe themselves.
std::unique_ptr<AppFixture> make_fixture() {
    qputenv("BRIMSNAP_FFMPEG",
            (qEnvironmentVariable("BRIMSNAP_FIXTURES") + "/fake_ffmpeg_gif").toLocal8Bit());
    return std::make_unique<AppFixture>();
}

}  // namespace

class TestGifSource : public QObject {
    Q_OBJECT

  private slots:
    void chooser_title_folder_and_filters() {
        auto f = make_fixture();
        f->app->output_dir.set("/clips/here");
        f->app->select_video();
        QCOMPARE(int(f->script->calls.size()), 1);
        const auto& call = f->script->calls.front();
        QCOMPARE(call.kind, QString("file"));
        QCOMPARE(call.text, QString("Select source video"));
        QCOMPARE(call.start_dir, QString("/clips/here"));
        QCOMPARE(call.filters,
                 (QStringList{"Video files (*.mp4 *.mov *.mkv *.avi *.webm)", "All files (*.*)"}));
    }

    void cancel_changes_nothing() {
        auto f = make_fixture();
        BrimsnapApp& app = *f->app;
        app.ffprobe = real_tool("ffprobe");
        app.selected_video.set("/clips/old.mp4");
        app.gif_name.set("old");
        app.trim_start.set(3.0);
        app.trim_duration.set(6.0);
        app.video_duration = 9.0;
        int writes = 0;
        for (BoundValue* value :
             {&app.selected_video, &app.gif_name, &app.trim_start, &app.trim_duration}) {
            connect(value, &BoundValue::changed, this, [&writes] { ++writes; });
        }
        f->script->file_answers.emplace_back("");
        app.select_video();
        QCOMPARE(f->script->count("file"), 1);
        QCOMPARE(writes, 0);
        QCOMPARE(app.selected_video.text(), QString("/clips/old.mp4"));
        QCOMPARE(app.gif_name.text(), QString("old"));
        QCOMPARE(app.trim_start.real(), 3.0);
        QCOMPARE(app.trim_duration.real(), 6.0);
        QCOMPARE(app.video_duration, 9.0);
    }

    void duration_suggests_the_length_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("length");
        QTest::newRow("2.5 s") << 2.5 << 2.5;
        QTest::newRow("0.3 s") << 0.3 << 0.5;
        QTest::newRow("60 s") << 60.0 << 4.0;
    }
    void duration_suggests_the_length() {
        QFETCH(double, seconds);
        QFETCH(double, length);
        if (real_tool("ffmpeg").isEmpty() || real_tool("ffprobe").isEmpty()) {
            QSKIP("ffmpeg and ffprobe are needed");
        }
        QTemporaryDir dir;
        const QString clip = dir.filePath("take.final.mp4");
        QVERIFY(make_clip(clip, seconds));
        auto f = make_fixture();
        BrimsnapApp& app = *f->app;
        app.ffprobe = real_tool("ffprobe");
        app.trim_start.set(7.5);
        app.trim_duration.set(9.0);
        f->script->file_answers.push_back(clip);
        app.select_video();
        QCOMPARE(app.selected_video.text(), clip);
        QCOMPARE(app.gif_name.text(), QString("take.final"));
        QVERIFY2(qAbs(app.video_duration - seconds) < 0.05,
                 qPrintable(QString::number(app.video_duration)));
        QCOMPARE(app.trim_start.real(), 0.0);
        QVERIFY2(qAbs(app.trim_duration.real() - length) < 0.05,
                 qPrintable(QString::number(app.trim_duration.real())));
        QCOMPARE(f->script->count("error"), 0);
    }

    void unreadable_duration_resets_start_only() {
        if (real_tool("ffprobe").isEmpty()) {
            QSKIP("ffprobe is needed");
        }
        QTemporaryDir dir;
        const QString notes = dir.filePath("notes.mp4");
        QVERIFY(write_file(notes, "not a video\n"));
        auto f = make_fixture();
        BrimsnapApp& app = *f->app;
        app.ffprobe = real_tool("ffprobe");
        app.video_duration = 12.0;
        app.trim_start.set(5.0);
        app.trim_duration.set(6.5);
        f->script->file_answers.push_back(notes);
        app.select_video();
        QCOMPARE(app.selected_video.text(), notes);
        QCOMPARE(app.gif_name.text(), QString("notes"));
        QCOMPARE(app.video_duration, 0.0);
        QCOMPARE(app.trim_start.real(), 0.0);
        QCOMPARE(app.trim_duration.real(), 6.5);
    }

    void without_ffprobe_only_the_name_follows() {
        auto f = make_fixture();
        BrimsnapApp& app = *f->app;
        app.ffprobe.clear();
        app.video_duration = 0.0;
        app.trim_start.set(20.0);
        app.trim_duration.set(6.5);
        f->script->file_answers.emplace_back("/videos/My Clip (final).mp4");
        app.select_video();
        QCOMPARE(app.selected_video.text(), QString("/videos/My Clip (final).mp4"));
        QCOMPARE(app.gif_name.text(), QString("My-Clip-final"));
        QCOMPARE(app.video_duration, 0.0);
        QCOMPARE(app.trim_start.real(), 20.0);
        QCOMPARE(app.trim_duration.real(), 6.5);
        QCOMPARE(app._format_start_label(20.0), QString("00:20.00"));
    }

    void names_from_the_file_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces and brackets") << "/v/My Clip (final).mp4"
                                             << "My-Clip-final";
        QTest::newRow("only the last extension goes") << "/v/take.final.mov"
                                                      << "take.final";
        QTest::newRow("no extension") << "/v/raw"
                                      << "raw";
        QTest::newRow("nothing usable") << QString::fromUtf8("/v/日本.mkv") << "output";
    }
    void names_from_the_file() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        auto f = make_fixture();
        f->app->ffprobe.clear();
        f->script->file_answers.push_back(path);
        f->app->select_video();
        QCOMPARE(f->app->gif_name.text(), name);
    }

    void start_label_clamps_for_display_only() {
        auto f = make_fixture();
        BrimsnapApp& app = *f->app;
        app.video_duration = 10.0;
        app.trim_start.set(20.0);
        QCOMPARE(app._format_start_label(app.trim_start.real()), QString("00:10.00"));
        QCOMPARE(app.trim_start.real(), 20.0);
        QCOMPARE(app._format_start_label(-4.0), QString("00:00.00"));
        QCOMPARE(app._format_start_label(65.5), QString("00:10.00"));
        QCOMPARE(app._format_start_label(3.25), QString("00:03.25"));
        app.video_duration = 0.0;
        QCOMPARE(app._format_start_label(65.5), QString("01:05.50"));
    }
};

QTEST_MAIN(TestGifSource)
#include "test_gif_source.moc"
