// What a clip shows: the desktop under the capture area, never the overlay that marks it. A
// desktop of known colours with a moving pattern is recorded through the real controller and
// ffmpeg, with and without a compositing manager, and every decoded frame is compared with the
// pattern.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "support/app_fixture.h"
#include "support/recording_support.h"
#include "support/x11_tools.h"
#include "ui/mini_toolbar.h"
#include "ui/region_overlay.h"

using brimsnap::testing::AppFixture;
using brimsnap::testing::use_ffmpeg;

using brimsnap::testing::blend;
using brimsnap::testing::near;

namespace {

constexpr int PHASES = 10;
constexpr int PHASE_MS = 100;
const QRect AREA(400, 300, 480, 320);
const QColor DESKTOP_GREY(128, 128, 128);
// The recording look's colours between ring line and area, and its opacity.
const QColor RECORDING_BACKGROUND(0xff, 0x4d, 0x6d);
constexpr double OVERLAY_OPACITY = 0.34;

// Four fixed quadrants with a white bar sliding across and a black square sliding down; no
// colour near the overlay's reds.
void paint_pattern(QPainter& painter, const QRect& r, int phase) {
    const int half_w = r.width() / 2;
    const int half_h = r.height() / 2;
    painter.fillRect(QRect(r.left(), r.top(), half_w, half_h), QColor(32, 64, 192));
    painter.fillRect(QRect(r.left() + half_w, r.top(), r.width() - half_w, half_h),
                     QColor(32, 160, 64));
    painter.fillRect(QRect(r.left(), r.top() + half_h, half_w, r.height() - half_h),
                     QColor(224, 208, 64));
    painter.fillRect(
        QRect(r.left() + half_w, r.top() + half_h, r.width() - half_w, r.height() - half_h),
        QColor(64, 192, 192));
    const int bar_x = r.left() + phase * (r.width() - 40) / (PHASES - 1);
    painter.fillRect(QRect(bar_x, r.top(), 40, r.height()), Qt::white);
    const int square_y = r.top() + phase * (r.height() - 48) / (PHASES - 1);
    painter.fillRect(QRect(r.left() + r.width() / 3, square_y, 48, 48), Qt::black);
}

QImage pattern_image(int phase) {
    QImage image(AREA.size(), QImage::Format_RGB888);
    QPainter painter(&image);
    paint_pattern(painter, image.rect(), phase);
    return image;
}

// The whole screen: grey, with the pattern in the capture area, stepping every PHASE_MS.
class PatternDesktop : public QWidget {
  public:
    PatternDesktop() : QWidget(nullptr, Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        timer_.setInterval(PHASE_MS);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            phase_ = (phase_ + 1) % PHASES;
            update(AREA);
        });
        timer_.start();
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), DESKTOP_GREY);
        paint_pattern(painter, AREA, phase_);
    }

  private:
    QTimer timer_;
    int phase_ = 0;
};

struct Difference {
    double mean = 0.0;             // mean absolute difference per channel
    double worst_row = 0.0;        // the largest such mean of one row
    std::array<double, 3> bias{};  // mean signed difference of R, G and B
};

Difference difference(const QImage& seen, const QImage& expected) {
    Difference d;
    double total = 0.0;
    for (int y = 0; y < seen.height(); ++y) {
        double row = 0.0;
        const uchar* a = seen.constScanLine(y);
        const uchar* b = expected.constScanLine(y);
        for (int i = 0; i < seen.width() * 3; ++i) {
            const int delta = int(a[i]) - int(b[i]);
            row += std::abs(delta);
            d.bias[i % 3] += delta;
        }
        row /= seen.width() * 3;
        d.worst_row = std::max(d.worst_row, row);
        total += row;
    }
    d.mean = total / seen.height();
    for (double& channel : d.bias) {
        channel /= double(seen.width()) * seen.height();
    }
    return d;
}

}  // namespace

