#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <memory>

#include "app/dialogs.h"
#include "base/helpers.h"
#include "gif/gif_command.h"
#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "platform/platform_texts.h"
#include "support/app_fixture.h"
#include "support/box_fit.h"
#include "support/fake_ffmpeg.h"
#include "support/small_disk.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;
using brimsnap::testing::fits_screen;
using brimsnap::testing::SmallDisk;
using brimsnap::testing::use_ffmpeg;

Q_DECLARE_METATYPE(brimsnap::RawGifSettings)

namespace {

constexpr int EXPORT_TIMEOUT_MS = 120000;

QString fake_ffmpeg() {
    return qEnvironmentVariable("BRIMSNAP_FIXTURES") + QStringLiteral("/fake_ffmpeg_gif");
}

QString real_tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Builds a program that finds the given ffmpeg.
std::unique_ptr<AppFixture> fixture_with(const QString& ffmpeg) {
    use_ffmpeg(ffmpeg);
    return std::make_unique<AppFixture>();
}

// extra: arguments for the clip's output, before its path.
bool make_clip(const QString& path, double seconds, const QString& size = "320x240", int rate = 25,
               const QStringList& extra = {}) {
    QProcess process;
    process.start(real_tool("ffmpeg"),
                  QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                              QStringLiteral("testsrc2=duration=%1:size=%2:rate=%3")
                                  .arg(seconds)
                                  .arg(size)
                                  .arg(rate)} +
                      extra + QStringList{"-pix_fmt", "yuv420p", "-preset", "ultrafast", path});
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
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

bool write_file(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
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

// The processes whose command line mentions `text`; both runs of an export name its GIF's stem.
QList<qint64> processes_mentioning(const QString& text) {
    QList<qint64> pids;
    const QByteArray needle = text.toLocal8Bit();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid != QCoreApplication::applicationPid() &&
            read_all("/proc/" + entry + "/cmdline").contains(needle)) {
            pids << pid;
        }
    }
    return pids;
}

// The palette of an export: the GIF run's second input.
QString palette_of(const GifExporter& exporter) {
    const QStringList gif_run = exporter.commands().value(1);
    return gif_run.value(gif_run.lastIndexOf("-i") + 1);
}

QStringList files_in(const QString& dir, const QStringList& patterns) {
    return QDir(dir).entryList(patterns, QDir::Files);
}

QString status_text(const AppFixture& f) {
    return f.parts.panel.findChild<QLabel*>("status_text")->text();
}

QPushButton* gif_button(const ControlPanel& panel, const QString& text) {
    for (QPushButton* button : panel.gif_view()->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QPushButton* gif_button(const AppFixture& f, const QString& text) {
    return gif_button(f.parts.panel, text);
}

// Clicks a GIF Studio button; false when there is none with this text.
bool click(const ControlPanel& panel, const QString& text) {
    QPushButton* const button = gif_button(panel, text);
    if (button == nullptr) {
        return false;
    }
    button->click();
    return true;
}

bool click(const AppFixture& f, const QString& text) {
    return click(f.parts.panel, text);
}

// The program's panels, in no particular order; AppParts sees only one program's.
QList<ControlPanel*> control_panels() {
    QList<ControlPanel*> panels;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<ControlPanel*>(widget)) {
            panels << panel;
        }
    }
    return panels;
}

QProgressBar* export_bar(const AppFixture& f) {
    return f.parts.panel.gif_view()->findChild<QProgressBar*>("export_progress");
}

QStringList texts(const QSignalSpy& spy) {
    QStringList all;
    for (const QList<QVariant>& arguments : spy) {
        all << arguments.at(0).toString();
    }
    return all;
}

// Starts an export through the fake ffmpeg, whose GIF run goes on until it is killed. Returns
// its pid, or 0 when it never started.
qint64 start_slow_export(const AppFixture& f, const QString& dir) {
    f.parts.gif.selected_video().set(fake_ffmpeg());
    f.parts.gif.gif_dir().set(dir);
    f.parts.gif.gif_name().set("slow");
    if (!click(f, "Create GIF")) {
        return 0;
    }
    if (!QTest::qWaitFor([&dir] { return read_pid(dir) > 0; }, EXPORT_TIMEOUT_MS)) {
        return 0;
    }
    return read_pid(dir);
}

GifRequest request_for(const QString& source, const QString& folder, const QString& name,
                       const RawGifSettings& settings = {}) {
    return GifRequest{source, folder, name, settings};
}

