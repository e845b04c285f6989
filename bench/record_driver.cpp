// Drives one recording through the real controller, for the recording benchmark and for tests
// that need a whole Brimsnap process (to kill it, or to run it under a scale factor).
//
//   record_driver FOLDER X Y W H SECONDS [--pause-at S] [--resume-at S] [--audio DEVICE]
//                 [--clock] [--countdown] [--hold]
//
// Prints "args", "pid" and "file" lines once the recorder runs. Without --hold it records for
// SECONDS, stops, and prints "cpu_seconds" (this process's CPU time while the recorder ran),
// "record_seconds", "stop_ms", "status", "stop_gap_ms" (the UI thread's longest stall from the
// click on Stop to the finished clip) and "idle_gap_ms" (the same, measured as long again with
// the program idle). With --hold it keeps recording (paused after --pause-at seconds, if given)
// until it is killed. --resume-at clicks Pause again at that time.
//
// --clock shows a strip inside the area that paints this process's clock (ms) as blocks, every
// 10 ms. With a pause and a resume, the finished clip is decoded and "resume_frame_ms" says how
// long after the click on Resume the first frame past the pause was painted: the time until
// the recording takes new pictures again ("none" when no frame came after the pause). With
// --clock, "start_frame_ms" says how long after the click on Start (with --countdown, a 3 s
// countdown, after its zero) the clip's first frame was painted.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "app/app.h"
#include "app/dialogs.h"
#include "recording/countdown.h"
#include "support/app_parts.h"

namespace {

class PrintingDialogs : public brimsnap::Dialogs {
  public:
    void show_info(const QString& text) override { print("info", text); }
    void show_error(const QString& text, const QString& /*details*/ = {}) override {
        print("error", text);
    }
    bool ask_yes_no(const QString& text, brimsnap::DefaultAnswer /*default_answer*/) override {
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

// How late the event loop serves a 1 ms timer at worst: any handler that holds the UI thread
// shows up as a tick that comes that much later.
class LoopGapMeter {
  public:
    LoopGapMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(INTERVAL_MS);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        worst_ns_ = 0;
        clock_.start();
        last_ns_ = 0;
        timer_.start();
    }
    // The stretch since the last tick counts too: a stall just before the end is one.
    double stop_ms() {
        tick();
        timer_.stop();
        return static_cast<double>(worst_ns_) / 1e6;
    }

  private:
    static constexpr int INTERVAL_MS = 1;
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        worst_ns_ = std::max(worst_ns_, now - last_ns_ - qint64{INTERVAL_MS} * 1000000);
        last_ns_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    qint64 worst_ns_ = 0;
};

// The driver's clock, shared by the strip and the clicks it is compared with.
QElapsedTimer& driver_clock() {
    static QElapsedTimer clock;
    return clock;
}

qint64 clock_ms() {
    return driver_clock().elapsed();
}

// A row of black and white blocks holding clock_ms() in Gray code: a grab taken while the strip
// is half repainted differs from either value in one bit only, so it still reads as one of them.
class ClockStrip : public QWidget {
  public:
    static constexpr int BITS = 24;
    static constexpr int BLOCK = 16;
    static constexpr int MARGIN = 8;  // from the capture area's corner

    explicit ClockStrip(const QPoint& corner)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint) {
        setGeometry(corner.x() + MARGIN, corner.y() + MARGIN, BITS * BLOCK, BLOCK);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { repaint(); });
        timer_.start(10);
    }

