#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/dialogs.h"
#include "recording/clip_parts.h"
#include "recording/disk_space_guard.h"
#include "support/app_fixture.h"
#include "support/box_fit.h"
#include "support/recording_support.h"
#include "support/small_disk.h"
#include "ui/region_overlay.h"

using brimsnap::DiskLimits;
using brimsnap::DiskSpaceGuard;
using brimsnap::MEBIBYTE;
using brimsnap::QtDialogs;
using brimsnap::RecordingState;
using brimsnap::testing::AppFixture;
using brimsnap::testing::click;
using brimsnap::testing::fits_screen;
using brimsnap::testing::SmallDisk;
using brimsnap::testing::status_text;
using brimsnap::testing::use_ffmpeg;

namespace {

constexpr int FILL_TIMEOUT_MS = 120000;
constexpr QRgb LEFT_COLOUR = 0xffd02020;
constexpr QRgb RIGHT_COLOUR = 0xff2040d0;

// Fresh noise every frame: no encoder makes it small, so a recording of it fills a small disk
// within seconds.
class NoiseWindow : public QWidget {
  public:
    explicit NoiseWindow(const QRect& area)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint),
          image_(area.size(), QImage::Format_RGB32) {
        setGeometry(area);
        connect(&timer_, &QTimer::timeout, this, [this] { update(); });
        timer_.start(30);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        auto* pixels = reinterpret_cast<quint32*>(image_.bits());
        QRandomGenerator::global()->fillRange(pixels, qsizetype{image_.width()} * image_.height());
        QPainter(this).drawImage(0, 0, image_);
    }

  private:
    QImage image_;
    QTimer timer_;
};

// Two colours side by side and a bar that moves across them, so the clip has something to encode
// and a frame's pixels tell what was grabbed.
class TwoColourWindow : public QWidget {
  public:
    explicit TwoColourWindow(const QRect& area)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint) {
        setGeometry(area);
        connect(&timer_, &QTimer::timeout, this, [this] {
            ++step_;
            update();
        });
        timer_.start(100);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(0, 0, width() / 2, height(), QColor(LEFT_COLOUR));
        painter.fillRect(width() / 2, 0, width() - width() / 2, height(), QColor(RIGHT_COLOUR));
        painter.fillRect((step_ * 16) % width(), 0, 16, 24, Qt::white);
    }

  private:
    QTimer timer_;
    int step_ = 0;
};

DiskSpaceGuard& guard_of(const AppFixture& f) {
    return *f.app->findChild<DiskSpaceGuard*>();
}

// Writes count bytes of real data (a sparse file would take no room on a tmpfs).
bool fill(const QString& path, qint64 count) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray chunk(static_cast<qsizetype>(MEBIBYTE), 'x');
    for (qint64 left = count; left > 0; left -= chunk.size()) {
        const qint64 size = std::min<qint64>(left, chunk.size());
        if (file.write(chunk.constData(), size) != size) {
            return false;
        }
    }
    return file.flush();
}

bool near(QRgb pixel, QRgb expected) {
    // H.264 in yuv420p moves colours by a few steps.
    constexpr int TOLERANCE = 40;
    return std::abs(qRed(pixel) - qRed(expected)) <= TOLERANCE &&
           std::abs(qGreen(pixel) - qGreen(expected)) <= TOLERANCE &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= TOLERANCE;
}

// Every frame ffmpeg decodes from the clip, as images; none when it can't be read.
QList<QImage> decoded_frames(const QString& clip, const QSize& size) {
    QProcess decode;
    decode.start(QStandardPaths::findExecutable("ffmpeg"),
                 {"-v", "error", "-i", clip, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!decode.waitForFinished(60000) || decode.exitCode() != 0) {
        return {};
    }
    const QByteArray bytes = decode.readAllStandardOutput();
    const qsizetype frame_bytes = qsizetype{size.width()} * size.height() * 3;
    QList<QImage> frames;
    for (qsizetype at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes) {
        frames.append(QImage(reinterpret_cast<const uchar*>(bytes.constData() + at), size.width(),
                             size.height(), qsizetype{size.width()} * 3, QImage::Format_RGB888)
                          .copy());
    }
    return frames;
}

}  // namespace