// Runs a command to its end; true when it exited with 0.
bool run(const QStringList& command) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(EXPORT_TIMEOUT_MS) &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

class TestGifExport : public QObject {
    Q_OBJECT

    QTemporaryDir clips_;
    QString long_clip_;  // 12 s, so both runs report progress more than once

  private slots:
    void initTestCase() {
        if (!real_tool("ffmpeg").isEmpty()) {
            long_clip_ = clips_.filePath("long.mp4");
            QVERIFY(make_clip(long_clip_, 12.0, "640x360", 30));
        }
    }

    void real_export_with_bounded_settings() {
        if (real_tool("ffmpeg").isEmpty() || real_tool("ffprobe").isEmpty()) {
            QSKIP("ffmpeg and ffprobe are needed");
        }
        QTemporaryDir dir;
        const QString clip = dir.filePath("source clip.mp4");
        QVERIFY(make_clip(clip, 3.0));
        auto f = fixture_with(real_tool("ffmpeg"));
        GifForm& form = f->parts.gif;
        GifExporter& exporter = f->parts.exporter;
        QSignalSpy statuses(&exporter, &GifExporter::status_changed);
        const QString gifs = dir.filePath("gifs/nested");
        form.selected_video().set(clip);
        form.gif_dir().set(gifs);
        form.gif_name().set("My Export #1");
        form.trim_start().set(0.5);
        form.trim_duration().set(2.0);
        form.frame_ms().set(100.7);  // a slider's real: read as 100 ms, 10 frames a second
        form.gif_width().set(100);   // raised to the 120 px minimum
        form.gif_colors().set(16);
        form.loop_forever().set(false);
        form.fade_in().set(0.5);
        form.fade_out().set(0.5);

        QVERIFY(click(*f, "Create GIF"));
        QVERIFY(exporter.running());
        const QString output = exporter.output_path();
        QVERIFY2(QRegularExpression("^My-Export-#1-\\d{8}-\\d{6}\\.gif$")
                     .match(QFileInfo(output).fileName())
                     .hasMatch(),
                 qPrintable(output));
        QCOMPARE(QFileInfo(output).absolutePath(), QFileInfo(gifs).absoluteFilePath());
        const QList<QStringList> runs = exporter.commands();
        QCOMPARE(runs.size(), 2);
        const QString palette = palette_of(exporter);
        for (const QStringList& command : runs) {
            // The cut comes before the input, so ffmpeg seeks instead of decoding up to Start.
            QCOMPARE(command.mid(0, 9), (QStringList{real_tool("ffmpeg"), "-hide_banner", "-y",
                                                     "-ss", "0.50", "-t", "2.00", "-i", clip}));
            QVERIFY(!command.join(' ').contains("trim="));
            const QString graph = command.value(command.indexOf("-filter_complex") + 1);
            QVERIFY2(graph.contains("fps=10.000,scale=120:-1:flags=lanczos"), qPrintable(graph));
            QVERIFY2(graph.contains("fade=t=in:st=0:d=0.50,fade=t=out:st=1.50:d=0.50"),
                     qPrintable(graph));
        }
        QCOMPARE(runs.at(0).last(), palette);
        QCOMPARE(runs.at(1).mid(15), (QStringList{"-loop", "-1", output}));
        QCOMPARE(QFileInfo(palette).absolutePath(), QFileInfo(gifs).absoluteFilePath());

        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 1, EXPORT_TIMEOUT_MS);
        QCOMPARE(f->script->last_text("info"), "GIF created successfully:\n" + output);
        QCOMPARE(f->script->count("error"), 0);
        const QString saved = "GIF saved to " + QFileInfo(output).fileName();
        const QStringList seen = texts(statuses);
        QVERIFY(seen.contains(saved));
        QVERIFY(seen.indexOf("Creating GIF...") >= 0);
        QVERIFY(seen.indexOf("Creating GIF...") < seen.indexOf(saved));
        QCOMPARE(status_text(*f), saved);
        QVERIFY(!exporter.running());
        QVERIFY(!QFileInfo::exists(palette));