    // The clock value each frame of the clip shows, in order.
    static QList<qint64> read_clip(const QString& ffmpeg, const QString& clip) {
        QProcess decode;
        decode.start(ffmpeg,
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), clip,
                      QStringLiteral("-vf"),
                      QStringLiteral("crop=%1:%2:%3:%3").arg(BITS * BLOCK).arg(BLOCK).arg(MARGIN),
                      QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                      QStringLiteral("gray"), QStringLiteral("-")});
        decode.waitForFinished(300000);
        const QByteArray bytes = decode.readAllStandardOutput();
        constexpr qsizetype FRAME = qsizetype{BITS} * BLOCK * BLOCK;
        QList<qint64> values;
        for (qsizetype at = 0; at + FRAME <= bytes.size(); at += FRAME) {
            quint32 gray = 0;
            for (int bit = 0; bit < BITS; ++bit) {
                // The middle of each block, away from the encoder's smearing at the edges.
                const auto pixel = static_cast<uchar>(bytes.at(
                    at + qsizetype{BLOCK / 2} * BITS * BLOCK + qsizetype{bit} * BLOCK + BLOCK / 2));
                gray = (gray << 1) | (pixel > 127 ? 1U : 0U);
            }
            quint32 value = gray;
            for (quint32 shift = gray >> 1; shift != 0; shift >>= 1) {
                value ^= shift;
            }
            values.append(value);
        }
        return values;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const auto now = static_cast<quint32>(clock_ms());
        const quint32 gray = now ^ (now >> 1);
        QPainter painter(this);
        for (int bit = 0; bit < BITS; ++bit) {
            const bool set = ((gray >> (BITS - 1 - bit)) & 1U) != 0;
            painter.fillRect(bit * BLOCK, 0, BLOCK, BLOCK, set ? Qt::white : Qt::black);
        }
    }

  private:
    QTimer timer_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    if (args.size() < 6) {
        std::fprintf(stderr,
                     "usage: record_driver FOLDER X Y W H SECONDS [--pause-at S] [--resume-at S] "
                     "[--audio DEVICE] [--clock] [--hold]\n");
        return 64;
    }
    driver_clock().start();
    const bool hold = args.removeAll(QStringLiteral("--hold")) > 0;
    const bool clock = args.removeAll(QStringLiteral("--clock")) > 0;
    const bool countdown = args.removeAll(QStringLiteral("--countdown")) > 0;
    double pause_at = -1.0;
    double resume_at = -1.0;
    QString audio;
    for (qsizetype i = 6; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--pause-at")) {
            pause_at = args.at(i + 1).toDouble();
        } else if (args.at(i) == QLatin1String("--resume-at")) {
            resume_at = args.at(i + 1).toDouble();
        } else if (args.at(i) == QLatin1String("--audio")) {
            audio = args.at(i + 1);
        }
    }
    const double seconds = args.at(5).toDouble();

    QApplication::setQuitOnLastWindowClosed(false);
    auto app = std::make_unique<brimsnap::BrimsnapApp>(std::make_unique<PrintingDialogs>());
    brimsnap::testing::AppParts parts(*app);
    parts.capture.output_dir().set(args.at(0));
    parts.overlay.set_region(
        {args.at(1).toInt(), args.at(2).toInt(), args.at(3).toInt(), args.at(4).toInt()});
    if (!audio.isEmpty()) {
        parts.capture.audio_enabled().set(true);
        parts.capture.audio_device().set(audio);
    }
    std::unique_ptr<ClockStrip> strip;
    if (clock) {
        strip = std::make_unique<ClockStrip>(QPoint(args.at(1).toInt(), args.at(2).toInt()));
        strip->show();
    }
    qint64 start_ms = -1;
    auto* counter = app->findChild<brimsnap::Countdown*>();
    if (countdown && counter != nullptr) {
        parts.capture.countdown().set(brimsnap::CaptureForm::countdown_choices().at(1));
        QObject::connect(counter, &brimsnap::Countdown::finished, [&] { start_ms = clock_ms(); });
    }
    QApplication::processEvents();

    // Start Recording, as the user clicks it.
    for (QPushButton* button : parts.panel.findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Start Recording")) {
            if (!countdown) {
                start_ms = clock_ms();
            }
            button->click();
        }
    }
    if (strip && countdown) {
        parts.overlay.hide();
        strip->raise();
    }
    while (countdown && counter != nullptr &&
           counter->state() == brimsnap::CountdownState::Counting) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (parts.recorder.state() == brimsnap::RecordingState::Idle) {
        QCoreApplication::processEvents();  // the start after the countdown is queued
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
    const QString ffmpeg = recorder->program();
    const QString clip = parts.recorder.output_path();
    if (strip) {
        // The overlay stands over the area while recording; without a compositor it would hide
        // the strip from the grab.
        parts.overlay.hide();
        strip->raise();
    }

    qint64 pause_click_ms = -1;
    qint64 resume_click_ms = -1;
    if (pause_at >= 0.0) {
        QTimer::singleShot(static_cast<int>(pause_at * 1000), Qt::PreciseTimer, [&] {
            pause_click_ms = clock_ms();
            parts.toolbar.pause_button()->click();
            say(QStringLiteral("paused %1")
                    .arg(parts.recorder.state() == brimsnap::RecordingState::Paused ? 1 : 0));
        });
    }
    if (resume_at >= 0.0) {
        QTimer::singleShot(static_cast<int>(resume_at * 1000), Qt::PreciseTimer, [&] {
            resume_click_ms = clock_ms();
            // Whether the part held for the resume was ready (suspended) when it came.
            bool held = false;
            for (const QProcess* part : parts.recorder.findChildren<QProcess*>()) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(part->processId()));
                const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : "";
                const qsizetype close = text.lastIndexOf(')');
                held = held || (close > 0 && text.mid(close + 2, 1) == "T");
            }
            say(QStringLiteral("held_ready %1").arg(held ? 1 : 0));
            parts.toolbar.pause_button()->click();
            say(QStringLiteral("resumed %1")
                    .arg(parts.recorder.state() == brimsnap::RecordingState::Recording ? 1 : 0));
        });
    }
    if (hold) {
        return QApplication::exec();
    }

    const double cpu_start = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    QElapsedTimer stop;
    LoopGapMeter gaps;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, [&] {
        const double cpu = cpu_seconds() - cpu_start;
        const double recorded = static_cast<double>(wall.elapsed()) / 1000.0;
        say(QStringLiteral("cpu_seconds %1").arg(cpu, 0, 'f', 4));
        say(QStringLiteral("record_seconds %1").arg(recorded, 0, 'f', 3));
        stop.start();
        gaps.start();
        parts.toolbar.stop_button()->click();
    });
    QObject::connect(&parts.recorder, &brimsnap::Recorder::finished, [&] {
        const qint64 stop_ms = stop.elapsed();
        say(QStringLiteral("stop_ms %1").arg(stop_ms));
        say(QStringLiteral("status ") +
            parts.panel.findChild<QLabel*>(QStringLiteral("status_text"))->text());
        // Queued: the program finishes handling the end first (status, panel, toolbar).
        QTimer::singleShot(0, [&, stop_ms] {
            say(QStringLiteral("stop_gap_ms %1").arg(gaps.stop_ms(), 0, 'f', 2));
            // The same measure with nothing to do, as long as the stop took.
            gaps.start();
            QTimer::singleShot(
                static_cast<int>(std::max<qint64>(stop_ms, 100)), Qt::PreciseTimer, [&] {
                    say(QStringLiteral("idle_gap_ms %1").arg(gaps.stop_ms(), 0, 'f', 2));
                    QApplication::quit();
                });
        });
    });
    const int code = QApplication::exec();
    app.reset();
    if (strip && start_ms >= 0) {
        const QList<qint64> shown = ClockStrip::read_clip(ffmpeg, clip);
        say(QStringLiteral("start_frame_ms ") +
            (shown.isEmpty() ? QStringLiteral("none") : QString::number(shown.first() - start_ms)));
    }
    if (strip && pause_click_ms >= 0 && resume_click_ms > pause_click_ms) {
        // Frames grabbed in the instant between the click on Pause and the recorder's halt show
        // times just past that click: the boundary is the middle of the pause.
        const qint64 boundary = (pause_click_ms + resume_click_ms) / 2;
        const QList<qint64> shown = ClockStrip::read_clip(ffmpeg, clip);
        const auto first = std::find_if(shown.begin(), shown.end(),
                                        [boundary](qint64 value) { return value > boundary; });
        say(QStringLiteral("pause_click_ms %1").arg(pause_click_ms));
        say(QStringLiteral("resume_click_ms %1").arg(resume_click_ms));
        say(QStringLiteral("clock_frames %1").arg(shown.size()));
        // The strip repaints every 10 ms, so a frame taken at once after the click may show a
        // time up to that much before it: a small negative figure means "at once".
        say(QStringLiteral("resume_frame_ms ") + (first == shown.end()
                                                      ? QStringLiteral("none")
                                                      : QString::number(*first - resume_click_ms)));
    }
    return code;
}
