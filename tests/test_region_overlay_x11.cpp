#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <QtTest>
#include <cstdlib>

#include "support/app_fixture.h"
#include "support/x11_tools.h"
#include "ui/control_panel.h"
#include "ui/region_overlay.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;

namespace brimsnap {
// Lets QCOMPARE print regions that differ.
char* toString(const CaptureRegion& r) {
    return QTest::toString(
        QStringLiteral("(%1, %2, %3x%4)").arg(r.x).arg(r.y).arg(r.width).arg(r.height));
}
// Lets QCOMPARE print zones that differ.
char* toString(DragZone zone) {
    return QTest::toString(static_cast<int>(zone));
}
}  // namespace brimsnap

using brimsnap::testing::blend;
using brimsnap::testing::near;

namespace {

constexpr int X_TIMEOUT_MS = 10000;

// The window under the box, and the idle box's own colours.
const QColor BELOW(0x30, 0x50, 0xc0);
const QColor READY_FILL(0x10, 0xe0, 0xb5);
const QColor READY_RING(0x99, 0xff, 0xe8);

// Counts the left presses that reach a widget.
class PressCounter : public QObject {
  public:
    int presses = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            ++presses;
        }
        return QObject::eventFilter(watched, event);
    }
};

QString region_text_of(const CaptureRegion& r) {
    return QStringLiteral("X %1   Y %2   W %3   H %4").arg(r.x).arg(r.y).arg(r.width).arg(r.height);
}

// The capture view's line about the region, as the user reads it.
QString region_label(const AppFixture& fx) {
    const auto* label = fx.parts.panel.findChild<QLabel*>(QStringLiteral("region_text"));
    return label != nullptr ? label->text() : QStringLiteral("<no region_text label>");
}

// The panel's "Show Overlay" button, as the user asks for the overlay.
bool show_overlay(const AppFixture& fx) {
    for (QPushButton* button : fx.parts.panel.findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Show Overlay")) {
            button->click();
            return true;
        }
    }
    return false;
}

}  // namespace

// Real pointer and key input through the X server (XTEST, by xdotool) on the real overlay.
class TestRegionOverlayX11 : public QObject {
    Q_OBJECT

    QString xdotool_;
    QString xcompmgr_;

    bool x_input(const QStringList& args) {
        QProcess run;
        run.start(xdotool_, args);
        if (!run.waitForFinished(X_TIMEOUT_MS) || run.exitStatus() != QProcess::NormalExit ||
            run.exitCode() != 0) {
            qWarning() << "xdotool" << args << "failed:" << run.readAllStandardError();
            return false;
        }
        return true;
    }
    bool pointer_to(QPoint at) {
        return x_input({"mousemove", QString::number(at.x()), QString::number(at.y())});
    }

  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        QVERIFY2(!xdotool_.isEmpty(), "xdotool is needed to drive the X server");
        xcompmgr_ = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
        // The program looks for ffmpeg; none is needed here, so none is found.
        qputenv("BRIMSNAP_FFMPEG", "/nonexistent/ffmpeg");
        qputenv("PATH", "");
        // Qt's accessibility bridge connects to the session bus at the first label text, and
        // libdbus keeps a read buffer past exit that the leak checker reports. The test needs no
        // bus: give it an address none answers.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }

    // A check that failed mid-drag would leave the server's button held for later tests.
    void cleanup() {
        if (QTest::currentTestFailed()) {
            x_input({"mouseup", "1"});
        }
    }

    void drag_resize_and_hide_with_x_input() {
        AppFixture fx;
        RegionOverlay& overlay = fx.parts.overlay;
        QVERIFY(show_overlay(fx));
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        const CaptureRegion start{160, 120, 960, 540};
        QCOMPARE(overlay.region(), start);
        QCOMPARE(region_label(fx), region_text_of(start));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.windowHandle()->position(), QPoint(160, 120),
                                  X_TIMEOUT_MS);
        // No compositor here: the box is its outline, and the banner is its grip.
        QVERIFY(overlay.frame_only());

