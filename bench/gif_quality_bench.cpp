// Bytes and SSIM of the default export against screen-content mode, for (a) a recording of the
// program's own panel made on the X server while its settings change, and (b) a generated
// natural-looking clip. SSIM is ffmpeg's ssim filter against the source cut, timed and scaled as
// the export does it.
// Usage: gif_quality_bench FFMPEG NATURAL_CLIP WORK_DIR   (needs DISPLAY)
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/app.h"
#include "gif/gif_command.h"
#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "support/app_parts.h"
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

GifExportResult export_once(const QString& ffmpeg, const QString& source, const QString& folder,
                            const QString& name, const RawGifSettings& raw) {
    GifExporter exporter;
    GifExportResult result;
    bool done = false;
    QObject::connect(&exporter, &GifExporter::finished, [&](const GifExportResult& r) {
        result = r;
        done = true;
    });
    if (!exporter.start(ffmpeg, GifRequest{source, folder, name, raw})) {
        return {};
    }
    wait_until([&done] { return done; });
    return result;
}

bool compare(const char* label, const QString& ffmpeg, const QString& clip, const QDir& work,
             const RawGifSettings& base) {
    RawGifSettings raw = base;
    const GifExportResult plain = export_once(ffmpeg, clip, work.path(), "default", raw);
    raw.screen_content = true;
    const GifExportResult screen = export_once(ffmpeg, clip, work.path(), "screen", raw);
    if (plain.outcome != GifExportResult::Outcome::Saved ||
        screen.outcome != GifExportResult::Outcome::Saved) {
        std::fprintf(stderr, "%s: export failed: %s %s\n", label, qPrintable(plain.message),
                     qPrintable(screen.message));
        return false;
    }
    const GifSettings settings = bound_gif_settings(raw);
    const double plain_ssim = testing::gif_ssim(ffmpeg, plain.path, clip, settings);
    const double screen_ssim = testing::gif_ssim(ffmpeg, screen.path, clip, settings);
    std::printf("%s (%dx%d, %d frames):\n", label, plain.size.width(), plain.size.height(),
                plain.frames);
    std::printf("  default:        %9lld bytes  SSIM %.4f\n", static_cast<long long>(plain.bytes),
                plain_ssim);
    std::printf("  screen content: %9lld bytes  SSIM %.4f  (%+.1f %% bytes)\n",
                static_cast<long long>(screen.bytes), screen_ssim,
                100.0 * (static_cast<double>(screen.bytes) / plain.bytes - 1.0));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FFMPEG NATURAL_CLIP WORK_DIR\n", argv[0]);
        return 2;
    }
    qputenv("BRIMSNAP_FFMPEG", argv[1]);
    QApplication application(argc, argv);
    const QString ffmpeg = QString::fromLocal8Bit(argv[1]);
    const QString natural = QString::fromLocal8Bit(argv[2]);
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
    const bool ok = compare("(a) screen recording of the panel", ffmpeg, screen_clip, work, raw) &&
                    compare("(b) generated natural clip", ffmpeg, natural, work, raw);
    return ok ? 0 : 1;
}