class TestCapturePixels : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY2(!ffmpeg.isEmpty(), "ffmpeg must be installed");
        use_ffmpeg(ffmpeg);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY2(screen.contains(AREA.adjusted(-60, -60, 60, 60)), "the screen is too small");
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    }

    void clip_shows_the_desktop_not_the_overlay_data() {
        QTest::addColumn<bool>("composited");
        QTest::newRow("no compositor") << false;
        QTest::newRow("xcompmgr") << true;
    }
    void clip_shows_the_desktop_not_the_overlay() {
        QFETCH(bool, composited);
        const brimsnap::testing::Compositor compositor(composited);
        QCOMPARE(compositor.running(), composited);

        std::vector<QImage> phases;
        phases.reserve(PHASES);
        for (int phase = 0; phase < PHASES; ++phase) {
            phases.push_back(pattern_image(phase));
        }
        PatternDesktop desktop;
        desktop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desktop));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        AppFixture f;
        f.parts.capture.output_dir().set(dir.filePath("clips"));
        f.parts.overlay.set_region({AREA.x(), AREA.y(), AREA.width(), AREA.height()});
        click(f, "Show Overlay");
        QVERIFY(QTest::qWaitForWindowExposed(&f.parts.overlay));
        QTest::qWait(300);
        click(f, "Start Recording");
        QTRY_VERIFY2(f.parts.recorder.state() == brimsnap::RecordingState::Recording,
                     qPrintable(f.script->last_text("error")));
        QVERIFY(f.parts.overlay.isVisible());
        QVERIFY(f.parts.toolbar.isVisible());
        QVERIFY(!f.parts.toolbar.geometry().intersects(AREA));

        // On screen the overlay is there, just outside the area (seen through at 34 % where a
        // compositor blends it), while the area shows the desktop.
        const QColor ring_expected =
            composited ? blend(RECORDING_BACKGROUND, DESKTOP_GREY, OVERLAY_OPACITY)
                       : RECORDING_BACKGROUND;
        const std::array<QPoint, 4> beside{QPoint(AREA.left() - 2, AREA.center().y()),
                                           QPoint(AREA.right() + 2, AREA.center().y()),
                                           QPoint(AREA.center().x(), AREA.bottom() + 2),
                                           QPoint(AREA.center().x(), AREA.top() - 2)};
        QImage shot;
        const auto ring_shown = [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            for (const QPoint& p : beside) {
                if (!near(shot.pixelColor(p), ring_expected, 4)) {
                    return false;
                }
            }
            return true;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(ring_shown(), "no ring around the area on screen", 5000);
        const QImage on_screen = shot.copy(AREA).convertToFormat(QImage::Format_RGB888);
        double best_on_screen = 255.0;
        for (const QImage& phase : phases) {
            best_on_screen = std::min(best_on_screen, difference(on_screen, phase).worst_row);
        }
        QVERIFY2(best_on_screen < 1.0, qPrintable(QString::number(best_on_screen)));

        QTest::qWait(2000);
        const QString clip = f.parts.recorder.output_path();
        f.parts.toolbar.stop_button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.state() == brimsnap::RecordingState::Idle, 15000);
        QCOMPARE(f.script->count("error"), 0);

        const std::vector<QImage> frames = brimsnap::testing::decode_frames(clip, AREA.size(), 5);
        QVERIFY2(frames.size() >= 8, qPrintable(QString::number(frames.size())));
        QSet<int> seen_phases;
        for (size_t i = 0; i < frames.size(); ++i) {
            // The frame is one of the pattern's steps (H.264 alters colours a little, most at
            // the edges between colours), not tinted and without a band of banner.
            int best = 0;
            Difference best_difference = difference(frames[i], phases[0]);
            for (int phase = 1; phase < PHASES; ++phase) {
                const Difference d = difference(frames[i], phases[phase]);
                if (d.mean < best_difference.mean) {
                    best = phase;
                    best_difference = d;
                }
            }
            seen_phases.insert(best);
            const QString report = QStringLiteral(
                                       "frame %1: phase %2, mean %3, worst row %4, "
                                       "bias %5 %6 %7")
                                       .arg(i)
                                       .arg(best)
                                       .arg(best_difference.mean)
                                       .arg(best_difference.worst_row)
                                       .arg(best_difference.bias[0])
                                       .arg(best_difference.bias[1])
                                       .arg(best_difference.bias[2]);
            QVERIFY2(best_difference.mean < 4.0, qPrintable(report));
            QVERIFY2(best_difference.worst_row < 16.0, qPrintable(report));
            for (const double channel : best_difference.bias) {
                QVERIFY2(std::abs(channel) < 5.0, qPrintable(report));
            }
        }
        // The clip followed the moving pattern: it is live, not one stale picture.
        QVERIFY2(seen_phases.size() >= 4, qPrintable(QString::number(seen_phases.size())));
    }
};

QTEST_MAIN(TestCapturePixels)
#include "test_capture_pixels_x11.moc"