        // Move: press on the banner (inside the box, off the grab zones) and drag in steps.
        const QPoint grab(160 + 400, 120 + 24);
        QVERIFY(pointer_to(grab));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.cursor().shape(), Qt::SizeAllCursor, X_TIMEOUT_MS);
        QVERIFY(x_input({"mousedown", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.drag_zone(), DragZone::Move, X_TIMEOUT_MS);
        QCOMPARE(overlay.drag_anchor(), grab);
        QVERIFY(pointer_to(grab + QPoint(60, 30)));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.region(), (CaptureRegion{220, 150, 960, 540}),
                                  X_TIMEOUT_MS);
        QVERIFY(pointer_to(grab + QPoint(140, 80)));
        const CaptureRegion moved{300, 200, 960, 540};
        QTRY_COMPARE_WITH_TIMEOUT(overlay.region(), moved, X_TIMEOUT_MS);
        QVERIFY(x_input({"mouseup", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.drag_zone(), DragZone::None, X_TIMEOUT_MS);
        QCOMPARE(region_label(fx), region_text_of(moved));
        // The X server has the window where the region says.
        QTRY_COMPARE_WITH_TIMEOUT(overlay.windowHandle()->position(), QPoint(300, 200),
                                  X_TIMEOUT_MS);

        // Resize from the bottom-right corner, past the box's own size.
        const QPoint corner(300 + 955, 200 + 535);
        QVERIFY(pointer_to(corner));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.cursor().shape(), Qt::SizeFDiagCursor, X_TIMEOUT_MS);
        QVERIFY(x_input({"mousedown", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.drag_zone(), DragZone::SouthEast, X_TIMEOUT_MS);
        QVERIFY(pointer_to(corner - QPoint(400, 200)));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.region(), (CaptureRegion{300, 200, 560, 340}),
                                  X_TIMEOUT_MS);
        QVERIFY(pointer_to(QPoint(10, 10)));
        const CaptureRegion smallest{300, 200, 64, 64};
        QTRY_COMPARE_WITH_TIMEOUT(overlay.region(), smallest, X_TIMEOUT_MS);
        QVERIFY(x_input({"mouseup", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.drag_zone(), DragZone::None, X_TIMEOUT_MS);
        QCOMPARE(region_label(fx), region_text_of(smallest));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.windowHandle()->geometry(), QRect(300, 200, 64, 64),
                                  X_TIMEOUT_MS);

        // The user goes to the panel, then asks for the overlay again while it is still up:
        // showing it takes the keyboard back, so Escape reaches it.
        fx.parts.panel.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(fx.parts.panel.isActiveWindow(), X_TIMEOUT_MS);
        QVERIFY(show_overlay(fx));
        QTRY_VERIFY_WITH_TIMEOUT(overlay.isActiveWindow(), X_TIMEOUT_MS);
        QVERIFY(x_input({"key", "Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(!overlay.isVisible(), X_TIMEOUT_MS);
        QCOMPARE(overlay.region(), smallest);

        // Shown again at the same place; a double-click on its outline (the box has no room
        // for a banner) hides it and keeps the region.
        QVERIFY(show_overlay(fx));
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.windowHandle()->geometry(), QRect(300, 200, 64, 64),
                                  X_TIMEOUT_MS);
        QVERIFY(pointer_to(QPoint(300 + 4, 200 + 32)));
        QTRY_COMPARE_WITH_TIMEOUT(overlay.cursor().shape(), Qt::SizeHorCursor, X_TIMEOUT_MS);
        QVERIFY(x_input({"click", "--repeat", "2", "--delay", "50", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(!overlay.isVisible(), X_TIMEOUT_MS);
        QCOMPARE(overlay.region(), smallest);
        QCOMPARE(region_label(fx), region_text_of(smallest));
    }

    // While recording, the area is a hole in the overlay's shape: a click there reaches the
    // window below, a click on the ring around it reaches the overlay. In the idle look the box
    // takes the click again.
    void recording_look_passes_clicks_through_the_area_data() {
        QTest::addColumn<bool>("composited");
        QTest::newRow("no compositor") << false;
        QTest::newRow("xcompmgr") << true;
    }
    void recording_look_passes_clicks_through_the_area() {
        QFETCH(bool, composited);
        const brimsnap::testing::Compositor compositor(composited, xcompmgr_);
        QCOMPARE(compositor.running(), composited);
        QWidget below(nullptr, Qt::FramelessWindowHint);
        below.setGeometry(100, 100, 900, 700);
        QPalette solid = below.palette();
        solid.setColor(QPalette::Window, BELOW);
        below.setPalette(solid);
        below.setAutoFillBackground(true);
        below.show();
        QVERIFY(QTest::qWaitForWindowExposed(&below));
        PressCounter below_presses;
        below.installEventFilter(&below_presses);

        RegionOverlay overlay({300, 300, 480, 240});
        PressCounter overlay_presses;
        overlay.installEventFilter(&overlay_presses);
        overlay.set_recording_state(RecordingState::Recording);
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        const auto* banner = overlay.findChild<QLabel*>(QStringLiteral("banner"));
        QVERIFY(banner != nullptr);
        const int banner_height = banner->height();
        const QRect area(300, 300, 480, 240);
        QTRY_COMPARE_WITH_TIMEOUT(overlay.windowHandle()->geometry(),
                                  area.adjusted(-6, -6 - banner_height, 6, 6), X_TIMEOUT_MS);

        QVERIFY(pointer_to(area.center()));
        QVERIFY(x_input({"click", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(below_presses.presses, 1, X_TIMEOUT_MS);
        QCOMPARE(overlay_presses.presses, 0);

        QVERIFY(pointer_to(QPoint(area.left() - 3, area.center().y())));
        QVERIFY(x_input({"click", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(overlay_presses.presses, 1, X_TIMEOUT_MS);
        QCOMPARE(below_presses.presses, 1);
        QCOMPARE(overlay.region(), (CaptureRegion{300, 300, 480, 240}));

        // Idle again. With a compositor the box is translucent and takes a click anywhere in
        // it; without one it is its outline, so the user sees, and clicks, what it frames.
        overlay.set_recording_state(RecordingState::Idle);
        QTRY_COMPARE_WITH_TIMEOUT(overlay.windowHandle()->geometry(), area, X_TIMEOUT_MS);
        QCOMPARE(overlay.frame_only(), !composited);
        const QColor inside_expected = composited ? blend(READY_FILL, BELOW, 0.34) : BELOW;
        const QPoint handle(area.right() - 4, area.center().y());
        const QPoint on_banner(area.center().x(), area.top() + banner->height() - 4);
        QImage shot;
        // The handles are drawn only on the outline; a translucent box needs none.
        const QPoint banner_padding(area.left() + 11, area.top() + 8);
        const auto looks_right = [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return near(shot.pixelColor(area.center()), inside_expected, 6) &&
                   near(shot.pixelColor(handle), composited ? inside_expected : READY_RING, 6) &&
                   near(shot.pixelColor(banner_padding),
                        composited ? blend(READY_FILL, BELOW, 0.34) : READY_FILL, 6);
        };
        QVERIFY2(QTest::qWaitFor(looks_right, X_TIMEOUT_MS),
                 qPrintable(QStringLiteral("inside %1, handle %2, banner %3")
                                .arg(shot.pixelColor(area.center()).name(),
                                     shot.pixelColor(handle).name(),
                                     shot.pixelColor(banner_padding).name())));
        QVERIFY(pointer_to(area.center()));
        QVERIFY(x_input({"click", "1"}));
        if (composited) {
            QTRY_COMPARE_WITH_TIMEOUT(overlay_presses.presses, 2, X_TIMEOUT_MS);
            QCOMPARE(below_presses.presses, 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(below_presses.presses, 2, X_TIMEOUT_MS);
            QCOMPARE(overlay_presses.presses, 1);
            // The banner is the grip.
            QVERIFY(pointer_to(on_banner));
            QVERIFY(x_input({"click", "1"}));
            QTRY_COMPARE_WITH_TIMEOUT(overlay_presses.presses, 2, X_TIMEOUT_MS);
            QCOMPARE(below_presses.presses, 2);
        }
    }
};

QTEST_MAIN(TestRegionOverlayX11)
#include "test_region_overlay_x11.moc"