// Recording onto a disk that fills up, with the real ffmpeg grabbing the real X display.
class FullDiskTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY2(!ffmpeg.isEmpty(), "the recording tests need ffmpeg");
        use_ffmpeg(ffmpeg);
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    }

    void full_disk_is_named_and_the_box_fits() {
        SmallDisk disk;
        if (!disk.mounted()) {
            QSKIP(qPrintable("mounting a small tmpfs is not permitted here: " + disk.error()));
        }
        const QRect area(200, 150, 640, 360);
        NoiseWindow noise(area);
        noise.show();
        QVERIFY(QTest::qWaitForWindowExposed(&noise));

        AppFixture f;
        // The disk fills faster than the free-space watch looks: ffmpeg meets the full disk.
        guard_of(f).set_limits({0, 0});
        f.parts.capture.output_dir().set(disk.path());
        f.parts.overlay.set_region({area.x(), area.y(), area.width(), area.height()});
        click(f, "Start Recording");
        QVERIFY2(f.parts.recorder.state() != RecordingState::Idle,
                 qPrintable(f.script->last_text("error")));
        const QString file = f.parts.recorder.output_path();
        // Without a compositor the overlay is opaque: the noise must be what is grabbed. The
        // overlay shows once the recorder runs, so it is hidden after that.
        QTRY_VERIFY(f.parts.recorder.state() == RecordingState::Recording ||
                    f.parts.recorder.state() == RecordingState::Idle);
        f.parts.overlay.hide();
        noise.raise();

        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, FILL_TIMEOUT_MS);
        QCOMPARE(f.script->count("error"), 1);
        const QString text = f.script->last_text("error");
        const QStringList parts = text.split("\n\n");
        QVERIFY2(parts.first().startsWith("The recorder stopped on its own (exited with code ") &&
                     parts.first().endsWith(" while recording to \"" +
                                            QDir::toNativeSeparators(file) + "\"."),
                 qPrintable(text));
        QVERIFY2(parts.value(1).contains("No space left on device"), qPrintable(text));
        QVERIFY(parts.size() <= 3);
        QVERIFY(parts.value(2).split('\n').size() <= 4);
        for (const QString& line : parts.value(2).split('\n')) {
            // Statistics and stream settings say nothing of why it stopped.
            QVERIFY2(!line.startsWith("[libx264 @") && !line.startsWith("cpb:") &&
                         !line.startsWith("frame="),
                     qPrintable(text));
        }
        // The whole tail is behind the box: the banner, the stream listing, the end.
        const QString details = f.script->last_details("error");
        QVERIFY2(details.contains("ffmpeg version") && details.contains("Output #0, mp4") &&
                     details.contains("Conversion failed!") &&
                     details.contains("No space left on device"),
                 qPrintable(details));
        QCOMPARE(status_text(f), QString("Recording failed"));

        QtDialogs dialogs(&f.parts.panel);
        const std::unique_ptr<QMessageBox> box = dialogs.error_box(text, details);
        QCOMPARE(box->text(), text);
        QString why;
        QVERIFY2(fits_screen(*box, why), qPrintable(why));
        box->close();

        // What was recorded before the disk filled stays: joined into the clip when there was
        // room for it, else as the playable parts beside it.
        const QFileInfoList kept_parts =
            QDir(brimsnap::parts_folder(file))
                .entryInfoList({"part-*"}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        QVERIFY2(
            QFileInfo(file).size() > 0 || (!kept_parts.isEmpty() && kept_parts.first().size() > 0),
            qPrintable(text));
        QCOMPARE(
            QDir(disk.path()).entryList(QDir::Files),
            QFileInfo(file).size() > 0 ? QStringList{QFileInfo(file).fileName()} : QStringList{});

        // A start onto the full disk fails at once and leaves no empty file.
        f.parts.overlay.set_region({area.x(), area.y(), area.width(), area.height()});
        click(f, "Start Recording");
        // Refused at once when not even the parts' folder fits, or failed when ffmpeg starts.
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, FILL_TIMEOUT_MS);
        QCOMPARE(f.script->count("error"), 2);
        const QString second_error = f.script->last_text("error");
        QVERIFY2(second_error.contains("No space left on device") ||
                     second_error.startsWith("Could not create the folder"),
                 qPrintable(second_error));
        QCOMPARE(
            QDir(disk.path()).entryList(QDir::Files),
            QFileInfo(file).size() > 0 ? QStringList{QFileInfo(file).fileName()} : QStringList{});
    }

    void start_refused_on_a_disk_without_room() {
        SmallDisk disk;
        if (!disk.mounted()) {
            QSKIP(qPrintable("mounting a small tmpfs is not permitted here: " + disk.error()));
        }
        AppFixture f;
        QCOMPARE(guard_of(f).limits().start_min_free, brimsnap::START_MIN_FREE_BYTES);
        f.parts.capture.output_dir().set(disk.path());
        f.parts.overlay.set_region({200, 150, 320, 240});
        // Open, as it stands when its button is clicked.
        f.parts.panel.expand();
        QTRY_VERIFY(!f.parts.panel.sliding());
        QVERIFY(f.parts.panel.expanded());
        const int panel_x = f.parts.panel.x();
        const QString before = status_text(f);
        click(f, "Start Recording");

        QCOMPARE(f.script->count("error"), 1);
        const QString text = f.script->last_text("error");
        const qint64 free = brimsnap::free_disk_bytes(disk.path());
        QVERIFY(free >= 0 && free <= MEBIBYTE);
        QCOMPARE(text, brimsnap::disk_space_problem(brimsnap::DiskCheck::Start, free, disk.path(),
                                                    DiskLimits{})
                           .value_or(QString()));
        QVERIFY2(
            text.contains(QLocale().toString(
                              std::floor(static_cast<double>(free) * 10 / MEBIBYTE) / 10, 'f', 1) +
                          " MB free in \"" + QDir::toNativeSeparators(disk.path()) + "\""),
            qPrintable(text));
        // Nothing started: no recorder, no file, the panel where it stood.
        QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
        QVERIFY(f.parts.recorder.output_path().isEmpty());
        QTest::qWait(300);
        QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
        QVERIFY(!f.parts.panel.sliding());
        QVERIFY(f.parts.panel.expanded());
        QCOMPARE(f.parts.panel.x(), panel_x);
        QVERIFY(!f.parts.toolbar.isVisible());
        QCOMPARE(status_text(f), before);
        QVERIFY(!guard_of(f).watching());
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    void recording_stops_when_the_disk_runs_low() {
        SmallDisk disk(QStringLiteral("64m"));
        if (!disk.mounted()) {
            QSKIP(qPrintable("mounting a small tmpfs is not permitted here: " + disk.error()));
        }
        const QRect area(200, 150, 320, 240);
        TwoColourWindow screen(area);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));

        AppFixture f;
        const DiskLimits limits{32 * MEBIBYTE, 16 * MEBIBYTE};
        guard_of(f).set_limits(limits);
        f.parts.capture.output_dir().set(disk.path());
        f.parts.overlay.set_region({area.x(), area.y(), area.width(), area.height()});
        click(f, "Start Recording");
        QVERIFY2(f.parts.recorder.state() != RecordingState::Idle,
                 qPrintable(f.script->last_text("error")));
        const QString file = f.parts.recorder.output_path();
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 20000);
        QVERIFY(guard_of(f).watching());
        f.parts.overlay.hide();
        screen.raise();
        // Above the limit the recording goes on past a few checks.
        QTest::qWait(brimsnap::DISK_CHECK_INTERVAL_MS * 2 + 500);
        QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);
        QCOMPARE(f.script->count("error"), 0);

        // Another program takes the disk down to 8 MB: under the limit, room to finish the clip.
        const qint64 free = brimsnap::free_disk_bytes(disk.path());
        QVERIFY(free > limits.start_min_free);
        QVERIFY(fill(QDir(disk.path()).filePath("ballast.bin"), free - 8 * MEBIBYTE));
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle,
                                  brimsnap::DISK_CHECK_INTERVAL_MS * 2 + 20000);

        QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
        QCOMPARE(f.script->count("error"), 1);
        const QString text = f.script->last_text("error");
        QVERIFY2(text.startsWith("The recording was stopped because the disk is almost full: ") &&
                     text.contains(" free in \"" + QDir::toNativeSeparators(disk.path()) + "\".") &&
                     text.endsWith("\n\nThe clip is saved as \"" + QDir::toNativeSeparators(file) +
                                   "\"."),
                 qPrintable(text));
        QVERIFY(!guard_of(f).watching());

        // The clip plays, and what it shows is the screen that was there.
        const QList<QImage> frames = decoded_frames(file, area.size());
        QVERIFY2(frames.size() >= 30, qPrintable(QString::number(frames.size())));
        const QImage& frame = frames.at(frames.size() / 2);
        const int y = area.height() * 3 / 4;  // below the moving bar
        QVERIFY2(near(frame.pixel(area.width() / 4, y), LEFT_COLOUR),
                 qPrintable(QString::number(frame.pixel(area.width() / 4, y), 16)));
        QVERIFY2(near(frame.pixel(area.width() * 3 / 4, y), RIGHT_COLOUR),
                 qPrintable(QString::number(frame.pixel(area.width() * 3 / 4, y), 16)));
    }
};

QTEST_MAIN(FullDiskTest)
#include "test_full_disk_x11.moc"
