#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <optional>

#include "gif/gif_command.h"
#include "tooling/ffmpeg_job.h"

using namespace brimsnap;
using Outcome = JobResult::Outcome;

Q_DECLARE_METATYPE(brimsnap::JobStep)

namespace {

constexpr int JOB_TIMEOUT_MS = 120000;
constexpr qint64 SECOND_US = 1000000;

QString tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

QString fake_ffmpeg() {
    return qEnvironmentVariable("BRIMSNAP_FIXTURES") + QStringLiteral("/fake_ffmpeg_job");
}

bool make_clip(const QString& path, int seconds) {
    QProcess process;
    process.start(tool("ffmpeg"),
                  {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t",
                   QString::number(seconds), "-pix_fmt", "yuv420p", path});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int frame_count(const QString& path) {
    QProcess process;
    process.start(tool("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                    "-show_entries", "stream=nb_read_frames", "-of", "json", path});
    process.waitForFinished(60000);
    const QJsonArray streams = QJsonDocument::fromJson(process.readAllStandardOutput())
                                   .object()
                                   .value("streams")
                                   .toArray();
    return streams.isEmpty()
               ? 0
               : streams.first().toObject().value("nb_read_frames").toString().toInt();
}

// The processes whose command line mentions `text`: a unique output path names a job's ffmpeg.
QList<qint64> processes_mentioning(const QString& text) {
    QList<qint64> pids;
    const QByteArray needle = text.toLocal8Bit();
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && pid != QCoreApplication::applicationPid() &&
            read_all("/proc/" + entry + "/cmdline").contains(needle)) {
            pids << pid;
        }
    }
    return pids;
}

bool process_gone(qint64 pid) {
    return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// A GIF written as fast as the clip plays, so the run lasts `seconds` and reports all along.
JobStep realtime_gif(const QString& clip, int seconds, const QString& output) {
    return {{tool("ffmpeg"), "-v", "error", "-y", "-re", "-i", clip, "-t", QString::number(seconds),
             "-vf", "fps=20,scale=160:-1", "-loop", "0", output},
            seconds * SECOND_US};
}

// The palette, then the GIF through it played in real time.
QList<JobStep> palette_then_gif(const QString& clip, int seconds, const QString& palette,
                                const QString& output) {
    const QString length = QString::number(seconds);
    return {
        {{tool("ffmpeg"), "-v", "error", "-y", "-i", clip, "-t", length, "-vf",
          "fps=20,scale=160:-1,palettegen", palette},
         seconds * SECOND_US,
         1.0},
        {{tool("ffmpeg"), "-v", "error", "-y", "-re", "-i", clip, "-i", palette, "-t", length,
          "-lavfi", "[0:v]fps=20,scale=160:-1[x];[x][1:v]paletteuse", "-loop", "0", output},
         seconds * SECOND_US,
         3.0},
    };
}

JobStep fake_step(const QString& mode, const QString& output, qint64 media_us = 2 * SECOND_US,
                  double weight = 1.0) {
    return {{fake_ffmpeg(), mode, output}, media_us, weight};
}

// Everything a job said, in order, with the wall time of each progress value.
struct JobLog {
    struct Progress {
        double fraction;
        qint64 at_ms;
    };
    QList<Progress> progress;
    std::optional<JobResult> result;
    qint64 finished_at_ms = -1;
    int progress_after_finished = 0;
    int finished_count = 0;
    QElapsedTimer clock;

    explicit JobLog(FfmpegJob& job) {
        clock.start();
        QObject::connect(&job, &FfmpegJob::progress, &job, [this](double fraction) {
            progress << Progress{fraction, clock.elapsed()};
            progress_after_finished += result ? 1 : 0;
        });
        QObject::connect(&job, &FfmpegJob::finished, &job, [this](const JobResult& r) {
            result = r;
            finished_at_ms = clock.elapsed();
            ++finished_count;
        });
    }
    QList<double> fractions() const {
        QList<double> values;
        for (const Progress& p : progress) {
            values << p.fraction;
        }
        return values;
    }
    bool wait(int timeout_ms = JOB_TIMEOUT_MS) const {
        return QTest::qWaitFor([this] { return result.has_value(); }, timeout_ms);
    }
};

QString describe(const QList<double>& values) {
    QStringList texts;
    for (double value : values) {
        texts << QString::number(value, 'g', 6);
    }
    return texts.join(' ');
}

}  // namespace

class TestFfmpegJob : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir clips_;
    QString clip_;

  private slots:
    void initTestCase() {
        if (tool("ffmpeg").isEmpty() || tool("ffprobe").isEmpty()) {
            QSKIP("ffmpeg and ffprobe are needed");
        }
        QVERIFY(QFileInfo(fake_ffmpeg()).isExecutable());
        clip_ = clips_.filePath("source clip.mp4");
        QVERIFY(make_clip(clip_, 6));
    }

    void progress_rises_to_one_then_succeeds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("reports_along");  // ffmpeg reports during most of the run
        QTest::newRow("export command") << "export" << 40 << false;
        QTest::newRow("real-time GIF") << "realtime" << 60 << true;
        QTest::newRow("palette then GIF") << "two steps" << 60 << true;
    }
    void progress_rises_to_one_then_succeeds() {
        QFETCH(QString, kind);
        QFETCH(int, frames);
        QFETCH(bool, reports_along);
        QTemporaryDir dir;
        const QString output = dir.filePath("out put.gif");
        QList<JobStep> steps;
        if (kind == "export") {
            const RawGifSettings raw{.trim_start = 1.0, .trim_duration = 2.0, .gif_width = 160};
            const GifSettings settings = bound_gif_settings(raw);
            steps << JobStep{gif_export_command(tool("ffmpeg"), clip_, settings, output),
                             qRound64(settings.duration * SECOND_US)};
        } else if (kind == "realtime") {
            steps << realtime_gif(clip_, 3, output);
        } else {
            steps = palette_then_gif(clip_, 3, dir.filePath("palette.png"), output);
        }

        FfmpegJob job;
        JobLog log(job);
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(50);
        connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
        ticker.start();
        QVERIFY(job.start(steps, output));
        QVERIFY(job.running());
        QVERIFY(log.wait());
        ticker.stop();

        const QList<double> values = log.fractions();
        QVERIFY2(!values.isEmpty(), "no progress");
        for (qsizetype i = 1; i < values.size(); ++i) {
            QVERIFY2(values[i] > values[i - 1], qPrintable(describe(values)));
        }
        QVERIFY2(values.first() > 0.0, qPrintable(describe(values)));
        QCOMPARE(values.last(), 1.0);
        QCOMPARE(values.count(1.0), 1);
        QCOMPARE(log.progress_after_finished, 0);
        QCOMPARE(log.finished_count, 1);
        QVERIFY(!job.running());
        QCOMPARE(log.result->outcome, Outcome::Succeeded);
        QCOMPARE(log.result->exit_code, 0);
        QCOMPARE(log.result->output_path, output);

        QCOMPARE(read_all(output).left(6), QByteArray("GIF89a"));
        const int read_frames = frame_count(output);
        QVERIFY2(qAbs(read_frames - frames) <= 2, qPrintable(QString::number(read_frames)));

        // The event loop ran all along: a blocked one would have fired the ticker about once.
        QVERIFY2(ticks >= log.finished_at_ms / 200, qPrintable(QString::number(ticks)));

        if (reports_along) {
            // From the first report to the end, a value at least twice a second.
            const qint64 window_ms = log.finished_at_ms - log.progress.first().at_ms;
            QVERIFY2(window_ms >= 1000, qPrintable(QString::number(window_ms)));
            QVERIFY2(values.size() >= 2 * window_ms / 1000,
                     qPrintable(QStringLiteral("%1 values in %2 ms: %3")
                                    .arg(values.size())
                                    .arg(window_ms)
                                    .arg(describe(values))));
        }
        if (kind == "two steps") {
            // The palette step fills its quarter; the GIF step moves on from there.
            const qsizetype palette_done = values.indexOf(0.25);
            QVERIFY2(palette_done >= 0, qPrintable(describe(values)));
            QVERIFY2(values.size() - palette_done >= 5, qPrintable(describe(values)));
        }
    }

