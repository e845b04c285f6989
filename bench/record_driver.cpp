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
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <memory>

#include "shell/app.h"
#include "shell/dialogs.h"
#include "support/app_parts.h"

namespace {

class PrintingDialogs : public brimsnap::Dialogs {
  public:
    void show_info(const QString& text) override { print("info", text); }
    void show_error(const QString& text) override { print("error", text); }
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
    auto app = std::make_unique<brimsnap::BrimsnapApp>(std::make_unique<PrintingDialogs>());
    brimsnap::testing::AppParts parts(*app);
    parts.capture.output_dir().set(args.at(0));
    parts.overlay.region = {args.at(1).toInt(), args.at(2).toInt(), args.at(3).toInt(),
                            args.at(4).toInt()};
    parts.overlay._sync_geometry();
    if (!audio.isEmpty()) {
        parts.capture.audio_enabled().set(true);
        parts.capture.audio_device().set(audio);
    }
    QApplication::processEvents();

    // Start Recording, as the user clicks it.
    for (QPushButton* button : parts.panel.findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Start Recording")) {
            button->click();
        }
    }
    if (parts.recorder.state() == brimsnap::RecordingState::Idle) {
        return 2;
    }
    while (parts.recorder.state() == brimsnap::RecordingState::Starting) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    auto* recorder = parts.recorder.findChild<QProcess*>();
    if (parts.recorder.state() != brimsnap::RecordingState::Recording || recorder == nullptr) {
        return 2;
    }
    say(QStringLiteral("args ") +
        (QStringList{recorder->program()} + recorder->arguments()).join(QLatin1Char('\t')));
    say(QStringLiteral("pid %1").arg(recorder->processId()));
    say(QStringLiteral("file ") + parts.recorder.output_path());

    if (pause_at >= 0.0) {
        QTimer::singleShot(static_cast<int>(pause_at * 1000), [&] {
            parts.toolbar.pause_button()->click();
            say(QStringLiteral("paused %1")
                    .arg(parts.recorder.state() == brimsnap::RecordingState::Paused ? 1 : 0));
        });
    }
    if (hold) {
        return QApplication::exec();
    }

    const double cpu_start = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    QElapsedTimer stop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, [&] {
        const double cpu = cpu_seconds() - cpu_start;
        const double recorded = static_cast<double>(wall.elapsed()) / 1000.0;
        say(QStringLiteral("cpu_seconds %1").arg(cpu, 0, 'f', 4));
        say(QStringLiteral("record_seconds %1").arg(recorded, 0, 'f', 3));
        stop.start();
        parts.toolbar.stop_button()->click();
    });
    QObject::connect(&parts.recorder, &brimsnap::Recorder::finished, [&] {
        say(QStringLiteral("stop_ms %1").arg(stop.elapsed()));
        say(QStringLiteral("status ") +
            parts.panel.findChild<QLabel*>(QStringLiteral("status_text"))->text());
        QApplication::quit();
    });
    const int code = QApplication::exec();
    app.reset();
    return code;
}
