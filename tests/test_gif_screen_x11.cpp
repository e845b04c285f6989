#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "gif/gif_command.h"
#include "gif/gif_exporter.h"
#include "support/app_fixture.h"
#include "support/gif_quality.h"
#include "ui/control_panel.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;

namespace {

QString real_tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

GifExportResult export_once(const QString& source, const QString& folder, const QString& name,
                            const RawGifSettings& raw) {
    GifExporter exporter;
    QSignalSpy finished(&exporter, &GifExporter::finished);
    if (!exporter.start(real_tool("ffmpeg"), GifRequest{source, folder, name, raw}) ||
        !finished.wait(300000)) {
        return {};
    }
    return finished.at(0).at(0).value<GifExportResult>();
}

}  // namespace

// A recording of the program's own panel made on the X server: screen-content mode must make
// a smaller GIF than the default, and one no further from the source.
class TestGifScreen : public QObject {
    Q_OBJECT

  private slots:
    void screen_content_is_smaller_on_a_screen_recording() {
        const QString ffmpeg = real_tool("ffmpeg");
        if (ffmpeg.isEmpty()) {
            QSKIP("ffmpeg is needed");
        }
        QTemporaryDir dir;
        auto f = std::make_unique<AppFixture>();
        ControlPanel& panel = f->parts.panel;
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTRY_VERIFY_WITH_TIMEOUT(panel.expanded() && !panel.sliding(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(panel.x(), panel.expanded_x(), 5000);
        panel.show_view(PanelView::Gif);
        QCoreApplication::processEvents();

        // What a user does while recording: the settings change, the panel redraws.
        GifForm& form = f->parts.gif;
        int step = 0;
        QTimer mover;
        connect(&mover, &QTimer::timeout, this, [&form, &step] {
            ++step;
            form.gif_width().set(200 + (step * 53) % 700);
            form.gif_colors().set(8 + (step * 37) % 248);
            form.trim_start().set((step * 3) % 30);
            form.loop_forever().set(step % 2 == 0);
        });
        mover.start(250);

        const QRect area(panel.geometry().topLeft(),
                         QSize(panel.width() & ~1, std::min(panel.height(), 900) & ~1));
        const QString clip = dir.filePath("panel.mp4");
        QProcess recording;
        const QStringList command = testing::screen_record_command(
            ffmpeg, qEnvironmentVariable("DISPLAY"), area, 4.0, clip);
        recording.setStandardInputFile(QProcess::nullDevice());
        recording.start(command.first(), command.mid(1));
        QVERIFY(recording.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(recording.state() == QProcess::NotRunning, 60000);
        mover.stop();
        QCOMPARE(recording.exitCode(), 0);
        QVERIFY(QFileInfo(clip).size() > 0);

        RawGifSettings raw;
        raw.trim_duration = 4.0;
        raw.gif_width = 480;
        const GifExportResult plain = export_once(clip, dir.path(), "default", raw);
        raw.screen_content = true;
        const GifExportResult screen = export_once(clip, dir.path(), "screen", raw);
        QCOMPARE(int(plain.outcome), int(GifExportResult::Outcome::Saved));
        QCOMPARE(int(screen.outcome), int(GifExportResult::Outcome::Saved));
        // gifsicle may fold repeated frames into longer ones: never more frames than ffmpeg made.
        QVERIFY(screen.frames > 0 && screen.frames <= plain.frames);
        QCOMPARE(screen.size, plain.size);
        QVERIFY(plain.frames > 40);

        const double plain_ssim =
            testing::gif_ssim(ffmpeg, plain.path, clip, bound_gif_settings(raw));
        const double screen_ssim =
            testing::gif_ssim(ffmpeg, screen.path, clip, bound_gif_settings(raw));
        const QString figures = QStringLiteral("default %1 bytes SSIM %2, screen %3 bytes SSIM %4")
                                    .arg(plain.bytes)
                                    .arg(plain_ssim)
                                    .arg(screen.bytes)
                                    .arg(screen_ssim);
        qInfo().noquote() << figures;
        QVERIFY2(plain_ssim > 0.9 && screen_ssim > 0.9, qPrintable(figures));
        QVERIFY2(screen.bytes < plain.bytes, qPrintable(figures));
        QVERIFY2(screen_ssim >= plain_ssim, qPrintable(figures));
    }
};

QTEST_MAIN(TestGifScreen)
#include "test_gif_screen_x11.moc"
