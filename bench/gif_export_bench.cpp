// Times one GIF export through the program (the GIF Studio's "Create GIF" until its closing
// box) against the same ffmpeg runs started directly, alternating, and prints the median ratio.
// The export is a palette run and a GIF run; the one-pass command that makes the same GIF is
// timed as well, for comparison.
// Wall time is what the user waits for; on a loaded machine it is noisy, so the CPU time of this
// process and its children (ffmpeg) is measured alongside.
// Usage: gif_export_bench FFMPEG CLIP WORK_DIR RUNS
#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "gif/gif_command.h"
#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "shell/app.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FFMPEG CLIP WORK_DIR RUNS\n", argv[0]);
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
    return 0;
}