    void progress_follows_reported_time_data() {
        QTest::addColumn<QList<JobStep>>("steps");
        QTest::addColumn<QList<double>>("expected");
        // The fake reports N/A, 0.5 s, 1 s, a negative time and 3 s; each step's share fills to
        // 99% while it runs and completes when it exits with 0.
        QTest::newRow("one step of 2 s")
            << QList<JobStep>{fake_step("report", "OUT")} << QList<double>{0.25, 0.5, 0.99, 1.0};
        QTest::newRow("steps weighted 1:3")
            << QList<JobStep>{fake_step("report", "OUT.1", 2 * SECOND_US, 1.0),
                              fake_step("report", "OUT", 2 * SECOND_US, 3.0)}
            << QList<double>{0.0625, 0.125, 0.2475, 0.25, 0.4375, 0.625, 0.9925, 1.0};
        QTest::newRow("unknown length")
            << QList<JobStep>{fake_step("report", "OUT.1", 0, 1.0),
                              fake_step("report", "OUT", 4 * SECOND_US, 1.0)}
            << QList<double>{0.5, 0.5625, 0.625, 0.875, 1.0};
    }
    void progress_follows_reported_time() {
        QFETCH(QList<JobStep>, steps);
        QFETCH(QList<double>, expected);
        QTemporaryDir dir;
        const QString output = dir.filePath("fake.gif");
        for (JobStep& step : steps) {
            step.command.last().replace("OUT", output);
        }
        FfmpegJob job;
        JobLog log(job);
        QVERIFY(job.start(steps, output));
        QVERIFY(log.wait());
        QCOMPARE(log.result->outcome, Outcome::Succeeded);
        const QList<double> values = log.fractions();
        QCOMPARE(values.size(), expected.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            QVERIFY2(qAbs(values[i] - expected[i]) < 1e-9, qPrintable(describe(values)));
        }
        QCOMPARE(values.last(), 1.0);
        // The progress options go first, then the step's own arguments unchanged.
        QCOMPARE(QString::fromLocal8Bit(read_all(output + ".args")).split('\n'),
                 (QStringList{"-progress", "pipe:1", "-nostats", "-stats_period", "0.25", "report",
                              output, ""}));
    }

