// Bytes, SSIM and export time of every format against gifski, for (a) a recording of the
// program's own panel made on the X server while its settings change, and (b) camera-like
// content (a generated clip). SSIM is ffmpeg's ssim filter against the source cut, timed and
// scaled as the export does it; a WebP, which ffmpeg does not decode, is read back through Qt's
// image plugin. Export time: the exporter against the same ffmpeg (and gifsicle) command lines
// run one after the other by hand, as a ratio.
// Usage: gif_quality_bench FFMPEG CAMERA_CLIP WORK_DIR [GIFSKI]   (needs DISPLAY)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/app.h"
#include "gif/gif_command.h"
#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "gif/size_estimate.h"
#include "support/app_parts.h"
#include "support/gif_clips.h"
#include "support/gif_quality.h"
#include "support/scripted_dialogs.h"
#include "ui/control_panel.h"

using namespace brimsnap;

namespace {

void wait_until(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

bool run(const QStringList& command) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

struct Timed {
    GifExportResult result;
    QList<QStringList> commands;
    double seconds = 0.0;
};

Timed export_once(const QString& ffmpeg, const QString& source, const QString& folder,
                  const QString& name, const RawGifSettings& raw) {
    GifExporter exporter;
    Timed timed;
    bool done = false;
    QObject::connect(&exporter, &GifExporter::finished, [&](const GifExportResult& r) {
        timed.result = r;
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    if (!exporter.start(ffmpeg, GifRequest{source, folder, name, raw})) {
        return timed;
    }
    wait_until([&done] { return done; });
    timed.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    timed.commands = exporter.commands();
    return timed;
}

// The same command lines, one after the other, with their outputs beside the export's.
double by_hand(const QList<QStringList>& commands, const QString& prefix) {
    QElapsedTimer clock;
    clock.start();
    for (QStringList command : commands) {
        // This export's files get other names, so that nothing is written over.
        for (QString& argument : command) {
            if (QFileInfo(argument).isAbsolute()) {
                argument.replace(QStringLiteral("/bq-"), QStringLiteral("/") + prefix + "bq-");
            }
        }
        if (!run(command)) {
            std::fprintf(stderr, "by hand failed: %s\n", qPrintable(command.join(' ')));
            return -1.0;
        }
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// A WebP's frames as PNGs, for ffmpeg to read at the export's rate. The encoder merges frames
// that don't change into one shown for longer: each is written as often as its delay lasts, so
// the frames line up with the source's again.
QStringList decoded_frames_input(const QString& path, const QDir& work, double rate) {
    const QString folder = work.filePath(QFileInfo(path).completeBaseName() + "-frames");
    QDir().mkpath(folder);
    QImageReader reader(path, "webp");
    int index = 0;
    while (reader.canRead()) {
        const QImage frame = reader.read();
        if (frame.isNull()) {
            break;
        }
        const int delay_ms = reader.nextImageDelay();
        const long copies = delay_ms > 0 ? std::max(1L, std::lround(delay_ms * rate / 1000.0)) : 1L;
        for (long copy = 0; copy < copies; ++copy) {
            frame.save(
                QStringLiteral("%1/%2.png").arg(folder).arg(index++, 5, 10, QLatin1Char('0')));
        }
    }
    return {"-framerate", QString::number(rate, 'f', 3), "-i", folder + "/%05d.png"};
}

struct Row {
    const char* label;
    QString format;
    QString content;
    qint64 colors;
    qint64 quality;
};

bool table(const char* label, const QString& ffmpeg, const QString& gifski, const QString& clip,
           const QDir& work, const RawGifSettings& base) {
    const GifSettings settings = bound_gif_settings(base);
    std::printf("%s: %s, from %.1f s for %.1f s, %lld px, %.0f fps\n", label,
                qPrintable(QFileInfo(clip).fileName()), settings.start, settings.duration,
                static_cast<long long>(settings.width), settings.rate);
    std::printf("  %-34s %11s %8s %9s %9s %6s\n", "export", "bytes", "SSIM", "export s",
                "by hand s", "ratio");
    const Row rows[] = {
        {"GIF default (General, 96 colours)", "GIF", "General", 96, 75},
        {"GIF Screen", "GIF", "Screen", 96, 75},
        {"GIF Camera or gradients", "GIF", "Camera or gradients", 96, 75},
        {"GIF Camera or gradients, 48 colours", "GIF", "Camera or gradients", 48, 75},
        {"GIF Camera or gradients, 192 colours", "GIF", "Camera or gradients", 192, 75},
        {"WebP Quality 75", "WebP", "General", 96, 75},
        {"WebP Quality 90", "WebP", "General", 96, 90},
        {"APNG", "APNG", "General", 96, 75},
        {"MP4 Quality 75", "MP4", "General", 96, 75},
        {"WebM Quality 75", "WebM", "General", 96, 75},
    };
    int index = 0;
    for (const Row& row : rows) {
        RawGifSettings raw = base;
        raw.format = row.format;
        raw.content = row.content;
        raw.gif_colors = row.colors;
        raw.quality = row.quality;
        const QString name = QStringLiteral("bq-%1").arg(index++);
        const Timed timed = export_once(ffmpeg, clip, work.path(), name, raw);
        if (timed.result.outcome != GifExportResult::Outcome::Saved) {
            std::fprintf(stderr, "%s: export failed: %s\n", row.label,
                         qPrintable(timed.result.message));
            return false;
        }
        const double hand = by_hand(timed.commands, QStringLiteral("hand-"));
        const GifSettings used = bound_gif_settings(raw);
        const QStringList input = used.format == ExportFormat::Webp
                                      ? decoded_frames_input(timed.result.path, work, used.rate)
                                      : QStringList{"-i", timed.result.path};
        std::printf("  %-34s %11lld %8.4f %9.2f %9.2f %6.3f\n", row.label,
                    static_cast<long long>(timed.result.bytes),
                    testing::gif_ssim_of_input(ffmpeg, input, clip, used), timed.seconds, hand,
                    hand > 0 ? timed.seconds / hand : 0.0);
    }
    if (gifski.isEmpty()) {
        return true;
    }
    // gifski on the same frames: the export's cut, rate and width, as PNGs.
    const QString frames = work.filePath(QStringLiteral("gifski-frames-%1").arg(label[1]));
    QDir().mkpath(frames);
    if (!run({ffmpeg, "-v", "error", "-y", "-ss", QString::number(settings.start, 'f', 2), "-t",
              QString::number(settings.duration, 'f', 2), "-i", clip, "-vf",
              QStringLiteral("setpts=PTS-STARTPTS,fps=%1,scale=%2:-1:flags=lanczos")
                  .arg(QString::number(settings.rate, 'f', 3))
                  .arg(settings.width),
              frames + "/f%05d.png"})) {
        return false;
    }
    const QStringList pngs = QDir(frames).entryList({"*.png"}, QDir::Files, QDir::Name);
    for (const int quality : {50, 70, 90}) {
        const QString out =
            work.filePath(QStringLiteral("gifski%1-%2.gif").arg(quality).arg(label[1]));
        QStringList command{gifski,      "-q",
                            "-o",        out,
                            "--fps",     QString::number(settings.rate),
                            "--quality", QString::number(quality)};
        for (const QString& png : pngs) {
            command << QDir(frames).filePath(png);
        }
        QElapsedTimer clock;
        clock.start();
        if (!run(command)) {
            return false;
        }
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        std::printf("  %-34s %11lld %8.4f %9.2f\n",
                    qPrintable(QStringLiteral("gifski Q%1").arg(quality)),
                    static_cast<long long>(QFileInfo(out).size()),
                    testing::gif_ssim(ffmpeg, out, clip, settings), seconds);
    }
    return true;
}

// The size estimate's cost: its samples' time against the full export's, and its error, for a
// 10 s stretch of each generated test clip in GIF and WebP.
bool estimate_cost(const QString& ffmpeg, const QDir& work) {
    std::printf("size estimate, 10 s of the test clips (goal: a few %% of the export's time)\n");
    std::printf("  %-24s %9s %9s %7s %11s %11s %7s\n", "clip, format", "sample s", "export s",
                "share", "estimate", "bytes", "error");
    for (const testing::ClipKind kind :
         {testing::ClipKind::TestPicture, testing::ClipKind::Screen}) {
        const bool screen = kind == testing::ClipKind::Screen;
        const QString clip = work.filePath(screen ? "screen-clip.mp4" : "test-clip.mp4");
        if (!testing::make_gif_clip(clip, kind, 12.0)) {
            return false;
        }
        for (const QString& format : {QStringLiteral("GIF"), QStringLiteral("WebP")}) {
            RawGifSettings raw;
            raw.trim_duration = 10.0;
            raw.format = format;
            raw.screen_content = screen;
            SizeEstimator estimator;
            estimator.set_ffmpeg(ffmpeg);
            estimator.set_debounce(0);
            QElapsedTimer clock;
            clock.start();
            estimator.request(GifRequest{clip, work.path(), "estimate", raw, 12.0}, 12.0);
            wait_until([&estimator] { return estimator.bytes() > 0 || !estimator.busy(); });
            const double sampled = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            const Timed full = export_once(ffmpeg, clip, work.path(), "estimated", raw);
            if (estimator.bytes() <= 0 || full.result.outcome != GifExportResult::Outcome::Saved) {
                std::fprintf(stderr, "estimate or export failed\n");
                return false;
            }
            std::printf("  %-24s %9.2f %9.2f %6.1f%% %11lld %11lld %+6.1f%%\n",
                        qPrintable((screen ? QStringLiteral("screen, ")
                                           : QStringLiteral("test picture, ")) +
                                   format),
                        sampled, full.seconds, 100.0 * sampled / full.seconds,
                        static_cast<long long>(estimator.bytes()),
                        static_cast<long long>(full.result.bytes),
                        100.0 * (static_cast<double>(estimator.bytes()) / full.result.bytes - 1.0));
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s FFMPEG CAMERA_CLIP WORK_DIR [GIFSKI]\n", argv[0]);
        return 2;
    }
    qputenv("BRIMSNAP_FFMPEG", argv[1]);
    QApplication application(argc, argv);
    const QString ffmpeg = QString::fromLocal8Bit(argv[1]);
    if (qEnvironmentVariableIsSet("BRIMSNAP_BENCH_ESTIMATE_ONLY")) {
        return estimate_cost(ffmpeg, QDir(QString::fromLocal8Bit(argv[3]))) ? 0 : 1;
    }
    const QString camera = QString::fromLocal8Bit(argv[2]);
    const QString gifski = argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString();
    const QDir work(QString::fromLocal8Bit(argv[3]));
    std::printf("gifsicle: %s\n",
                qPrintable(GifExporter().gifsicle().isEmpty() ? QStringLiteral("not installed")
                                                              : GifExporter().gifsicle()));

    auto script = std::make_shared<testing::DialogScript>();
    auto app = std::make_unique<BrimsnapApp>(std::make_unique<testing::ScriptedDialogs>(script));
    const testing::AppParts parts(*app);
    ControlPanel& panel = parts.panel;
    wait_until([&panel] {
        return panel.isVisible() && panel.expanded() && !panel.sliding() &&
               panel.x() == panel.expanded_x();
    });
    panel.show_view(PanelView::Gif);
    int step = 0;
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [&parts, &step] {
        ++step;
        parts.gif.gif_width().set(200 + (step * 53) % 700);
        parts.gif.gif_colors().set(8 + (step * 37) % 248);
        parts.gif.trim_start().set((step * 3) % 30);
        parts.gif.loop_forever().set(step % 2 == 0);
    });
    mover.start(250);
    const QRect area(panel.geometry().topLeft(),
                     QSize(panel.width() & ~1, std::min(panel.height(), 900) & ~1));
    const QString screen_clip = work.filePath("panel.mp4");
    const QStringList command = testing::screen_record_command(
        ffmpeg, qEnvironmentVariable("DISPLAY"), area, 6.0, screen_clip);
    QProcess recording;
    recording.setStandardInputFile(QProcess::nullDevice());
    recording.start(command.first(), command.mid(1));
    wait_until([&recording] { return recording.state() == QProcess::NotRunning; });
    mover.stop();
    if (recording.exitCode() != 0) {
        std::fprintf(stderr, "recording failed: %s\n", recording.readAllStandardError().data());
        return 1;
    }
    app.reset();

    RawGifSettings raw;  // the initial settings: 4 s, 480 px, 20 fps, 96 colours
    raw.trim_start = 1.0;
    RawGifSettings camera_raw;  // the same, over 10 s
    camera_raw.trim_duration = 10.0;
    const bool ok =
        table("(a) screen recording of the panel", ffmpeg, gifski, screen_clip, work, raw) &&
        table("(b) camera-like content", ffmpeg, gifski, camera, work, camera_raw) &&
        estimate_cost(ffmpeg, work);
    return ok ? 0 : 1;
}
