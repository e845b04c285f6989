// Times one GIF export through the controller (export_gif until its closing box) against the
// identical ffmpeg command run directly, alternating, and prints the median ratio.
// Wall time is what the user waits for; on a loaded machine it is noisy, so the CPU time of this
// process and its children (ffmpeg) is measured alongside.
// Usage: gif_export_bench FFMPEG CLIP WORK_DIR RUNS
#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "gif/gif_export.h"
#include "shell/app.h"
#include "support/scripted_dialogs.h"

using namespace brimsnap;

namespace {

struct Cost {
    double wall = -1.0;  // seconds; negative when the run failed
    double cpu = 0.0;    // seconds of user and system time, this process and its children
};

double cpu_seconds() {
    double total = 0.0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

Cost through_brimsnap(BrimsnapApp& app, testing::DialogScript& script, QStringList& command_out,
                      QString& output_out) {
    const size_t before = script.calls.size();
    const double cpu_before = cpu_seconds();
    QElapsedTimer timer;
    timer.start();
    app.export_gif();
    if (!app.worker_thread) {
        return {};
    }
    output_out = app.worker_thread->output_path();
    command_out = app.worker_thread->command();
    while (script.calls.size() == before) {
        // Blocks until an event comes: the box, or the status poll.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    Cost cost{static_cast<double>(timer.nsecsElapsed()) / 1e9, 0.0};
    // The worker has ended (its box is here); join it so its ffmpeg is counted as reaped.
    app.worker_thread.reset();
    cost.cpu = cpu_seconds() - cpu_before;
    const testing::DialogCall& call = script.calls.back();
    if (call.kind != QLatin1String("info")) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(call.text));
        return {};
    }
    return cost;
}

Cost directly(QStringList command, const QString& output) {
    command.last() = output;
    const double cpu_before = cpu_seconds();
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "direct run failed: %s\n", process.readAllStandardError().constData());
        return {};
    }
    const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return {wall, cpu_seconds() - cpu_before};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FFMPEG CLIP WORK_DIR RUNS\n", argv[0]);
        return 2;
    }
    qputenv("BRIMSNAP_FFMPEG", argv[1]);
    QApplication application(argc, argv);
    const QString clip = QString::fromLocal8Bit(argv[2]);
    const QDir work(QString::fromLocal8Bit(argv[3]));
    const int runs = std::max(1, QString::fromLocal8Bit(argv[4]).toInt());

    auto script = std::make_shared<testing::DialogScript>();
    auto root = std::make_unique<QWidget>();
    auto app = std::make_unique<BrimsnapApp>(root.get(),
                                             std::make_unique<testing::ScriptedDialogs>(script));
    app->selected_video.set(clip);
    app->gif_dir.set(work.filePath(QStringLiteral("brimsnap")));
    app->gif_name.set(QStringLiteral("bench"));
    app->trim_start.set(1.0);
    app->trim_duration.set(5.0);
    app->fade_out.set(0.5);

    // One of each first, so both sides meet warm caches.
    QStringList command;
    QString output;
    if (through_brimsnap(*app, *script, command, output).wall < 0) {
        return 1;
    }
    QFile::remove(output);
    const QString direct_output = work.filePath(QStringLiteral("direct.gif"));
    if (directly(command, direct_output).wall < 0) {
        return 1;
    }

    std::vector<double> wall_ratios;
    std::vector<double> cpu_ratios;
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int i = 0; i < runs; ++i) {
        // Alternate which side goes first, so drift in machine load hits both alike.
        Cost a;
        Cost b;
        if (i % 2 == 0) {
            a = through_brimsnap(*app, *script, command, output);
            b = directly(command, direct_output);
        } else {
            b = directly(command, direct_output);
            a = through_brimsnap(*app, *script, command, output);
        }
        if (a.wall < 0 || b.wall < 0) {
            return 1;
        }
        QFile::remove(output);
        QFile::remove(direct_output);
        ours.push_back(a.wall);
        theirs.push_back(b.wall);
        wall_ratios.push_back(a.wall / b.wall);
        cpu_ratios.push_back(a.cpu / b.cpu);
        std::printf("run %d: brimsnap %.3f s (cpu %.3f s), direct %.3f s (cpu %.3f s)\n", i + 1,
                    a.wall, a.cpu, b.wall, b.cpu);
    }
    std::printf("median wall: brimsnap %.3f s, direct %.3f s\n", median(ours), median(theirs));
    std::printf("median cpu-time ratio brimsnap/direct: %.4f\n", median(cpu_ratios));
    std::printf("median ratio brimsnap/direct: %.4f (goal <= 1.02)\n", median(wall_ratios));
    app.reset();
    root.reset();
    return 0;
}
