// Drives one recording through the real controller, for the recording benchmark and for tests
// that need a whole Brimsnap process (to kill it, or to run it under a scale factor).
//
//   record_driver FOLDER X Y W H SECONDS [--pause-at S] [--audio DEVICE] [--hold]
//
// Prints "args", "pid" and "file" lines once the recorder runs. Without --hold it records for
// SECONDS, stops, and prints "cpu_seconds" (this process's CPU time while the recorder ran),
// "record_seconds", "stop_ms" and "status". With --hold it keeps recording (paused after
// --pause-at seconds, if given) until it is killed.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <memory>

#include "recording/region_overlay.h"
#include "shell/app.h"
#include "shell/dialogs.h"

namespace {

class PrintingDialogs : public brimsnap::Dialogs {
  public:
    void show_info(const QString& text) override { print("info", text); }
    void show_error(const QString& text, const QString& /*details*/ = {}) override {
        print("error", text);
    }
    bool ask_yes_no(const QString& text) override {
        print("ask", text);
        return true;
    }
    QString choose_file(const QString&, const QString&, const QStringList&) override { return {}; }
    QString choose_folder(const QString&, const QString&) override { return {}; }

  private:
    static void print(const char* kind, QString text) {
        std::printf("%s %s\n", kind, qPrintable(text.replace('\n', QStringLiteral(" | "))));
        std::fflush(stdout);
    }
};

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    if (args.size() < 6) {
        std::fprintf(stderr,
                     "usage: record_driver FOLDER X Y W H SECONDS [--pause-at S] "
                     "[--audio DEVICE] [--hold]\n");
        return 64;
    }
    const bool hold = args.removeAll(QStringLiteral("--hold")) > 0;
    double pause_at = -1.0;
    QString audio;
    for (qsizetype i = 6; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--pause-at")) {
            pause_at = args.at(i + 1).toDouble();
        } else if (args.at(i) == QLatin1String("--audio")) {
            audio = args.at(i + 1);
        }
    }
    const double seconds = args.at(5).toDouble();

    QApplication::setQuitOnLastWindowClosed(false);
    auto root = std::make_unique<QWidget>();
    auto app =
        std::make_unique<brimsnap::BrimsnapApp>(root.get(), std::make_unique<PrintingDialogs>());
    app->output_dir.set(args.at(0));
    app->overlay->region = {args.at(1).toInt(), args.at(2).toInt(), args.at(3).toInt(),
                            args.at(4).toInt()};
    app->overlay->_sync_geometry();
    if (!audio.isEmpty()) {
        app->audio_enabled.set(true);
        app->audio_device.set(audio);
    }
    QApplication::processEvents();

    app->start_recording();
    if (!app->record_process) {
        return 2;
    }
    QProcess& recorder = *app->record_process;
    say(QStringLiteral("args ") +
        (QStringList{recorder.program()} + recorder.arguments()).join(QLatin1Char('\t')));
    say(QStringLiteral("pid %1").arg(recorder.processId()));
    say(QStringLiteral("file ") + app->current_recording_file);

    if (pause_at >= 0.0) {
        QTimer::singleShot(static_cast<int>(pause_at * 1000), [&] {
            app->toggle_pause_recording();
            say(QStringLiteral("paused %1").arg(app->record_paused ? 1 : 0));
        });
    }
    if (hold) {
        return QApplication::exec();
    }

    const double cpu_start = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, [&] {
        const double cpu = cpu_seconds() - cpu_start;
        const double recorded = static_cast<double>(wall.elapsed()) / 1000.0;
        QElapsedTimer stop;
        stop.start();
        app->stop_recording();
        const qint64 stop_ms = stop.elapsed();
        say(QStringLiteral("cpu_seconds %1").arg(cpu, 0, 'f', 4));
        say(QStringLiteral("record_seconds %1").arg(recorded, 0, 'f', 3));
        say(QStringLiteral("stop_ms %1").arg(stop_ms));
        say(QStringLiteral("status ") + app->status_text.text());
        QApplication::quit();
    });
    const int code = QApplication::exec();
    app.reset();
    return code;
}
