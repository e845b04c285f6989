// Times one GIF export through the program (the GIF Studio's "Create GIF" until its closing
// box) against the same ffmpeg runs started directly, alternating, and prints the median ratio.
// The export is a palette run and a GIF run; the one-pass command that makes the same GIF is
// timed as well, for comparison.
// Wall time is what the user waits for; on a loaded machine it is noisy, so the CPU time of this
// process and its children (ffmpeg) is measured alongside.
// With a 2-minute clip and a 50 fps clip, it also times a 4 s GIF from the end of the long clip
// against the same GIF from its start, and measures the peak resident memory of the export's
// ffmpeg runs for 15 s against 1 s at 900 px and 50 fps (the one-pass command alongside).
// Usage: gif_export_bench FFMPEG CLIP WORK_DIR RUNS [LONG_CLIP FAST_CLIP]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "gif/gif_command.h"
#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "support/app_parts.h"
#include "support/scripted_dialogs.h"
#include "ui/control_panel.h"
#include "ui/gif_view.h"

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

QPushButton* create_button(const testing::AppParts& parts) {
    for (QPushButton* button : parts.panel.gif_view()->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Create GIF")) {
            return button;
        }
    }
    return nullptr;
}

// One export as the user makes it. runs_out: its ffmpeg runs, output_out: its GIF.
Cost through_brimsnap(const testing::AppParts& parts, testing::DialogScript& script,
                      QList<QStringList>& runs_out, QString& output_out) {
    QPushButton* const create = create_button(parts);
    if (create == nullptr) {
        std::fprintf(stderr, "no Create GIF button\n");
        return {};
    }
    const size_t before = script.calls.size();
    const double cpu_before = cpu_seconds();
    QElapsedTimer timer;
    timer.start();
    create->click();
    if (!parts.exporter.running()) {
        std::fprintf(stderr, "the export did not start\n");
        return {};
    }
    output_out = parts.exporter.output_path();
    runs_out = parts.exporter.commands();
    while (script.calls.size() == before) {
        // Blocks until an event comes: ffmpeg's progress, its end, the box.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    Cost cost{static_cast<double>(timer.nsecsElapsed()) / 1e9, 0.0};
    cost.cpu = cpu_seconds() - cpu_before;
    const testing::DialogCall& call = script.calls.back();
    if (call.kind != QLatin1String("info")) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(call.text));
        return {};
    }
    return cost;
}

// Runs commands one after another, as they are, and waits for each.
Cost directly(const QList<QStringList>& commands) {
    const double cpu_before = cpu_seconds();
    QElapsedTimer timer;
    timer.start();
    for (const QStringList& command : commands) {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            std::fprintf(stderr, "direct run failed: %s\n",
                         process.readAllStandardError().constData());
            return {};
        }
    }
    const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return {wall, cpu_seconds() - cpu_before};
}

// The export's runs, writing their palette and GIF elsewhere.
QList<QStringList> redirected(QList<QStringList> runs, const QString& palette,
                              const QString& new_palette, const QString& new_output) {
    for (QStringList& run : runs) {
        for (QString& argument : run) {
            if (argument == palette) {
                argument = new_palette;
            }
        }
    }
    runs.last().last() = new_output;
    return runs;
}

struct Measured {
    bool ok = false;
    double wall = 0.0;  // seconds, all runs
    double cpu = 0.0;   // user and system seconds, all runs
    long peak_kb = 0;   // the largest resident set of any run
};

// Runs the commands one after another, each waited for with wait4 so its own peak resident set
// is known (getrusage's children figure is the largest of every child so far).
Measured measured(const QList<QStringList>& commands) {
    Measured result;
    QElapsedTimer timer;
    timer.start();
    for (const QStringList& command : commands) {
        std::vector<std::string> words;
        for (const QString& word : command) {
            words.push_back(word.toStdString());
        }
        words.insert(words.begin() + 1, {"-v", "error"});
        std::vector<char*> args;
        for (std::string& word : words) {
            args.push_back(word.data());
        }
        args.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
            return {};
        }
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "run failed: %s\n", qPrintable(command.join(' ')));
            return {};
        }
        result.peak_kb = std::max(result.peak_kb, usage.ru_maxrss);
        result.cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    result.wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    result.ok = true;
    return result;
}

// The export's runs for these settings, as GifExporter builds them.
QList<QStringList> export_runs(const QString& ffmpeg, const QString& clip,
                               const GifSettings& settings, const QDir& work) {
    const QString palette = work.filePath(QStringLiteral("measured-palette.png"));
    const QString output = work.filePath(QStringLiteral("measured.gif"));
    return {gif_palette_command(ffmpeg, clip, settings, palette),
            gif_paletteuse_command(ffmpeg, clip, palette, settings, output)};
}

QList<QStringList> one_pass_run(const QString& ffmpeg, const QString& clip,
                                const GifSettings& settings, const QDir& work) {
    return {gif_export_command(ffmpeg, clip, settings,
                               work.filePath(QStringLiteral("measured-one-pass.gif")))};
}

