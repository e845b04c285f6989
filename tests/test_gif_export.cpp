#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <memory>

#include "gif/gif_export.h"
#include "shell/constants.h"
#include "shell/dialogs.h"
#include "shell/helpers.h"
#include "support/app_fixture.h"
#include "support/box_fit.h"
#include "support/small_disk.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;
using brimsnap::testing::fits_screen;
using brimsnap::testing::SmallDisk;

namespace {

constexpr int EXPORT_TIMEOUT_MS = 120000;

QString fake_ffmpeg() {
    return qEnvironmentVariable("BRIMSNAP_FIXTURES") + QStringLiteral("/fake_ffmpeg_gif");
}

QString real_tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Builds a controller that finds the given ffmpeg.
std::unique_ptr<AppFixture> fixture_with(const QString& ffmpeg) {
    qputenv("BRIMSNAP_FFMPEG", ffmpeg.toLocal8Bit());
    return std::make_unique<AppFixture>();
}

bool make_clip(const QString& path, double seconds, const QString& size = "320x240",
               int rate = 25) {
    QProcess process;
    process.start(
        real_tool("ffmpeg"),
        {"-v", "error", "-y", "-f", "lavfi", "-i",
         QStringLiteral("testsrc=duration=%1:size=%2:rate=%3").arg(seconds).arg(size).arg(rate),
         "-pix_fmt", "yuv420p", path});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Noise every frame: a GIF of it outgrows a small disk within a second of clip.
bool make_noise_clip(const QString& path) {
    QProcess process;
    process.start(real_tool("ffmpeg"),
                  {"-v", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=480x360:rate=20:duration=1.5,noise=alls=100:allf=t", "-c:v",
                   "libx264", "-crf", "30", "-pix_fmt", "yuv420p", path});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QJsonObject probe_stream(const QString& path) {
    QProcess process;
    process.start(real_tool("ffprobe"),
                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=width,height,nb_read_frames", "-of", "json", path});
    process.waitForFinished(60000);
    const QJsonArray streams = QJsonDocument::fromJson(process.readAllStandardOutput())
                                   .object()
                                   .value("streams")
                                   .toArray();
    return streams.isEmpty() ? QJsonObject() : streams.first().toObject();
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 read_pid(const QString& dir) {
    return read_all(dir + "/fake-ffmpeg-gif.pid").trimmed().toLongLong();
}

bool process_exists(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

int log_lines(const QString& dir) {
    return static_cast<int>(read_all(dir + "/fake-ffmpeg-gif.log").count('\n'));
}

// Starts an export through the fake ffmpeg, which runs until it is killed. Returns its pid, or
// 0 when it never started.
qint64 start_slow_export(BrimsnapApp& app, const QString& dir) {
    app.selected_video.set(fake_ffmpeg());
    app.gif_dir.set(dir);
    app.gif_name.set("slow");
    app.export_gif();
    (void)QTest::qWaitFor([&dir] { return read_pid(dir) > 0; }, EXPORT_TIMEOUT_MS);
    return read_pid(dir);
}

// Every text status_text took, in order.
struct StatusLog {
    QStringList texts;
    explicit StatusLog(BrimsnapApp& app) {
        QObject::connect(&app.status_text, &BoundValue::changed, &app.status_text,
                         [this, &app] { texts << app.status_text.text(); });
    }
};

}  // namespace

class TestGifExport : public QObject {
    Q_OBJECT

  private slots:
    void real_export_with_bounded_settings() {
        if (real_tool("ffmpeg").isEmpty() || real_tool("ffprobe").isEmpty()) {
            QSKIP("ffmpeg and ffprobe are needed");
        }
        QTemporaryDir dir;
        const QString clip = dir.filePath("source clip.mp4");
        QVERIFY(make_clip(clip, 3.0));
        auto f = fixture_with(real_tool("ffmpeg"));
        BrimsnapApp& app = *f->app;
        StatusLog statuses(app);
        const QString gifs = dir.filePath("gifs/nested");
        app.selected_video.set(clip);
        app.gif_dir.set(gifs);
        app.gif_name.set("My Export #1");
        app.trim_start.set(0.5);
        app.trim_duration.set(2.0);
        app.frame_ms.set(100.7);  // a slider's real: read as 100 ms, 10 frames a second
        app.gif_width.set(100);   // raised to the 120 px minimum
        app.gif_colors.set(16);
        app.loop_forever.set(false);
        app.fade_in.set(0.5);
        app.fade_out.set(0.5);

        app.export_gif();
        QVERIFY(app.worker_thread);
        const QString output = app.worker_thread->output_path();
        QVERIFY2(QRegularExpression("^My-Export-1-\\d{8}-\\d{6}\\.gif$")
                     .match(QFileInfo(output).fileName())
                     .hasMatch(),
                 qPrintable(output));
        QCOMPARE(QFileInfo(output).absolutePath(), QFileInfo(gifs).absoluteFilePath());
        const QStringList command = app.worker_thread->command();
        QCOMPARE(command.mid(0, 5),
                 (QStringList{real_tool("ffmpeg"), "-hide_banner", "-y", "-i", clip}));
        QCOMPARE(command.mid(7), (QStringList{"-loop", "-1", output}));
        QVERIFY(command.at(6).contains("fps=10.000,scale=120:-1:flags=lanczos"));
        QVERIFY(command.at(6).contains("fade=t=in:st=0:d=0.50,fade=t=out:st=1.50:d=0.50"));

        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 1, EXPORT_TIMEOUT_MS);
        QCOMPARE(f->script->last_text("info"), "GIF created successfully:\n" + output);
        QCOMPARE(f->script->count("error"), 0);
        const QString saved = "GIF saved to " + QFileInfo(output).fileName();
        QTRY_VERIFY(statuses.texts.contains(saved));
        QVERIFY(statuses.texts.indexOf("Creating GIF...") >= 0);
        QVERIFY(statuses.texts.indexOf("Creating GIF...") < statuses.texts.indexOf(saved));
        QCOMPARE(app.status_text.text(), saved);
        QVERIFY(!app.worker_thread->alive());

        QVERIFY(QFileInfo::exists(output));
        const QJsonObject stream = probe_stream(output);
        QCOMPARE(stream.value("width").toInt(), 120);
        const int frames = stream.value("nb_read_frames").toString().toInt();
        QVERIFY2(frames >= 18 && frames <= 22, qPrintable(QString::number(frames)));
    }

    void not_a_video_reports_ffmpegs_text() {
        if (real_tool("ffmpeg").isEmpty()) {
            QSKIP("ffmpeg is needed");
        }
        QTemporaryDir dir;
        const QString notes = dir.filePath("notes.mp4");
        {
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("these are notes, not a video\n");
        }
        auto f = fixture_with(real_tool("ffmpeg"));
        BrimsnapApp& app = *f->app;
        StatusLog statuses(app);
        app.selected_video.set(notes);
        app.gif_dir.set(dir.path());
        app.export_gif();
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("error") == 1, EXPORT_TIMEOUT_MS);
        const QString box = f->script->last_text("error");
        const QStringList parts = box.split("\n\n");
        QCOMPARE(parts.first(), QString("GIF export failed:"));
        QCOMPARE(parts.value(1), notes + ": Invalid data found when processing input");
        QVERIFY(box == box.trimmed());
        // No banner in the box or behind it: the export runs with -hide_banner.
        const QString details = f->script->last_details("error");
        QVERIFY2(details.contains("moov atom not found"), qPrintable(details));
        QVERIFY(!details.contains("configuration:"));
        QVERIFY(!box.contains("configuration:"));
        QCOMPARE(QDir(dir.path()).entryList({"*.gif"}, QDir::Files), QStringList());
        QCOMPARE(f->script->count("info"), 0);
        QTRY_COMPARE(app.status_text.text(), QString("GIF export failed"));
        QVERIFY(statuses.texts.indexOf("Creating GIF...") >= 0);
    }

    void failure_text_falls_back_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("box");
        QTest::newRow("stdout only") << "stdout-only"
                                     << "GIF export failed:\n\nfake ffmpeg: only stdout";
        QTest::newRow("no text") << "silent"
                                 << "GIF export failed:\n\nUnknown FFmpeg error";
    }
    void failure_text_falls_back() {
        QFETCH(QString, name);
        QFETCH(QString, box);
        QTemporaryDir dir;
        auto f = fixture_with(fake_ffmpeg());
        BrimsnapApp& app = *f->app;
        app.selected_video.set(fake_ffmpeg());  // any existing file will do for the fake
        app.gif_dir.set(dir.path());
        app.gif_name.set(name);
        app.export_gif();
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("error") == 1, EXPORT_TIMEOUT_MS);
        QCOMPARE(f->script->last_text("error"), box);
        QCOMPARE(f->script->last_details("error"), QString());
        QTRY_COMPARE(app.status_text.text(), QString("GIF export failed"));
        // The name reserved for it goes with the failed export.
        QCOMPARE(QDir(dir.path()).entryList({name + "-*"}, QDir::Files), QStringList());
    }

    void ffmpeg_that_cannot_start() {
        QTemporaryDir dir;
        auto f = fixture_with(fake_ffmpeg());
        BrimsnapApp& app = *f->app;
        StatusLog statuses(app);
        const QString not_runnable = dir.filePath("ffmpeg");
        {
            QFile file(not_runnable);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a program\n");
        }
        QVERIFY(QFile::setPermissions(not_runnable, QFile::ReadOwner | QFile::WriteOwner));
        app.ffmpeg_path = not_runnable;
        app.selected_video.set(fake_ffmpeg());
        app.gif_dir.set(dir.path());
        app.export_gif();
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("error") == 1, EXPORT_TIMEOUT_MS);
        const QString box = f->script->last_text("error");
        QVERIFY2(box.startsWith("GIF export failed:\n\nCould not start \"" + not_runnable + "\": "),
                 qPrintable(box));
        QVERIFY2(box.contains("ermission denied"), qPrintable(box));
        QTRY_COMPARE(app.status_text.text(), QString("GIF export failed"));
        QVERIFY(statuses.texts.contains("Creating GIF..."));
        QCOMPARE(QDir(dir.path()).entryList({"*.gif"}, QDir::Files), QStringList());
    }

