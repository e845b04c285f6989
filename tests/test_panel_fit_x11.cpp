// The panel fits the screen it comes up on: the installed program runs on an X server of the
// screen's size, and the screen's pixels show the panel's whole frame and Start Recording without
// any scrolling, on a laptop screen as on a large one, at scale 1 and 2.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "support/own_x_server.h"
#include "ui/palette.h"
#include "ui/panel_animation.h"

using brimsnap::panel_geometry_for;
using brimsnap::PanelGeometry;

namespace {

// The whole screen as RGB bytes, read from the X server by ffmpeg.
QByteArray grab_screen(const QString& display, const QSize& size) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "x11grab", "-video_size",
                            QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "-i",
                            display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!ffmpeg.waitForFinished(20000) || ffmpeg.exitCode() != 0) {
        return {};
    }
    const QByteArray pixels = ffmpeg.readAllStandardOutput();
    return pixels.size() == qsizetype(size.width()) * size.height() * 3 ? pixels : QByteArray();
}

bool near(const QByteArray& screen, const QSize& size, int x, int y, const QColor& colour) {
    if (x < 0 || y < 0 || x >= size.width() || y >= size.height()) {
        return false;
    }
    const qsizetype at = (qsizetype(y) * size.width() + x) * 3;
    const auto channel = [&](int i) { return static_cast<unsigned char>(screen[at + i]); };
    return std::abs(channel(0) - colour.red()) <= 8 && std::abs(channel(1) - colour.green()) <= 8 &&
           std::abs(channel(2) - colour.blue()) <= 8;
}

// How many pixels of the rectangle are of the colour.
int count_near(const QByteArray& screen, const QSize& size, const QRect& area,
               const QColor& colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += near(screen, size, x, y, colour) ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

class TestPanelFit : public QObject {
    Q_OBJECT

  private slots:
    void panel_fits_the_screen_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("scale");
        QTest::newRow("1366x768") << QSize(1366, 768) << 1;
        QTest::newRow("1280x720") << QSize(1280, 720) << 1;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << 1;
        QTest::newRow("2560x1440 at scale 2") << QSize(2560, 1440) << 2;
    }
    void panel_fits_the_screen() {
        QFETCH(QSize, screen);
        QFETCH(int, scale);
        QVERIFY(QFileInfo(qEnvironmentVariable("BRIMSNAP_APP")).isExecutable());
        OwnXServer x_server(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()));
        QVERIFY(x_server.wait_ready());
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x_server.display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_SCALE_FACTOR", QString::number(scale));
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        // No session bus on this X server: one that refuses at once rather than an autolaunch.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:abstract=brimsnap-tests-no-session-bus");
        QProcess brimsnap;
        brimsnap.setProcessEnvironment(env);
        brimsnap.setWorkingDirectory(home.path());
        brimsnap.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        brimsnap.start(qEnvironmentVariable("BRIMSNAP_APP"), QStringList());
        QVERIFY(brimsnap.waitForStarted());
        const auto end = qScopeGuard([&] {
            brimsnap.kill();
            brimsnap.waitForFinished();
        });

        // Where the panel rests once slid in, in the screen's pixels.
        const PanelGeometry geometry =
            panel_geometry_for(QRect(0, 0, screen.width() / scale, screen.height() / scale));
        const QRect panel(geometry.x_expanded * scale, geometry.y * scale, geometry.width * scale,
                          geometry.height * scale);
        QVERIFY(QRect(QPoint(0, 0), screen).contains(panel));
        const QColor border(QStringLiteral("#34598c"));
        QByteArray pixels;
        // The slide ends when the frame's right and bottom edges stand where they rest.
        const bool rested = QTest::qWaitFor(
            [&] {
                pixels = grab_screen(x_server.display(), screen);
                return !pixels.isEmpty() &&
                       near(pixels, screen, panel.right(), panel.center().y(), border) &&
                       near(pixels, screen, panel.center().x(), panel.bottom(), border);
            },
            30000);
        QVERIFY2(rested, "the panel's frame never rested inside the screen");

        // The frame's bottom edge and its right edge are whole: nothing runs off the screen.
        const int bottom_edge = count_near(
            pixels, screen, QRect(panel.left(), panel.bottom(), panel.width(), 1), border);
        QVERIFY2(bottom_edge >= panel.width() * 9 / 10, qPrintable(QString::number(bottom_edge)));
        const int right_edge = count_near(
            pixels, screen, QRect(panel.right(), panel.top(), 1, panel.height()), border);
        QVERIFY2(right_edge >= panel.height() * 9 / 10, qPrintable(QString::number(right_edge)));
        // Start Recording, the only button of the accent colour near the panel's bottom, is
        // there whole: at least most of its 120 x 32 face.
        const QRect footer(panel.left(), panel.bottom() - 130 * scale, panel.width(), 130 * scale);
        const int start_face =
            count_near(pixels, screen, footer, QColor(QString::fromLatin1(brimsnap::ACCENT)));
        QVERIFY2(start_face >= 2500 * scale * scale, qPrintable(QString::number(start_face)));
    }
};

QTEST_MAIN(TestPanelFit)
#include "test_panel_fit_x11.moc"
