#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "recording/region_overlay.h"
#include "shell/dialogs.h"
#include "support/app_fixture.h"
#include "support/box_fit.h"
#include "support/recording_support.h"
#include "support/small_disk.h"

using brimsnap::QtDialogs;
using brimsnap::RecordingState;
using brimsnap::testing::AppFixture;
using brimsnap::testing::click;
using brimsnap::testing::fits_screen;
using brimsnap::testing::SmallDisk;
using brimsnap::testing::status_text;

namespace {

constexpr int FILL_TIMEOUT_MS = 120000;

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

}  // namespace

// Recording onto a disk that fills up, with the real ffmpeg grabbing the real X display.
class FullDiskTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY2(!ffmpeg.isEmpty(), "the recording tests need ffmpeg");
        qputenv("BRIMSNAP_FFMPEG", ffmpeg.toLocal8Bit());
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

        // What was recorded before the disk filled stays.
        QVERIFY(QFileInfo(file).size() > 0);
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});

        // A start onto the full disk fails at once and leaves no empty file.
        f.parts.overlay.set_region({area.x(), area.y(), area.width(), area.height()});
        click(f, "Start Recording");
        QVERIFY2(f.parts.recorder.state() != RecordingState::Idle,
                 qPrintable(f.script->last_text("error")));
        const QString second = f.parts.recorder.output_path();
        QVERIFY(second != file);
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, FILL_TIMEOUT_MS);
        QCOMPARE(f.script->count("error"), 2);
        QVERIFY2(f.script->last_text("error").contains("No space left on device"),
                 qPrintable(f.script->last_text("error")));
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});
    }
};

QTEST_MAIN(FullDiskTest)
#include "test_full_disk_x11.moc"