    void refusals_start_nothing_data() {
        const QString no_ffmpeg = QString::fromUtf8(platform_texts().ffmpeg_not_found);
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("box");
        QTest::newRow("no ffmpeg") << "no-ffmpeg" << no_ffmpeg;
        QTest::newRow("ffmpeg gone") << "ffmpeg-gone" << no_ffmpeg;
        QTest::newRow("no source") << "no-source"
                                   << "Choose a valid source video before creating a GIF.";
        QTest::newRow("missing source") << "missing-source"
                                        << "Choose a valid source video before creating a GIF.";
        QTest::newRow("width is no number") << "bad-width"
                                            << "Width must be a number, not \"wide\".";
        QTest::newRow("fade is no number") << "bad-fade"
                                           << "Fade Out must be a number, not \"1,5s\".";
        QTest::newRow("file in the way of the folder")
            << "folder"
            << "Could not create the folder \"%1/gifs\": ";
    }
    void refusals_start_nothing() {
        QFETCH(QString, setup);
        QFETCH(QString, box);
        QTemporaryDir dir;
        auto f = fixture_with(fake_ffmpeg());
        BrimsnapApp& app = *f->app;
        app.selected_video.set(fake_ffmpeg());
        app.gif_dir.set(dir.filePath("gifs"));
        const QString blocker = dir.filePath("blocker");
        if (setup == "no-ffmpeg") {
            app.ffmpeg_path.clear();
        } else if (setup == "ffmpeg-gone") {
            app.ffmpeg_path = dir.filePath("gone/ffmpeg");
        } else if (setup == "no-source") {
            app.selected_video.set("");
        } else if (setup == "missing-source") {
            app.selected_video.set(dir.filePath("gone.mp4"));
        } else if (setup == "bad-width") {
            app.gif_width.set("wide");
        } else if (setup == "bad-fade") {
            app.fade_out.set("1,5s");
        } else {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            app.gif_dir.set(blocker + "/gifs");
            box = box.arg(blocker);
        }
        const QString status_before = app.status_text.text();
        app.export_gif();
        QCOMPARE(int(f->script->calls.size()), 1);
        QCOMPARE(f->script->calls.front().kind, QString("error"));
        const QString text = f->script->calls.front().text;
        if (setup == "folder") {
            // The folder, then the system's reason.
            QVERIFY2(text.startsWith(box) && text.size() > box.size(), qPrintable(text));
        } else {
            QCOMPARE(text, box);
        }
        QVERIFY(!app.worker_thread);
        QTest::qWait(200);  // two queue polls: nothing was posted
        QCOMPARE(app.status_text.text(), status_before);
        QCOMPARE(log_lines(dir.path()), 0);
        QCOMPARE(QDir(dir.path()).entryList({"gifs"}, QDir::Dirs), QStringList());
    }