    void cancel_ends_the_run_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("in the only step") << "step 1";
        QTest::newRow("in the second step") << "step 2";
        QTest::newRow("right after start") << "at once";
    }
    void cancel_ends_the_run() {
        QFETCH(QString, when);
        QTemporaryDir dir;
        const QString output = dir.filePath("cancelled.gif");
        const QList<JobStep> steps = when == "step 2"
                                         ? palette_then_gif(clip_, 5, dir.filePath("p.png"), output)
                                         : QList<JobStep>{realtime_gif(clip_, 5, output)};
        FfmpegJob job;
        JobLog log(job);
        QVERIFY(job.start(steps, output));
        QList<qint64> pids;
        if (when != "at once") {
            // The GIF's ffmpeg runs and has begun the file.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    pids = processes_mentioning(output);
                    return !pids.isEmpty() && QFileInfo::exists(output) &&
                           !log.progress.isEmpty() && log.progress.last().fraction < 0.9;
                },
                JOB_TIMEOUT_MS));
            if (when == "step 2") {
                QVERIFY(log.progress.last().fraction >= 0.25);
            }
        }

        QElapsedTimer clock;
        clock.start();
        job.cancel();
        job.cancel();  // a second request changes nothing
        QVERIFY(job.running());
        QVERIFY(QTest::qWaitFor([&] { return log.result.has_value(); }, 1000));
        QVERIFY2(clock.elapsed() <= 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(log.result->outcome, Outcome::Cancelled);
        QVERIFY(!job.running());
        QVERIFY(!QFileInfo::exists(output));
        for (qint64 pid : pids) {
            QVERIFY2(process_gone(pid), qPrintable(QString::number(pid)));
        }
        QCOMPARE(processes_mentioning(output), QList<qint64>());
        QVERIFY(!log.fractions().contains(1.0));
        QTest::qWait(100);
        QCOMPARE(log.finished_count, 1);
        QCOMPARE(log.progress_after_finished, 0);
    }

    void failure_reports_ffmpegs_text_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exit_code");  // 1000: any code other than 0 and -1
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("left_output");  // what stays in the output file, if any
        QTest::newRow("not a video")
            << "notes" << 1000 << "Invalid data found when processing input" << QByteArray();
        QTest::newRow("empty output removed")
            << "bad filter" << 1000 << "Cannot parse expression" << QByteArray();
        QTest::newRow("partial output kept")
            << "partial" << 3 << "fake ffmpeg: broken pipe at frame 3\n"
            << QByteArray("GIF89a partial");
        QTest::newRow("crash") << "crash" << -1 << "" << QByteArray();
        QTest::newRow("cannot start") << "missing" << -1 << "Could not start \"" << QByteArray();
    }
    void failure_reports_ffmpegs_text() {
        QFETCH(QString, kind);
        QFETCH(int, exit_code);
        QFETCH(QString, text);
        QFETCH(QByteArray, left_output);
        QTemporaryDir dir;
        const QString output = dir.filePath("failed.gif");
        JobStep step;
        if (kind == "notes") {
            const QString notes = dir.filePath("notes.mp4");
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("these are notes, not a video\n");
            file.close();
            step = realtime_gif(notes, 2, output);
        } else if (kind == "bad filter") {
            // ffmpeg creates the output, then fails to set up its filter.
            step = {{tool("ffmpeg"), "-v", "error", "-y", "-i", clip_, "-vf", "scale=w=foo:h=1",
                     output},
                    0};
        } else if (kind == "missing") {
            step = {{dir.filePath("no-such-ffmpeg"), "-i", clip_, output}, 0};
        } else {
            step = fake_step(kind, output);
        }

        FfmpegJob job;
        JobLog log(job);
        QVERIFY(job.start({step}, output));
        QVERIFY(log.wait());
        QCOMPARE(log.result->outcome, Outcome::Failed);
        if (exit_code == 1000) {
            QVERIFY2(log.result->exit_code > 0, qPrintable(QString::number(log.result->exit_code)));
        } else {
            QCOMPARE(log.result->exit_code, exit_code);
        }
        QVERIFY2(log.result->error_output.contains(text), qPrintable(log.result->error_output));
        if (kind == "missing") {
            QVERIFY(log.result->error_output.contains(step.command.first()));
        }
        QCOMPARE(QFileInfo::exists(output), !left_output.isEmpty());
        QCOMPARE(read_all(output), left_output);
        QVERIFY(!log.fractions().contains(1.0));
        QVERIFY(!job.running());
    }

    void error_output_keeps_the_end() {
        QTemporaryDir dir;
        const QString output = dir.filePath("noisy.gif");
        FfmpegJob job;
        JobLog log(job);
        QVERIFY(job.start({fake_step("noisy", output)}, output));
        QVERIFY(log.wait());
        const QString error = log.result->error_output;
        QCOMPARE(log.result->exit_code, 1);
        QVERIFY2(error.size() <= 65536 && error.size() > 61440,
                 qPrintable(QString::number(error.size())));
        QVERIFY(
            error.endsWith("warning 1999: a long line of noise that nobody reads at the end of "
                           "a run\nthe real error\n"));
        QVERIFY2(error.startsWith("warning "), qPrintable(error.left(80)));  // a whole line
    }

    void failing_step_stops_the_job() {
        QTemporaryDir dir;
        const QString output = dir.filePath("final.gif");
        const QString first = dir.filePath("first.png");
        FfmpegJob job;
        JobLog log(job);
        QVERIFY(job.start({fake_step("partial", first), fake_step("report", output)}, output));
        QVERIFY(log.wait());
        QCOMPARE(log.result->outcome, Outcome::Failed);
        QCOMPARE(log.result->exit_code, 3);
        QVERIFY(QFileInfo::exists(first + ".args"));
        QVERIFY(!QFileInfo::exists(output + ".args"));  // the second step never ran
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(log.fractions(), QList<double>());
    }

    void idle_cancel_and_refused_starts() {
        QTemporaryDir dir;
        const QString output = dir.filePath("busy.gif");
        FfmpegJob job;
        JobLog log(job);
        job.cancel();
        QVERIFY(!job.running());

        QTest::ignoreMessage(QtWarningMsg, "FfmpegJob: start refused, no steps");
        QVERIFY(!job.start({}, output));
        QTest::ignoreMessage(QtWarningMsg,
                             "FfmpegJob: start refused, a step has no program or no positive "
                             "weight");
        QVERIFY(!job.start({JobStep{{}, 0}}, output));
        QTest::ignoreMessage(QtWarningMsg,
                             "FfmpegJob: start refused, a step has no program or no positive "
                             "weight");
        QVERIFY(!job.start({fake_step("wait", output, 0, 0.0)}, output));
        QVERIFY(!job.running());

        QVERIFY(job.start({fake_step("wait", output)}, output));
        QTest::ignoreMessage(QtWarningMsg, "FfmpegJob: start refused, a job is running");
        QVERIFY(!job.start({fake_step("report", dir.filePath("second.gif"))}, output));
        QVERIFY(job.running());
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(output + ".pid"); }));
        const qint64 pid = read_all(output + ".pid").trimmed().toLongLong();
        QVERIFY(pid > 0 && !process_gone(pid));
        QTest::qWait(200);
        QVERIFY(!log.result);  // still running: the refused start changed nothing
        QVERIFY(!QFileInfo::exists(dir.filePath("second.gif.args")));

        job.cancel();
        QVERIFY(log.wait());
        QCOMPARE(log.result->outcome, Outcome::Cancelled);
        QCOMPARE(log.result->exit_code, -1);
        job.cancel();  // idle again
        QTest::qWait(100);
        QCOMPARE(log.finished_count, 1);
        QVERIFY(log.progress.isEmpty());
        QVERIFY(process_gone(pid));
    }

    void receiver_may_start_again_or_delete() {
        QTemporaryDir dir;
        const QString first = dir.filePath("first.gif");
        const QString second = dir.filePath("second.gif");
        auto job = std::make_unique<FfmpegJob>();
        QList<Outcome> outcomes;
        connect(job.get(), &FfmpegJob::finished, this, [&](const JobResult& result) {
            outcomes << result.outcome;
            if (outcomes.size() == 1) {
                QVERIFY(job->start({fake_step("report", second)}, second));
            } else {
                job.reset();
            }
        });
        QVERIFY(job->start({fake_step("report", first)}, first));
        QVERIFY(QTest::qWaitFor([&] { return job == nullptr; }, JOB_TIMEOUT_MS));
        QCOMPARE(outcomes, (QList<Outcome>{Outcome::Succeeded, Outcome::Succeeded}));
        QCOMPARE(read_all(first), QByteArray("GIF89a"));
        QCOMPARE(read_all(second), QByteArray("GIF89a"));
    }

    void destroying_a_running_job_ends_it() {
        QTemporaryDir dir;
        const QString output = dir.filePath("destroyed.gif");
        auto job = std::make_unique<FfmpegJob>();
        int finished = 0;
        connect(job.get(), &FfmpegJob::finished, this, [&finished] { ++finished; });
        QVERIFY(job->start({realtime_gif(clip_, 5, output)}, output));
        QList<qint64> pids;
        QVERIFY(QTest::qWaitFor(
            [&] {
                pids = processes_mentioning(output);
                return !pids.isEmpty() && QFileInfo::exists(output);
            },
            JOB_TIMEOUT_MS));
        job.reset();
        QVERIFY(!QFileInfo::exists(output));
        for (qint64 pid : pids) {
            QVERIFY2(process_gone(pid), qPrintable(QString::number(pid)));
        }
        QCOMPARE(processes_mentioning(output), QList<qint64>());
        QTest::qWait(100);
        QCOMPARE(finished, 0);
    }
};

QTEST_GUILESS_MAIN(TestFfmpegJob)
#include "test_ffmpeg_job.moc"