GifSettings settings_for(double start, double length, qint64 frame_ms, qint64 width) {
    RawGifSettings raw;
    raw.trim_start = start;
    raw.trim_duration = length;
    raw.frame_ms = frame_ms;
    raw.gif_width = width;
    return bound_gif_settings(raw);
}

// Median wall time of an export through the exporter (the program's own path).
double exporter_seconds(const QString& ffmpeg, const QString& clip, const GifSettings& settings,
                        const QDir& work, int runs) {
    std::vector<double> walls;
    for (int i = 0; i < runs; ++i) {
        GifExporter exporter;
        bool done = false;
        bool saved = false;
        QObject::connect(&exporter, &GifExporter::finished, [&](const GifExportResult& result) {
            done = true;
            saved = result.outcome == GifExportResult::Outcome::Saved;
            QFile::remove(result.path);
        });
        RawGifSettings raw;
        raw.trim_start = settings.start;
        raw.trim_duration = settings.duration;
        raw.frame_ms = settings.frame_ms;
        raw.gif_width = settings.width;
        QElapsedTimer timer;
        timer.start();
        if (!exporter.start(ffmpeg, GifRequest{clip, work.path(), QStringLiteral("seek"), raw})) {
            return -1.0;
        }
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (!saved) {
            return -1.0;
        }
        walls.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    return median(walls);
}

int seek_and_memory(const QString& ffmpeg, const QString& long_clip, const QString& fast_clip,
                    const QDir& work, int runs) {
    // A 4 s GIF from the start and from the end of the 2-minute clip.
    const GifSettings from_start = settings_for(0.0, 4.0, 50, 480);
    const GifSettings from_end = settings_for(116.0, 4.0, 50, 480);
    const double start_s = exporter_seconds(ffmpeg, long_clip, from_start, work, runs);
    const double end_s = exporter_seconds(ffmpeg, long_clip, from_end, work, runs);
    std::vector<double> cpu_ratios;
    for (int i = 0; i < runs; ++i) {
        const Measured start_run = measured(export_runs(ffmpeg, long_clip, from_start, work));
        const Measured end_run = measured(export_runs(ffmpeg, long_clip, from_end, work));
        if (!start_run.ok || !end_run.ok) {
            return 1;
        }
        cpu_ratios.push_back(end_run.cpu / start_run.cpu);
    }
    const Measured old_start = measured(one_pass_run(ffmpeg, long_clip, from_start, work));
    const Measured old_end = measured(one_pass_run(ffmpeg, long_clip, from_end, work));
    if (start_s < 0 || end_s < 0 || !old_start.ok || !old_end.ok) {
        return 1;
    }
    std::printf(
        "4 s GIF of a 2-minute clip: from the start %.3f s, from 1:56 %.3f s, "
        "ratio %.3f (goal <= 1.3)\n",
        start_s, end_s, end_s / start_s);
    std::printf("  median cpu-time ratio of the same runs started directly: %.3f\n",
                median(cpu_ratios));
    std::printf("  one-pass command, for comparison: %.3f s and %.3f s, ratio %.3f\n",
                old_start.wall, old_end.wall, old_end.wall / old_start.wall);

    // 900 px at 50 fps: 15 s (750 frames) against 1 s (50 frames).
    const GifSettings long_gif = settings_for(0.0, 15.0, 20, 900);
    const GifSettings short_gif = settings_for(0.0, 1.0, 20, 900);
    const Measured big = measured(export_runs(ffmpeg, fast_clip, long_gif, work));
    const Measured small = measured(export_runs(ffmpeg, fast_clip, short_gif, work));
    const Measured old_big = measured(one_pass_run(ffmpeg, fast_clip, long_gif, work));
    const Measured old_small = measured(one_pass_run(ffmpeg, fast_clip, short_gif, work));
    if (!big.ok || !small.ok || !old_big.ok || !old_small.ok) {
        return 1;
    }
    std::printf(
        "peak resident memory of the export's ffmpeg, 900 px at 50 fps: 15 s %ld KiB, "
        "1 s %ld KiB, ratio %.3f (goal <= 1.5)\n",
        big.peak_kb, small.peak_kb,
        static_cast<double>(big.peak_kb) / static_cast<double>(small.peak_kb));
    std::printf("  one-pass command, for comparison: 15 s %ld KiB, 1 s %ld KiB, ratio %.3f\n",
                old_big.peak_kb, old_small.peak_kb,
                static_cast<double>(old_big.peak_kb) / static_cast<double>(old_small.peak_kb));
    for (const QString& name : work.entryList({QStringLiteral("measured*")}, QDir::Files)) {
        QFile::remove(work.filePath(name));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: %s FFMPEG CLIP WORK_DIR RUNS [LONG_CLIP FAST_CLIP]\n",
                     argv[0]);
        return 2;
    }
    qputenv("BRIMSNAP_FFMPEG", argv[1]);
    QApplication application(argc, argv);
    const QString ffmpeg = QString::fromLocal8Bit(argv[1]);
    const QString clip = QString::fromLocal8Bit(argv[2]);
    const QDir work(QString::fromLocal8Bit(argv[3]));
    const int runs = std::max(1, QString::fromLocal8Bit(argv[4]).toInt());

    auto script = std::make_shared<testing::DialogScript>();
    auto app = std::make_unique<BrimsnapApp>(std::make_unique<testing::ScriptedDialogs>(script));
    const testing::AppParts parts(*app);
    parts.gif.selected_video().set(clip);
    parts.gif.gif_dir().set(work.filePath(QStringLiteral("brimsnap")));
    parts.gif.gif_name().set(QStringLiteral("bench"));
    parts.gif.trim_start().set(1.0);
    parts.gif.trim_duration().set(5.0);
    parts.gif.fade_out().set(0.5);
    const FormResult<GifRequest> request = parts.gif.read();
    if (!request.value) {
        std::fprintf(stderr, "%s\n", qPrintable(request.error));
        return 1;
    }

    const QString direct_palette = work.filePath(QStringLiteral("direct-palette.png"));
    const QString direct_output = work.filePath(QStringLiteral("direct.gif"));
    const QString one_pass_output = work.filePath(QStringLiteral("one-pass.gif"));
    const QList<QStringList> one_pass{gif_export_command(
        ffmpeg, clip, bound_gif_settings(request.value->settings), one_pass_output)};

    // One of each first, so all meet warm caches; the GIFs must be the same.
    QList<QStringList> commands;
    QString output;
    if (through_brimsnap(parts, *script, commands, output).wall < 0 ||
        directly(one_pass).wall < 0) {
        return 1;
    }
    QFile made(output);
    QFile reference(one_pass_output);
    if (!made.open(QIODevice::ReadOnly) || !reference.open(QIODevice::ReadOnly) ||
        made.readAll() != reference.readAll()) {
        std::fprintf(stderr, "the export's GIF differs from the one-pass GIF\n");
        return 1;
    }
    std::printf("the export's GIF is byte-identical to the one-pass command's\n");
    QFile::remove(output);
    QFile::remove(one_pass_output);

    std::vector<double> wall_ratios;
    std::vector<double> cpu_ratios;
    std::vector<double> one_pass_ratios;
    std::vector<double> one_pass_cpu_ratios;
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> single;
    for (int i = 0; i < runs; ++i) {
        // Rotate which side goes first, so drift in machine load hits all alike.
        Cost a;
        Cost b;
        Cost c;
        const auto direct_runs = [&] {
            return redirected(commands, commands.first().last(), direct_palette, direct_output);
        };
        switch (i % 3) {
            case 0:
                a = through_brimsnap(parts, *script, commands, output);
                b = directly(direct_runs());
                c = directly(one_pass);
                break;
            case 1:
                b = directly(direct_runs());
                c = directly(one_pass);
                a = through_brimsnap(parts, *script, commands, output);
                break;
            default:
                c = directly(one_pass);
                a = through_brimsnap(parts, *script, commands, output);
                b = directly(direct_runs());
                break;
        }
        if (a.wall < 0 || b.wall < 0 || c.wall < 0) {
            return 1;
        }
        for (const QString& path : {output, direct_output, direct_palette, one_pass_output}) {
            QFile::remove(path);
        }
        ours.push_back(a.wall);
        theirs.push_back(b.wall);
        single.push_back(c.wall);
        wall_ratios.push_back(a.wall / b.wall);
        cpu_ratios.push_back(a.cpu / b.cpu);
        one_pass_ratios.push_back(a.wall / c.wall);
        one_pass_cpu_ratios.push_back(a.cpu / c.cpu);
        std::printf(
            "run %d: brimsnap %.3f s (cpu %.3f s), direct two runs %.3f s (cpu %.3f s), "
            "one pass %.3f s (cpu %.3f s)\n",
            i + 1, a.wall, a.cpu, b.wall, b.cpu, c.wall, c.cpu);
    }
    std::printf("median wall: brimsnap %.3f s, direct two runs %.3f s, one pass %.3f s\n",
                median(ours), median(theirs), median(single));
    std::printf("median cpu-time ratio brimsnap/direct: %.4f\n", median(cpu_ratios));
    std::printf("median cpu-time ratio brimsnap/one pass: %.4f\n", median(one_pass_cpu_ratios));
    std::printf("median ratio brimsnap/one pass: %.4f\n", median(one_pass_ratios));
    std::printf("median ratio brimsnap/direct: %.4f (goal <= 1.02)\n", median(wall_ratios));
    app.reset();
    if (argc == 7) {
        return seek_and_memory(ffmpeg, QString::fromLocal8Bit(argv[5]),
                               QString::fromLocal8Bit(argv[6]), work, std::max(3, runs / 3));
    }
    return 0;
}