    void second_export_while_one_runs_starts_nothing() {
        QTemporaryDir dir;
        auto f = fixture_with(fake_ffmpeg());
        BrimsnapApp& app = *f->app;
        QVERIFY(start_slow_export(app, dir.path()) > 0);
        GifExportWorker* const first = app.worker_thread.get();
        QVERIFY(first->alive());

        app.gif_name.set("other");
        app.export_gif();
        QCOMPARE(f->script->last_text("info"), QString("A GIF export is already running."));
        QCOMPARE(f->script->count("info"), 1);
        QCOMPARE(app.worker_thread.get(), first);
        QTest::qWait(300);
        QCOMPARE(log_lines(dir.path()), 1);
        QCOMPARE(QDir(dir.path()).entryList({"other-*"}, QDir::Files), QStringList());
        QVERIFY(process_exists(read_pid(dir.path())));
    }

    void a_finished_export_does_not_block_and_names_never_collide() {
        if (real_tool("ffmpeg").isEmpty()) {
            QSKIP("ffmpeg is needed");
        }
        QTemporaryDir dir;
        const QString clip = dir.filePath("tiny.mp4");
        QVERIFY(make_clip(clip, 0.4, "160x120", 10));
        const QString gifs = dir.filePath("gifs");
        QVERIFY(QDir().mkpath(gifs));
        auto f = fixture_with(real_tool("ffmpeg"));
        BrimsnapApp& app = *f->app;
        app.selected_video.set(clip);
        app.gif_dir.set(gifs);
        app.gif_name.set("same");
        // GIFs already made under the names of the coming seconds must survive.
        QStringList kept;
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 30; ++s) {
            const QString path = gifs + "/" + timestamp_name("same", "gif", now.addSecs(s));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier GIF");
            kept << path;
        }