        QVERIFY(QFileInfo::exists(output));
        const QJsonObject stream = probe_stream(output);
        QCOMPARE(stream.value("width").toInt(), 120);
        const int frames = stream.value("nb_read_frames").toString().toInt();
        QVERIFY2(frames >= 18 && frames <= 22, qPrintable(QString::number(frames)));
    }

    // The two runs must make exactly the GIF the one-pass graph makes.
    void two_runs_give_the_one_pass_gif_data() {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<RawGifSettings>("raw");
        QTest::addColumn<QString>("folder");
        const RawGifSettings faded{.trim_start = 0.5,
                                   .trim_duration = 2.0,
                                   .frame_ms = 30,
                                   .gif_width = 200,
                                   .gif_colors = 64,
                                   .gif_saturation = 1.3,
                                   .fade_in = 0.5,
                                   .fade_out = 0.5,
                                   .loop_forever = false};
        const RawGifSettings tiny{.trim_start = 1.25,
                                  .trim_duration = 1.5,
                                  .frame_ms = 100,
                                  .gif_width = 50,
                                  .gif_colors = 8,
                                  .gif_saturation = 0.2,
                                  .fade_out = 3.0};
        const RawGifSettings short_upscaled{.trim_start = 3.9,
                                            .trim_duration = 0.05,
                                            .frame_ms = 20,
                                            .gif_width = 640,
                                            .gif_colors = 256,
                                            .gif_saturation = 2.2,
                                            .fade_in = 6.0};
        const RawGifSettings odd_rate{.trim_duration = 1.0,
                                      .frame_ms = 70,
                                      .gif_width = 301,
                                      .fade_in = 0.25,
                                      .loop_forever = false};
        const RawGifSettings slow_rate{.trim_start = 0.3, .frame_ms = 1000, .gif_colors = 32};
        QTest::newRow("initial settings") << "plain" << RawGifSettings{} << "gifs";
        QTest::newRow("fades, 33.333 fps, loop off") << "plain" << faded << "gifs";
        QTest::newRow("anamorphic with sound, narrowest") << "anamorphic" << tiny << "gifs";
        QTest::newRow("0.1 s at 50 fps, upscaled") << "plain" << short_upscaled << "gifs";
        QTest::newRow("14.286 fps, odd width, odd folder")
            << "anamorphic" << odd_rate << "100%d done/gifs";
        QTest::newRow("1 fps") << "plain" << slow_rate << "gifs";
    }
    void two_runs_give_the_one_pass_gif() {
        QFETCH(QString, clip);
        QFETCH(RawGifSettings, raw);
        QFETCH(QString, folder);
        if (real_tool("ffmpeg").isEmpty()) {
            QSKIP("ffmpeg is needed");
        }
        QTemporaryDir dir;
        const QString source = dir.filePath(clip + ".mp4");
        if (clip == "plain") {
            QVERIFY(make_clip(source, 4.0));
        } else {
            // Non-square pixels and an audio stream, at 30 frames a second.
            QVERIFY(make_clip(source, 4.0, "352x288", 30,
                              {"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-vf",
                               "setsar=12/11", "-shortest"}));
        }
        const QString gifs = dir.filePath(folder);
        QVERIFY(QDir().mkpath(gifs));

        GifExporter exporter;
        QSignalSpy finished(&exporter, &GifExporter::finished);
        QVERIFY(exporter.start(real_tool("ffmpeg"), request_for(source, gifs, "two", raw)));
        QVERIFY(finished.wait(EXPORT_TIMEOUT_MS));
        const auto result = finished.at(0).at(0).value<GifExportResult>();
        QCOMPARE(int(result.outcome), int(GifExportResult::Outcome::Saved));

        const QString one_pass = dir.filePath("one-pass.gif");
        QVERIFY(run(
            gif_export_command(real_tool("ffmpeg"), source, bound_gif_settings(raw), one_pass)));
        const QByteArray expected = read_all(one_pass);
        QVERIFY(expected.startsWith("GIF8"));
        QVERIFY(expected.size() > 1000);
        const QByteArray made = read_all(result.path);
        QVERIFY2(made == expected, qPrintable(QStringLiteral("%1 bytes, one pass %2 bytes")
                                                  .arg(made.size())
                                                  .arg(expected.size())));
        QCOMPARE(files_in(gifs, {"*"}), QStringList{QFileInfo(result.path).fileName()});
    }

    void progress_rises_to_100() {
        if (long_clip_.isEmpty()) {
            QSKIP("ffmpeg is needed");
        }
        QTemporaryDir dir;
        auto f = fixture_with(real_tool("ffmpeg"));
        GifExporter& exporter = f->parts.exporter;
        f->parts.gif.selected_video().set(long_clip_);
        f->parts.gif.gif_dir().set(dir.path());
        f->parts.gif.trim_duration().set(12.0);
        QSignalSpy statuses(&exporter, &GifExporter::status_changed);
        QList<double> fractions;
        QStringList bar_mismatches;
        QProgressBar* const bar = export_bar(*f);
        connect(&exporter, &GifExporter::progress, this, [&](double fraction) {
            fractions << fraction;
            const int expected = static_cast<int>(std::floor(fraction * 100.0));
            if (bar->value() != expected || !bar->isVisibleTo(f->parts.panel.gif_view())) {
                bar_mismatches << QStringLiteral("%1: bar %2").arg(fraction).arg(bar->value());
            }
        });

        QVERIFY(click(*f, "Create GIF"));
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 1, EXPORT_TIMEOUT_MS);
        QCOMPARE(f->script->count("error"), 0);

        const QStringList seen = texts(statuses);
        const QString saved = "GIF saved to " + QFileInfo(exporter.output_path()).fileName();
        QCOMPARE(seen.first(), QString("Creating GIF..."));
        QCOMPARE(seen.last(), saved);
        QCOMPARE(status_text(*f), saved);
        QList<int> percents;
        const QRegularExpression percent_text("^Creating GIF\\.\\.\\. (\\d+)%$");
        for (const QString& text : seen.mid(1, seen.size() - 2)) {
            const QRegularExpressionMatch match = percent_text.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            percents << match.captured(1).toInt();
        }
        QVERIFY2(percents.size() >= 4, qPrintable(seen.join(" | ")));
        for (qsizetype i = 1; i < percents.size(); ++i) {
            QVERIFY2(percents.at(i) > percents.at(i - 1), qPrintable(seen.join(" | ")));
        }
        QCOMPARE(percents.last(), 100);
        // Both runs move the bar, not only their ends: the palette run fills the first 40%.
        const auto moved_in = [&percents](int low, int high) {
            return std::any_of(percents.cbegin(), percents.cend(),
                               [low, high](int p) { return p > low && p < high; });
        };
        QVERIFY2(moved_in(0, 40), qPrintable(seen.join(" | ")));
        QVERIFY2(moved_in(40, 100), qPrintable(seen.join(" | ")));

        QCOMPARE(fractions.last(), 1.0);
        QVERIFY2(bar_mismatches.isEmpty(), qPrintable(bar_mismatches.join(", ")));
        // The export has ended: the bar is hidden and the button is back.
        QVERIFY(!bar->isVisibleTo(f->parts.panel.gif_view()));
        QVERIFY(gif_button(*f, "Create GIF") != nullptr);
    }

    void cancel_mid_export_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("gif_begun");
        QTest::newRow("palette run") << 0.0 << 0.4 << "palettegen" << false;
        QTest::newRow("GIF run") << 0.4 << 1.0 << "paletteuse" << true;
    }
    void cancel_mid_export() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(QString, filter);
        QFETCH(bool, gif_begun);
        if (long_clip_.isEmpty()) {
            QSKIP("ffmpeg is needed");
        }
        QTemporaryDir dir;
        auto f = fixture_with(real_tool("ffmpeg"));
        GifExporter& exporter = f->parts.exporter;
        f->parts.gif.selected_video().set(long_clip_);
        f->parts.gif.gif_dir().set(dir.path());
        f->parts.gif.gif_name().set("cancelled");
        f->parts.gif.trim_duration().set(12.0);
        QSignalSpy statuses(&exporter, &GifExporter::status_changed);
        QSignalSpy finished(&exporter, &GifExporter::finished);
        // What stood on disk and ran when Cancel was clicked.
        bool clicked = false;
        QStringList files_at_cancel;
        QMap<QString, qint64> sizes_at_cancel;
        QList<qint64> pids_at_cancel;
        QByteArray command_at_cancel;
        QString stem;  // the folder and the GIF's stem: in both runs' command lines
        connect(&exporter, &GifExporter::progress, this, [&](double fraction) {
            if (clicked || fraction <= from || fraction >= to) {
                return;
            }
            clicked = true;
            files_at_cancel = files_in(dir.path(), {"*"});
            for (const QString& file : files_at_cancel) {
                sizes_at_cancel.insert(file, QFileInfo(dir.filePath(file)).size());
            }
            pids_at_cancel = processes_mentioning(stem);
            command_at_cancel =
                read_all(QStringLiteral("/proc/%1/cmdline").arg(pids_at_cancel.value(0)));
            QVERIFY(click(*f, "Cancel"));
        });

        QVERIFY(click(*f, "Create GIF"));
        stem = dir.filePath(QFileInfo(exporter.output_path()).completeBaseName());
        QVERIFY(gif_button(*f, "Cancel") != nullptr);
        QVERIFY(gif_button(*f, "Create GIF") == nullptr);
        QVERIFY(export_bar(*f)->isVisibleTo(f->parts.panel.gif_view()));
        const QString palette = QFileInfo(palette_of(exporter)).fileName();
        const QString gif = QFileInfo(exporter.output_path()).fileName();

        QVERIFY(finished.wait(EXPORT_TIMEOUT_MS));
        QVERIFY2(clicked, "the export ended before its progress reached the run");
        QCOMPARE(pids_at_cancel.size(), 1);
        QVERIFY2(command_at_cancel.contains(filter.toLatin1()), command_at_cancel.constData());
        // Both names are taken when the export starts. Nothing writes the reserved GIF during
        // the palette run; the GIF run reads the finished palette and has begun its GIF.
        QStringList reserved{gif, palette};
        reserved.sort();
        files_at_cancel.sort();
        QCOMPARE(files_at_cancel, reserved);
        if (gif_begun) {
            QVERIFY(sizes_at_cancel.value(palette) > 0);
        } else {
            QCOMPARE(sizes_at_cancel.value(gif), qint64(0));
        }
        const auto result = finished.at(0).at(0).value<GifExportResult>();
        QCOMPARE(int(result.outcome), int(GifExportResult::Outcome::Cancelled));
        QCOMPARE(result.message, QString());

        // Ended, not left running, and nothing of it left on disk.
        QCOMPARE(processes_mentioning(stem), QList<qint64>());
        QVERIFY(!process_exists(pids_at_cancel.first()));
        QCOMPARE(files_in(dir.path(), {"*"}), QStringList());
        QCOMPARE(texts(statuses).last(), QString("GIF export cancelled"));
        QCOMPARE(status_text(*f), QString("GIF export cancelled"));
        QVERIFY(!exporter.running());
        QVERIFY(gif_button(*f, "Create GIF") != nullptr);
        QVERIFY(!export_bar(*f)->isVisibleTo(f->parts.panel.gif_view()));
        QTest::qWait(100);
        QCOMPARE(f->script->count("info") + f->script->count("error"), 0);
    }

    void exporter_reports_in_order() {
        QTemporaryDir dir;
        GifExporter exporter;
        QStringList events;
        connect(&exporter, &GifExporter::running_changed, this,
                [&](bool running) { events << QStringLiteral("running %1").arg(running); });
        connect(&exporter, &GifExporter::status_changed, this,
                [&](const QString& text) { events << "status " + text; });
        connect(&exporter, &GifExporter::finished, this, [&](const GifExportResult& result) {
            // Not running any more: the receiver may start the next export.
            events << QStringLiteral("finished %1 running %2")
                          .arg(int(result.outcome))
                          .arg(exporter.running());
        });
        QVERIFY(exporter.start(fake_ffmpeg(), request_for(fake_ffmpeg(), dir.path(), "quick")));
        QCOMPARE(events, (QStringList{"running 1", "status Creating GIF..."}));
        QVERIFY(exporter.running());
        const QString output = exporter.output_path();
        QVERIFY(!exporter.start(fake_ffmpeg(), request_for(fake_ffmpeg(), dir.path(), "other")));
        QCOMPARE(exporter.output_path(), output);

        QTRY_VERIFY_WITH_TIMEOUT(events.size() >= 6, EXPORT_TIMEOUT_MS);
        // The fake reports no progress of its own: only the palette's end and the job's.
        QCOMPARE(events.mid(2),
                 (QStringList{"status Creating GIF... 40%", "status Creating GIF... 100%",
                              "status GIF saved to " + QFileInfo(output).fileName(), "running 0",
                              "finished 0 running 0"}));
        QVERIFY(read_all(output).startsWith("GIF89a"));
        QCOMPARE(read_gif_info(output).frames, 1);
        QCOMPARE(files_in(dir.path(), {"*.png"}), QStringList());
    }

    void not_a_video_reports_ffmpegs_text() {
        if (real_tool("ffmpeg").isEmpty()) {
            QSKIP("ffmpeg is needed");
        }
        QTemporaryDir dir;
        const QString notes = dir.filePath("notes.mp4");
        QVERIFY(write_file(notes, "these are notes, not a video\n"));
        auto f = fixture_with(real_tool("ffmpeg"));
        QSignalSpy statuses(&f->parts.exporter, &GifExporter::status_changed);
        f->parts.gif.selected_video().set(notes);
        f->parts.gif.gif_dir().set(dir.path());
        QVERIFY(click(*f, "Create GIF"));
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("error") == 1, EXPORT_TIMEOUT_MS);
        const QString box = f->script->last_text("error");
        const QStringList parts = box.split("\n\n");
        QCOMPARE(parts.first(), QString("GIF export failed:"));
        QCOMPARE(parts.value(1), notes + ": Invalid data found when processing input");
        QVERIFY(box == box.trimmed());
        // No banner in the box or behind it: both runs have -hide_banner.
        for (const QStringList& command : f->parts.exporter.commands()) {
            QCOMPARE(command.value(1), QString("-hide_banner"));
        }
        const QString details = f->script->last_details("error");
        QVERIFY2(details.contains("moov atom not found"), qPrintable(details));
        QVERIFY(!details.contains("configuration:"));
        QVERIFY(!box.contains("configuration:"));
        QCOMPARE(files_in(dir.path(), {"*.gif"}), QStringList());
        QCOMPARE(f->script->count("info"), 0);
        QTRY_COMPARE(status_text(*f), QString("GIF export failed"));
        QVERIFY(texts(statuses).indexOf("Creating GIF...") >= 0);
        // Nothing but the notes: no palette, no GIF.
        QCOMPARE(files_in(dir.path(), {"*"}), QStringList{"notes.mp4"});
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
        f->parts.gif.selected_video().set(fake_ffmpeg());  // any existing file will do
        f->parts.gif.gif_dir().set(dir.path());
        f->parts.gif.gif_name().set(name);
        QVERIFY(click(*f, "Create GIF"));
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("error") == 1, EXPORT_TIMEOUT_MS);
        QCOMPARE(f->script->last_text("error"), box);
        QCOMPARE(f->script->last_details("error"), QString());
        QTRY_COMPARE(status_text(*f), QString("GIF export failed"));
        // The names reserved for it, the GIF's and the palette's, go with the failed export.
        QCOMPARE(files_in(dir.path(), {name + "-*"}), QStringList());
        QCOMPARE(files_in(dir.path(), {"*.png"}), QStringList());
    }

    void ffmpeg_that_cannot_start() {
        QTemporaryDir dir;
        const QString not_runnable = dir.filePath("ffmpeg");
        QVERIFY(QFile::copy(fake_ffmpeg(), not_runnable));
        auto f = fixture_with(not_runnable);
        // Found at start-up, unrunnable by the time of the export.
        QVERIFY(QFile::remove(not_runnable));
        QVERIFY(write_file(not_runnable, "not a program\n"));
        QVERIFY(QFile::setPermissions(not_runnable, QFile::ReadOwner | QFile::WriteOwner));
        QSignalSpy statuses(&f->parts.exporter, &GifExporter::status_changed);
        f->parts.gif.selected_video().set(fake_ffmpeg());
        f->parts.gif.gif_dir().set(dir.path());
        QVERIFY(click(*f, "Create GIF"));
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("error") == 1, EXPORT_TIMEOUT_MS);
        const QString box = f->script->last_text("error");
        QVERIFY2(box.startsWith("GIF export failed:\n\nCould not start \"" + not_runnable + "\": "),
                 qPrintable(box));
        QVERIFY2(box.contains("ermission denied"), qPrintable(box));
        QTRY_COMPARE(status_text(*f), QString("GIF export failed"));
        QVERIFY(texts(statuses).contains("Creating GIF..."));
        QCOMPARE(files_in(dir.path(), {"*.gif", "*.png"}), QStringList());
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
        std::unique_ptr<AppFixture> f;
        const QString copied = dir.filePath("tools/ffmpeg");
        if (setup == "no-ffmpeg") {
            // Nothing where the variable points, nothing on the path.
            QTemporaryDir empty;
            const QByteArray path = qgetenv("PATH");
            qputenv("PATH", empty.path().toLocal8Bit());
            f = fixture_with(dir.filePath("nothing-here"));
            qputenv("PATH", path);
        } else if (setup == "ffmpeg-gone") {
            QVERIFY(QDir().mkpath(dir.filePath("tools")));
            QVERIFY(QFile::copy(fake_ffmpeg(), copied));
            f = fixture_with(copied);
            QVERIFY(QFile::remove(copied));
        } else {
            f = fixture_with(fake_ffmpeg());
        }
        GifForm& form = f->parts.gif;
        form.selected_video().set(fake_ffmpeg());
        form.gif_dir().set(dir.filePath("gifs"));
        const QString blocker = dir.filePath("blocker");
        if (setup == "no-source") {
            form.selected_video().set("");
        } else if (setup == "missing-source") {
            form.selected_video().set(dir.filePath("gone.mp4"));
        } else if (setup == "bad-width") {
            form.gif_width().set("wide");
        } else if (setup == "bad-fade") {
            form.fade_out().set("1,5s");
        } else if (setup == "folder") {
            QVERIFY(write_file(blocker, ""));
            form.gif_dir().set(blocker + "/gifs");
            box = box.arg(blocker);
        }
        const QString status_before = status_text(*f);
        const size_t calls_before = f->script->calls.size();
        QSignalSpy statuses(&f->parts.exporter, &GifExporter::status_changed);
        QVERIFY(click(*f, "Create GIF"));
        QCOMPARE(f->script->calls.size(), calls_before + 1);
        QCOMPARE(f->script->calls.back().kind, QString("error"));
        const QString text = f->script->calls.back().text;
        if (setup == "folder") {
            // The folder, then the system's reason.
            QVERIFY2(text.startsWith(box) && text.size() > box.size(), qPrintable(text));
        } else {
            QCOMPARE(text, box);
        }
        QVERIFY(!f->parts.exporter.running());
        QTest::qWait(200);  // nothing follows later either
        QCOMPARE(statuses.count(), 0);
        QCOMPARE(status_text(*f), status_before);
        QVERIFY(gif_button(*f, "Create GIF") != nullptr);
        QCOMPARE(log_lines(dir.path()), 0);
        QCOMPARE(QDir(dir.path()).entryList({"gifs"}, QDir::Dirs), QStringList());
    }

    void second_export_while_one_runs_starts_nothing() {
        QTemporaryDir dir;
        auto f = fixture_with(fake_ffmpeg());
        GifExporter& exporter = f->parts.exporter;
        QVERIFY(start_slow_export(*f, dir.path()) > 0);
        const QString first = exporter.output_path();
        QVERIFY(exporter.running());
        const int runs = log_lines(dir.path());
        QCOMPARE(runs, 2);  // the palette, then the GIF that waits

        f->parts.gif.gif_name().set("other");
        // The button says "Cancel" now; the view's export intent is what could still come.
        QVERIFY(gif_button(*f, "Create GIF") == nullptr);
        emit f->parts.panel.gif_view()->export_requested();
        QCOMPARE(f->script->last_text("info"), QString("A GIF export is already running."));
        QCOMPARE(f->script->count("info"), 1);
        QCOMPARE(exporter.output_path(), first);
        QVERIFY(!exporter.start(fake_ffmpeg(), request_for(fake_ffmpeg(), dir.path(), "other")));
        QTest::qWait(300);
        QCOMPARE(log_lines(dir.path()), runs);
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
        GifExporter& exporter = f->parts.exporter;
        f->parts.gif.selected_video().set(clip);
        f->parts.gif.gif_dir().set(gifs);
        f->parts.gif.gif_name().set("same");
        // GIFs already made under the names of the coming seconds must survive.
        QStringList kept;
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 30; ++s) {
            const QString path = gifs + "/" + timestamp_name("same", "gif", now.addSecs(s));
            QVERIFY(write_file(path, "earlier GIF"));
            kept << path;
        }

        QVERIFY(click(*f, "Create GIF"));
        QVERIFY(exporter.running());
        const QString first = exporter.output_path();
        QVERIFY2(first.endsWith("-2.gif"), qPrintable(first));
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 1, EXPORT_TIMEOUT_MS);
        QCOMPARE(f->script->last_text("info"), "GIF created successfully:\n" + first);

        QVERIFY(click(*f, "Create GIF"));
        QVERIFY(exporter.running());
        const QString second = exporter.output_path();
        QVERIFY(second != first);
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 2, EXPORT_TIMEOUT_MS);
        QCOMPARE(f->script->last_text("info"), "GIF created successfully:\n" + second);
        QCOMPARE(f->script->count("error"), 0);

        QVERIFY(read_all(first).startsWith("GIF8"));
        QVERIFY(read_all(second).startsWith("GIF8"));
        for (const QString& path : kept) {
            QCOMPARE(read_all(path), QByteArray("earlier GIF"));
        }
        QCOMPARE(files_in(gifs, {"*"}).size(), kept.size() + 2);
    }

    // Two Brimsnaps exporting in the same second: each GIF under its own name, both kept.
    void two_controllers_in_one_second_get_two_names() {
        QTemporaryDir dir;
        auto first = fixture_with(fake_ffmpeg());
        const QList<ControlPanel*> before = control_panels();
        auto second = std::make_unique<AppFixture>();
        QList<ControlPanel*> panels{&first->parts.panel};
        for (ControlPanel* panel : control_panels()) {
            if (!before.contains(panel)) {
                panels << panel;
            }
        }
        QCOMPARE(panels.size(), 2);
        const QList<AppFixture*> programs{first.get(), second.get()};
        for (AppFixture* f : programs) {
            f->parts.gif.selected_video().set(fake_ffmpeg());
            f->parts.gif.gif_dir().set(dir.path());
            f->parts.gif.gif_name().set("same");
        }
        const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
        QStringList outputs;
        for (qsizetype i = 0; i < programs.size(); ++i) {
            QVERIFY(click(*panels.at(i), "Create GIF"));
            QVERIFY(programs.at(i)->parts.exporter.running());
            outputs << programs.at(i)->parts.exporter.output_path();
        }
        if (QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") == stamp) {
            QCOMPARE(outputs.at(0), dir.filePath("same-" + stamp + ".gif"));
            QCOMPARE(outputs.at(1), dir.filePath("same-" + stamp + "-2.gif"));
        }
        QVERIFY(outputs.at(0) != outputs.at(1));
        for (AppFixture* f : programs) {
            QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 1, EXPORT_TIMEOUT_MS);
            QCOMPARE(f->script->count("error"), 0);
        }
        for (const QString& output : outputs) {
            QVERIFY(read_all(output).startsWith("GIF89a"));
            QCOMPARE(read_gif_info(output).frames, 1);
        }
        QCOMPARE(files_in(dir.path(), {"same-*"}).size(), 2);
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
        GifForm& form = f->parts.gif;
        GifExporter& exporter = f->parts.exporter;
        form.selected_video().set(clip);
        form.gif_dir().set(disk.path());
        form.gif_width().set(480);
        form.trim_duration().set(1.0);
        form.gif_colors().set(256);
        QVERIFY(click(*f, "Create GIF"));
        QVERIFY(exporter.running());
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
        QtDialogs dialogs(&f->parts.panel);
        const std::unique_ptr<QMessageBox> shown = dialogs.error_box(box, details);
        QString why;
        QVERIFY2(fits_screen(*shown, why), qPrintable(why));
        shown->close();
        // What ffmpeg wrote of the GIF before the disk filled stays, as ffmpeg leaves it; the
        // palette goes.
        const QStringList left{QFileInfo(exporter.output_path()).fileName()};
        QCOMPARE(files_in(disk.path(), {"*"}), left);

        QVERIFY(click(*f, "Create GIF"));
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("error") == 2, EXPORT_TIMEOUT_MS);
        QVERIFY2(f->script->last_text("error").contains("No space left on device"),
                 qPrintable(f->script->last_text("error")));
        QCOMPARE(files_in(disk.path(), {"*"}), left);
    }

    void destroying_the_program_ends_a_running_export() {
        QTemporaryDir dir;
        auto f = fixture_with(fake_ffmpeg());
        const qint64 pid = start_slow_export(*f, dir.path());
        QVERIFY(pid > 0);
        const QString output = f->parts.exporter.output_path();
        const QString palette = palette_of(f->parts.exporter);
        QVERIFY(process_exists(pid));
        QVERIFY(QFileInfo::exists(output));
        QVERIFY(QFileInfo::exists(palette));

        // The fake waits two minutes; only killing it lets this return before the test's
        // time limit.
        f.reset();
        QVERIFY(!process_exists(pid));
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(!QFileInfo::exists(palette));
    }

    void quitting_during_an_export_exits_cleanly() {
        QTemporaryDir dir;
        auto f = fixture_with(fake_ffmpeg());
        const qint64 pid = start_slow_export(*f, dir.path());
        QVERIFY(pid > 0);
        const QString output = f->parts.exporter.output_path();
        const QString palette = palette_of(f->parts.exporter);

        // The Close button, inside the running event loop.
        QPushButton* close = nullptr;
        for (QPushButton* button : f->parts.panel.findChildren<QPushButton*>()) {
            if (button->text() == "Close") {
                close = button;
            }
        }
        QVERIFY(close != nullptr);
        QTimer::singleShot(0, close, &QPushButton::click);
        QCOMPARE(QApplication::exec(), 0);
        // Quitting cancelled the export; its end is all that is left to come.
        QTRY_VERIFY(!f->parts.exporter.running());
        QVERIFY(!process_exists(pid));
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(!QFileInfo::exists(palette));
        QCOMPARE(f->script->count("info") + f->script->count("error"), 0);
        f.reset();
    }
};

QTEST_MAIN(TestGifExport)
#include "test_gif_export.moc"