        app.export_gif();
        QVERIFY(app.worker_thread);
        const QString first = app.worker_thread->output_path();
        QVERIFY2(first.endsWith("-2.gif"), qPrintable(first));
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 1, EXPORT_TIMEOUT_MS);
        QCOMPARE(f->script->last_text("info"), "GIF created successfully:\n" + first);

        app.export_gif();
        QVERIFY(app.worker_thread);
        const QString second = app.worker_thread->output_path();
        QVERIFY(second != first);
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 2, EXPORT_TIMEOUT_MS);
        QCOMPARE(f->script->last_text("info"), "GIF created successfully:\n" + second);
        QCOMPARE(f->script->count("error"), 0);

        QVERIFY(read_all(first).startsWith("GIF8"));
        QVERIFY(read_all(second).startsWith("GIF8"));
        for (const QString& path : kept) {
            QCOMPARE(read_all(path), QByteArray("earlier GIF"));
        }
    }

    // Two Brimsnaps exporting in the same second: each GIF under its own name, both kept.
    void two_controllers_in_one_second_get_two_names() {
        QTemporaryDir dir;
        auto first = fixture_with(fake_ffmpeg());
        auto second = std::make_unique<AppFixture>();
        QStringList outputs;
        for (AppFixture* f : {first.get(), second.get()}) {
            f->app->selected_video.set(fake_ffmpeg());
            f->app->gif_dir.set(dir.path());
            f->app->gif_name.set("same");
        }
        const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
        for (AppFixture* f : {first.get(), second.get()}) {
            f->app->export_gif();
            QVERIFY(f->app->worker_thread);
            outputs << f->app->worker_thread->output_path();
        }
        if (QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") == stamp) {
            QCOMPARE(outputs.at(0), dir.filePath("same-" + stamp + ".gif"));
            QCOMPARE(outputs.at(1), dir.filePath("same-" + stamp + "-2.gif"));
        }
        QVERIFY(outputs.at(0) != outputs.at(1));
        for (AppFixture* f : {first.get(), second.get()}) {
            QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 1, EXPORT_TIMEOUT_MS);
        }
        for (const QString& output : outputs) {
            QCOMPARE(read_all(output), QByteArray("GIF89a"));
        }
    }

    // A GIF larger than its folder's disk: the box names the full disk, keeps ffmpeg's whole
    // text behind it, and fits the screen; a second export into the full disk leaves nothing.
    void full_disk_is_named_in_a_box_that_fits() {
        if (real_tool("ffmpeg").isEmpty()) {
            QSKIP("ffmpeg is needed");
        }
        SmallDisk disk;
        if (!disk.mounted()) {
            QSKIP(qPrintable("mounting a small tmpfs is not permitted here: " + disk.error()));
        }
        QTemporaryDir dir;
        const QString clip = dir.filePath("noise.mp4");
        QVERIFY(make_noise_clip(clip));
        auto f = fixture_with(real_tool("ffmpeg"));
        BrimsnapApp& app = *f->app;
        app.selected_video.set(clip);
        app.gif_dir.set(disk.path());
        app.gif_width.set(480);
        app.trim_duration.set(1.0);
        app.gif_colors.set(256);
        app.export_gif();
        QVERIFY(app.worker_thread);
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("error") == 1, EXPORT_TIMEOUT_MS);
        const QString box = f->script->last_text("error");
        const QStringList parts = box.split("\n\n");
        QCOMPARE(parts.first(), QString("GIF export failed:"));
        QVERIFY2(parts.value(1).contains("No space left on device"), qPrintable(box));
        QVERIFY(parts.value(2).split('\n').size() <= 4);
        const QString details = f->script->last_details("error");
        QVERIFY2(details.contains("Conversion failed!") && details.contains("Stream #0:0") &&
                     details.count("No space left on device") >= 2,
                 qPrintable(details));
        QtDialogs dialogs(f->root.get());
        const std::unique_ptr<QMessageBox> shown = dialogs.error_box(box, details);
        QString why;
        QVERIFY2(fits_screen(*shown, why), qPrintable(why));
        shown->close();
        // What ffmpeg wrote before the disk filled stays, as ffmpeg leaves it.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files).size(), 1);

        app.export_gif();
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("error") == 2, EXPORT_TIMEOUT_MS);
        QVERIFY2(f->script->last_text("error").contains("No space left on device"),
                 qPrintable(f->script->last_text("error")));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files).size(), 1);
    }

    void destroying_the_controller_ends_a_running_export() {
        QTemporaryDir dir;
        auto f = fixture_with(fake_ffmpeg());
        BrimsnapApp& app = *f->app;
        const qint64 pid = start_slow_export(app, dir.path());
        QVERIFY(pid > 0);
        const QString output = app.worker_thread->output_path();
        QVERIFY(process_exists(pid));
        QVERIFY(QFileInfo::exists(output));

        // The fake waits two minutes; only killing it lets this return before the test's
        // time limit.
        f.reset();
        QVERIFY(!process_exists(pid));
        QVERIFY(!QFileInfo::exists(output));
    }

    void quitting_during_an_export_exits_cleanly() {
        QTemporaryDir dir;
        auto f = fixture_with(fake_ffmpeg());
        BrimsnapApp& app = *f->app;
        const qint64 pid = start_slow_export(app, dir.path());
        QVERIFY(pid > 0);
        const QString output = app.worker_thread->output_path();

        // As the Close button does it, inside the running event loop.
        QTimer::singleShot(0, &app, [&app] { app.on_close(); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!app.worker_thread);
        QVERIFY(!process_exists(pid));
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(f->script->count("info") + f->script->count("error"), 0);
        f.reset();
    }
};

QTEST_MAIN(TestGifExport)
#include "test_gif_export.moc"
