#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include "recording/overlay_geometry.h"
#include "support/app_fixture.h"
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
}  // namespace brimsnap

namespace {

const char* zone_name(DragZone zone) {
    switch (zone) {
        case DragZone::None:
            return "None";
        case DragZone::Move:
            return "Move";
        case DragZone::North:
            return "North";
        case DragZone::South:
            return "South";
        case DragZone::East:
            return "East";
        case DragZone::West:
            return "West";
        case DragZone::NorthWest:
            return "NorthWest";
        case DragZone::NorthEast:
            return "NorthEast";
        case DragZone::SouthWest:
            return "SouthWest";
        case DragZone::SouthEast:
            return "SouthEast";
    }
    return "?";
}

}  // namespace

namespace brimsnap {
// Lets QCOMPARE print zones that differ.
char* toString(DragZone zone) {
    return qstrdup(zone_name(zone));
}
}  // namespace brimsnap

namespace {

QString region_text_of(const CaptureRegion& r) {
    return QStringLiteral("X %1   Y %2   W %3   H %4").arg(r.x).arg(r.y).arg(r.width).arg(r.height);
}

// The capture view's line about the region, as the user reads it.
QString region_label(const AppFixture& fx) {
    const auto* label = fx.parts.panel.findChild<QLabel*>(QStringLiteral("region_text"));
    return label != nullptr ? label->text() : QStringLiteral("<no region_text label>");
}

// Clicks the panel's button with this text, as the user asks for the overlay or a preset.
bool click_button(const AppFixture& fx, const QString& text) {
    for (QPushButton* button : fx.parts.panel.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}
bool show_overlay(const AppFixture& fx) {
    return click_button(fx, QStringLiteral("Show Overlay"));
}

QLabel& banner_of(RegionOverlay& overlay) {
    auto* banner = overlay.findChild<QLabel*>(QStringLiteral("banner"));
    Q_ASSERT(banner != nullptr);
    return *banner;
}
QFrame& inner_of(RegionOverlay& overlay) {
    auto* inner = overlay.findChild<QFrame*>(QStringLiteral("inner"));
    Q_ASSERT(inner != nullptr);
    return *inner;
}

CaptureRegion region_at(const QSignalSpy& spy, qsizetype index) {
    return qvariant_cast<CaptureRegion>(spy.at(index).at(0));
}

CaptureRegion placed(const QWidget& widget) {
    const QRect g = widget.geometry();
    return {g.x(), g.y(), g.width(), g.height()};
}

// Mouse input goes through the overlay's window, as the window system would deliver it, so the
// banner and frame under the pointer are part of the path. Positions are screen positions.
QPoint local_of(QWindow* window, QPoint global) {
    const QPoint local = window->mapFromGlobal(global);
    // QTest takes (0, 0) to mean "the middle"; no test presses there.
    Q_ASSERT(!local.isNull());
    return local;
}
void press(QWindow* window, QPoint global) {
    QTest::mousePress(window, Qt::LeftButton, {}, local_of(window, global));
}
void move_to(QWindow* window, QPoint global) {
    QTest::mouseMove(window, local_of(window, global));
}
void release(QWindow* window, QPoint global) {
    QTest::mouseRelease(window, Qt::LeftButton, {}, local_of(window, global));
}
void drag(QWindow* window, QPoint from, QPoint to) {
    press(window, from);
    // Several steps: every motion starts from the anchor, not from the previous step.
    const QPoint delta = to - from;
    move_to(window, from + delta / 3);
    move_to(window, from + delta * 2 / 3);
    move_to(window, to);
    release(window, to);
}

QColor pixel(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

// Two harmless notes would fill the log: the offscreen platform can't raise windows, and QTest
// remarks on a pointer that has run ahead of a window still being dragged after it.
QtMessageHandler previous_handler = nullptr;
void quiet_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("does not support raise()")) ||
        message.contains(QLatin1String("does not support setting window masks")) ||
        message.contains(QLatin1String("occurs outside target window"))) {
        return;
    }
    previous_handler(type, context, message);
}

}  // namespace

class TestRegionOverlay : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { previous_handler = qInstallMessageHandler(quiet_handler); }
    void cleanupTestCase() { qInstallMessageHandler(previous_handler); }

    // Also after a failed check, so no later test inherits the program-wide sheet.
    void cleanup() { qApp->setStyleSheet(QString()); }

    void init() {
        qputenv("BRIMSNAP_FFMPEG", "/nonexistent/ffmpeg");
        // No real ffmpeg: the program must not wait on a device listing here.
        qputenv("PATH", "");
    }

    void normalized_table_data() {
        QTest::addColumn<CaptureRegion>("given");
        QTest::addColumn<CaptureRegion>("expected");
        QTest::newRow("default stays") << CaptureRegion{} << CaptureRegion{160, 120, 960, 540};
        QTest::newRow("negative origin")
            << CaptureRegion{-40, -1, 200, 100} << CaptureRegion{0, 0, 200, 100};
        QTest::newRow("too small") << CaptureRegion{10, 10, 63, 0} << CaptureRegion{10, 10, 64, 64};
        QTest::newRow("negative size")
            << CaptureRegion{5, 6, -300, -1} << CaptureRegion{5, 6, 64, 64};
        QTest::newRow("exactly minimum")
            << CaptureRegion{0, 0, 64, 64} << CaptureRegion{0, 0, 64, 64};
        QTest::newRow("past the screen stays")
            << CaptureRegion{5000, 4000, 9000, 9000} << CaptureRegion{5000, 4000, 9000, 9000};
    }
    void normalized_table() {
        QFETCH(CaptureRegion, given);
        QFETCH(CaptureRegion, expected);
        QCOMPARE(given.normalized(), expected);
    }

    void zone_for_point_table_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<DragZone>("zone");
        QTest::newRow("top-left corner") << 0 << 0 << DragZone::NorthWest;
        QTest::newRow("top-right corner") << 399 << 0 << DragZone::NorthEast;
        QTest::newRow("bottom-left corner") << 0 << 299 << DragZone::SouthWest;
        QTest::newRow("bottom-right corner") << 399 << 299 << DragZone::SouthEast;
        QTest::newRow("corner zone beats sides") << 18 << 18 << DragZone::NorthWest;
        QTest::newRow("ne at the zone's limits") << 382 << 18 << DragZone::NorthEast;
        QTest::newRow("sw at the zone's limits") << 18 << 282 << DragZone::SouthWest;
        QTest::newRow("se at the zone's limits") << 382 << 282 << DragZone::SouthEast;
        QTest::newRow("left side") << 5 << 150 << DragZone::West;
        QTest::newRow("right side") << 395 << 150 << DragZone::East;
        QTest::newRow("top side") << 200 << 5 << DragZone::North;
        QTest::newRow("bottom side") << 200 << 295 << DragZone::South;
        QTest::newRow("18 px from left") << 18 << 150 << DragZone::West;
        QTest::newRow("19 px from left") << 19 << 150 << DragZone::Move;
        QTest::newRow("18 px from right") << 382 << 150 << DragZone::East;
        QTest::newRow("19 px from right") << 381 << 150 << DragZone::Move;
        QTest::newRow("18 px from top") << 200 << 18 << DragZone::North;
        QTest::newRow("19 px from top") << 200 << 19 << DragZone::Move;
        QTest::newRow("18 px from bottom") << 200 << 282 << DragZone::South;
        QTest::newRow("19 px from bottom") << 200 << 281 << DragZone::Move;
        QTest::newRow("19 px from two sides") << 19 << 19 << DragZone::Move;
        QTest::newRow("middle") << 200 << 150 << DragZone::Move;
    }
    void zone_for_point_table() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(DragZone, zone);
        RegionOverlay overlay({100, 100, 400, 300});
        QCOMPARE(overlay.size(), QSize(400, 300));
        QCOMPARE(overlay.zone_for_point(x, y), zone);
        QCOMPARE(zone_for_point(x, y, 400, 300), zone);
    }

    void fit_preset_table_data() {
        QTest::addColumn<QSize>("preset");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<CaptureRegion>("expected");
        const QRect full_hd(0, 0, 1920, 1080);
        const QRect laptop(0, 0, 1366, 740);  // 1366x768 less a 28 px panel at the bottom
        QTest::newRow("fits at 80,80")
            << QSize(1280, 720) << full_hd << CaptureRegion{80, 80, 1280, 720};
        QTest::newRow("the screen's size: all of it")
            << QSize(1920, 1080) << full_hd << CaptureRegion{0, 0, 1920, 1080};
        QTest::newRow("larger than the screen: as large as it")
            << QSize(1920, 1080) << laptop << CaptureRegion{0, 0, 1366, 740};
        QTest::newRow("fits when moved, clear of the tab")
            << QSize(1280, 720) << laptop << CaptureRegion{28, 20, 1280, 720};
        QTest::newRow("odd sized screen: even sizes")
            << QSize(1920, 1080) << QRect(0, 0, 1365, 767) << CaptureRegion{1, 1, 1364, 766};
        QTest::newRow("a screen right of the first")
            << QSize(1280, 720) << QRect(1920, 0, 1280, 1024) << CaptureRegion{1920, 80, 1280, 720};
    }
    void fit_preset_table() {
        QFETCH(QSize, preset);
        QFETCH(QRect, available);
        QFETCH(CaptureRegion, expected);
        // The tab: the collapsed panel's 58 px at the right edge.
        const QRect tab(available.right() + 1 - 58, available.top(), 58, available.height());
        const CaptureRegion fitted =
            brimsnap::fit_preset(preset.width(), preset.height(), available, tab);
        QCOMPARE(fitted, expected);
        QVERIFY(available.contains(QRect(fitted.x, fitted.y, fitted.width, fitted.height)));
    }

    void drag_region_table_data() {
        QTest::addColumn<DragZone>("zone");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<CaptureRegion>("expected");
        // All from (100, 100, 400, 300).
        QTest::newRow("move") << DragZone::Move << 30 << -20 << CaptureRegion{130, 80, 400, 300};
        QTest::newRow("move to negative stops at 0")
            << DragZone::Move << -500 << -150 << CaptureRegion{0, 0, 400, 300};
        QTest::newRow("e") << DragZone::East << 50 << 99 << CaptureRegion{100, 100, 450, 300};
        QTest::newRow("s") << DragZone::South << 99 << 50 << CaptureRegion{100, 100, 400, 350};
        QTest::newRow("w") << DragZone::West << 50 << 99 << CaptureRegion{150, 100, 350, 300};
        QTest::newRow("n") << DragZone::North << 99 << 50 << CaptureRegion{100, 150, 400, 250};
        QTest::newRow("ne") << DragZone::NorthEast << 10 << 20 << CaptureRegion{100, 120, 410, 280};
        QTest::newRow("nw") << DragZone::NorthWest << 10 << 20 << CaptureRegion{110, 120, 390, 280};
        QTest::newRow("se") << DragZone::SouthEast << 10 << 20 << CaptureRegion{100, 100, 410, 320};
        QTest::newRow("sw") << DragZone::SouthWest << 10 << 20 << CaptureRegion{110, 100, 390, 320};
        QTest::newRow("se beyond its size keeps the corner")
            << DragZone::SouthEast << -1000 << -1000 << CaptureRegion{100, 100, 64, 64};
        QTest::newRow("w past the minimum slides the box")
            << DragZone::West << 1000 << 0 << CaptureRegion{1100, 100, 64, 300};
        QTest::newRow("n above the top grows the height")
            << DragZone::North << 0 << -300 << CaptureRegion{100, 0, 400, 600};
        QTest::newRow("nw past the top-left corner")
            << DragZone::NorthWest << -150 << -150 << CaptureRegion{0, 0, 550, 450};
        QTest::newRow("no drag leaves it")
            << DragZone::None << 40 << 40 << CaptureRegion{100, 100, 400, 300};
    }
    void drag_region_table() {
        QFETCH(DragZone, zone);
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(CaptureRegion, expected);
        QCOMPARE(drag_region(zone, {100, 100, 400, 300}, dx, dy), expected);
    }

    void window_kind() {
        RegionOverlay overlay({100, 100, 400, 300});
        const Qt::WindowFlags flags = overlay.windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        // Qt keeps the opacity in 8 bits.
        QVERIFY(qAbs(overlay.windowOpacity() - 0.34) <= 1.0 / 255);
        QVERIFY(overlay.isWindow());
        QCOMPARE(RegionOverlay::HANDLE, 18);
    }

    void construction_normalises_its_region() {
        {
            RegionOverlay overlay({-30, 20, 10, 500});
            QCOMPARE(overlay.region(), (CaptureRegion{0, 20, 64, 500}));
            QCOMPARE(overlay.drag_start(), overlay.region());
            QCOMPARE(overlay.drag_zone(), DragZone::None);
            QCOMPARE(overlay.drag_anchor(), QPoint(0, 0));
            QCOMPARE(overlay.recording_state(), RecordingState::Idle);
            QCOMPARE(placed(overlay), overlay.region());
        }

        // The program's view of the region starts from the overlay's, before any change. (The
        // overlay above is gone: the fixture finds the program's among the top-level windows.)
        AppFixture fx;
        QCOMPARE(region_label(fx), QStringLiteral("X 160   Y 120   W 960   H 540"));
        QCOMPARE(fx.parts.overlay.region(), (CaptureRegion{160, 120, 960, 540}));
        QVERIFY(!fx.parts.overlay.isVisible());
    }

    // Once per change, with the region as the overlay keeps it: normalised, never a repeat.
    void region_changed_once_per_change() {
        RegionOverlay overlay({100, 100, 400, 300});
        QSignalSpy changed(&overlay, &RegionOverlay::region_changed);
        QVERIFY(changed.isValid());

        overlay.set_region({-20, 40, 10, 200});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(region_at(changed, 0), (CaptureRegion{0, 40, 64, 200}));
        QCOMPARE(overlay.region(), (CaptureRegion{0, 40, 64, 200}));
        QCOMPARE(placed(overlay), (CaptureRegion{0, 40, 64, 200}));

        // The same region, given as is or before normalising, is no change.
        overlay.set_region({0, 40, 64, 200});
        overlay.set_region({-5, 40, 1, 200});
        QCOMPARE(changed.size(), 1);

        // Looks don't move the region.
        overlay.set_recording_state(RecordingState::Recording);
        overlay.set_recording_state(RecordingState::Idle);
        QCOMPARE(changed.size(), 1);

        // A drag says each step that changes the region, once.
        overlay.set_region({100, 100, 400, 300});
        QCOMPARE(changed.size(), 2);
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QWindow* window = overlay.windowHandle();
        press(window, {300, 250});
        move_to(window, {320, 260});
        move_to(window, {-300, -300});  // stops at (0, 0)
        move_to(window, {-310, -290});  // still (0, 0)
        release(window, {-310, -290});
        QCOMPARE(changed.size(), 4);
        QCOMPARE(region_at(changed, 1), (CaptureRegion{100, 100, 400, 300}));
        QCOMPARE(region_at(changed, 2), (CaptureRegion{120, 110, 400, 300}));
        QCOMPARE(region_at(changed, 3), (CaptureRegion{0, 0, 400, 300}));
    }

    void drags_data() {
        QTest::addColumn<CaptureRegion>("start");
        QTest::addColumn<QPoint>("from");  // in window coordinates
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<CaptureRegion>("expected");
        QTest::newRow("middle moves, size kept")
            << CaptureRegion{160, 120, 960, 540} << QPoint(480, 270) << QPoint(-70, 45)
            << CaptureRegion{90, 165, 960, 540};
        QTest::newRow("press on the banner moves too")
            << CaptureRegion{160, 120, 960, 540} << QPoint(300, 24) << QPoint(40, 40)
            << CaptureRegion{200, 160, 960, 540};
        QTest::newRow("se far up and left")
            << CaptureRegion{300, 200, 400, 300} << QPoint(395, 295) << QPoint(-900, -800)
            << CaptureRegion{300, 200, 64, 64};
        QTest::newRow("left edge past the minimum slides")
            << CaptureRegion{100, 100, 400, 300} << QPoint(5, 150) << QPoint(600, 0)
            << CaptureRegion{700, 100, 64, 300};
        QTest::newRow("to negative coordinates stops at 0")
            << CaptureRegion{100, 100, 400, 300} << QPoint(200, 150) << QPoint(-330, -260)
            << CaptureRegion{0, 0, 400, 300};
        QTest::newRow("top edge above the screen grows")
            << CaptureRegion{100, 100, 400, 300} << QPoint(200, 5) << QPoint(0, -250)
            << CaptureRegion{100, 0, 400, 550};
        QTest::newRow("ne corner") << CaptureRegion{100, 100, 400, 300} << QPoint(395, 5)
                                   << QPoint(50, 30) << CaptureRegion{100, 130, 450, 270};
    }
    void drags() {
        QFETCH(CaptureRegion, start);
        QFETCH(QPoint, from);
        QFETCH(QPoint, delta);
        QFETCH(CaptureRegion, expected);
        AppFixture fx;
        RegionOverlay& overlay = fx.parts.overlay;
        overlay.set_region(start);
        QVERIFY(show_overlay(fx));
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QWindow* window = overlay.windowHandle();
        const QPoint origin(start.x, start.y);

        drag(window, origin + from, origin + from + delta);

        QCOMPARE(overlay.drag_zone(), DragZone::None);
        QCOMPARE(overlay.region(), expected);
        QCOMPARE(placed(overlay), expected);
        QCOMPARE(region_label(fx), region_text_of(expected));
    }

    void every_drag_step_reaches_the_program() {
        AppFixture fx;
        RegionOverlay& overlay = fx.parts.overlay;
        QVERIFY(show_overlay(fx));
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QWindow* window = overlay.windowHandle();
        // Connected after the program's own connections, so it reads the label they wrote.
        QStringList texts;
        connect(&overlay, &RegionOverlay::region_changed, this, [&] { texts << region_label(fx); });
        const QPoint from(160 + 955, 120 + 535);  // se corner
        press(window, from);
        QCOMPARE(overlay.drag_zone(), DragZone::SouthEast);
        QCOMPARE(overlay.drag_anchor(), from);
        QCOMPARE(overlay.drag_start(), (CaptureRegion{160, 120, 960, 540}));
        move_to(window, from + QPoint(10, 20));
        move_to(window, from + QPoint(-40, 5));
        release(window, from + QPoint(-40, 5));
        QCOMPARE(texts,
                 (QStringList{"X 160   Y 120   W 970   H 560", "X 160   Y 120   W 920   H 545"}));
        // Motion after the release is hover only.
        move_to(window, from + QPoint(-100, -100));
        QCOMPARE(overlay.region(), (CaptureRegion{160, 120, 920, 545}));
        QCOMPARE(texts.size(), 2);
    }

    void hover_sets_the_pointer_shape_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("shape");
        // The overlay is 400x300.
        QTest::newRow("nw") << QPoint(3, 3) << int(Qt::SizeFDiagCursor);
        QTest::newRow("se") << QPoint(396, 296) << int(Qt::SizeFDiagCursor);
        QTest::newRow("ne") << QPoint(396, 3) << int(Qt::SizeBDiagCursor);
        QTest::newRow("sw") << QPoint(3, 296) << int(Qt::SizeBDiagCursor);
        QTest::newRow("w") << QPoint(3, 150) << int(Qt::SizeHorCursor);
        QTest::newRow("e") << QPoint(396, 150) << int(Qt::SizeHorCursor);
        QTest::newRow("n on the banner") << QPoint(200, 3) << int(Qt::SizeVerCursor);
        QTest::newRow("s") << QPoint(200, 296) << int(Qt::SizeVerCursor);
        QTest::newRow("inside on the banner") << QPoint(200, 24) << int(Qt::SizeAllCursor);
        QTest::newRow("middle") << QPoint(200, 150) << int(Qt::SizeAllCursor);
    }
    void hover_sets_the_pointer_shape() {
        QFETCH(QPoint, at);
        QFETCH(int, shape);
        RegionOverlay overlay({100, 100, 400, 300});
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QWindow* window = overlay.windowHandle();
        // Start from a spot of another shape, so the check can't pass by leftover state.
        const QPoint elsewhere = shape == int(Qt::SizeAllCursor) ? QPoint(3, 3) : QPoint(200, 150);
        QTest::mouseMove(window, elsewhere);
        QVERIFY(overlay.cursor().shape() != Qt::CursorShape(shape));
        QTest::mouseMove(window, at);
        QCOMPARE(int(overlay.cursor().shape()), shape);
        QCOMPARE(int(cursor_for_zone(overlay.zone_for_point(at.x(), at.y()))), shape);
    }

    void escape_hides_and_keeps_the_region() {
        AppFixture fx;
        RegionOverlay& overlay = fx.parts.overlay;
        QVERIFY(show_overlay(fx));
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QTRY_VERIFY(overlay.isActiveWindow());
        QCOMPARE(QApplication::focusWidget(), &overlay);
        drag(overlay.windowHandle(), {400, 300}, {450, 320});
        const CaptureRegion moved{210, 140, 960, 540};
        QCOMPARE(overlay.region(), moved);
        QSignalSpy changed(&overlay, &RegionOverlay::region_changed);

        QTest::keyClick(overlay.windowHandle(), Qt::Key_Escape);
        QVERIFY(!overlay.isVisible());
        QCOMPARE(overlay.region(), moved);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(region_label(fx), region_text_of(moved));

        // Other keys do nothing.
        QVERIFY(show_overlay(fx));
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QTest::keyClick(overlay.windowHandle(), Qt::Key_Space);
        QVERIFY(overlay.isVisible());
        // Shown again at the same place.
        QCOMPARE(placed(overlay), moved);
    }

    void double_click_hides_and_keeps_the_region() {
        AppFixture fx;
        RegionOverlay& overlay = fx.parts.overlay;
        QVERIFY(show_overlay(fx));
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QWindow* window = overlay.windowHandle();
        const CaptureRegion before = overlay.region();
        QSignalSpy changed(&overlay, &RegionOverlay::region_changed);
        QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(300, 200));
        QVERIFY(!overlay.isVisible());
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(300, 200));
        QCOMPARE(overlay.drag_zone(), DragZone::None);
        QCOMPARE(overlay.region(), before);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(region_label(fx), region_text_of(before));

        QVERIFY(show_overlay(fx));
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QCOMPARE(placed(overlay), before);
        // A right double-click is no hide.
        QTest::mouseDClick(window, Qt::RightButton, {}, QPoint(300, 200));
        QTest::mouseRelease(window, Qt::RightButton, {}, QPoint(300, 200));
        QVERIFY(overlay.isVisible());
        QCOMPARE(overlay.region(), before);
        QCOMPARE(changed.size(), 0);
    }

    void presets_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("720p") << "720p" << 1280 << 720;
        QTest::newRow("1080p") << "1080p" << 1920 << 1080;
    }
    void presets() {
        QFETCH(QString, button);
        QFETCH(int, width);
        QFETCH(int, height);
        AppFixture fx;
        RegionOverlay& overlay = fx.parts.overlay;
        overlay.set_region({500, 400, 300, 200});
        fx.parts.panel.collapse();
        QVERIFY(!overlay.isVisible());
        QVERIFY(!fx.parts.panel.expanded());
        QSignalSpy changed(&overlay, &RegionOverlay::region_changed);

        QVERIFY(click_button(fx, button));

        // Fitted to the screen: taken whole where it fits, else as large as the screen allows,
        // and the label says the size taken.
        const QRect available = fx.parts.panel.screen()->availableGeometry();
        const CaptureRegion taken = overlay.region();
        const CaptureRegion expected{taken.x, taken.y, std::min(width, available.width()) / 2 * 2,
                                     std::min(height, available.height()) / 2 * 2};
        QVERIFY(available.contains(QRect(taken.x, taken.y, taken.width, taken.height)));
        if (width + 80 <= available.width() && height + 80 <= available.height()) {
            QCOMPARE(QPoint(taken.x, taken.y), available.topLeft() + QPoint(80, 80));
        }
        QVERIFY(overlay.isVisible());
        QCOMPARE(overlay.region(), expected);
        QCOMPARE(placed(overlay), expected);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(region_at(changed, 0), expected);
        QCOMPARE(region_label(fx), region_text_of(expected));
        QVERIFY(fx.parts.panel.expanded());
    }

    void state_looks_data() {
        QTest::addColumn<RecordingState>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("ring");
        QTest::addColumn<QString>("foreground");
        const QString ready =
            QString::fromUtf8("READY • Drag to move • Drag edges to resize • Double-click to hide");
        const QString rec =
            QString::fromUtf8("RECORDING • Brimsnap is capturing this area right now");
        const QString pause =
            QString::fromUtf8("PAUSED • Recording is paused • Use mini bar to resume or stop");
        // The recording look is up from before ffmpeg's first frame to after its last.
        QTest::newRow("idle: ready") << RecordingState::Idle << ready << "#10e0b5"
                                     << "#99ffe8"
                                     << "#021811";
        QTest::newRow("starting: recording") << RecordingState::Starting << rec << "#ff4d6d"
                                             << "#ff9fb0"
                                             << "#fff0f4";
        QTest::newRow("recording") << RecordingState::Recording << rec << "#ff4d6d"
                                   << "#ff9fb0"
                                   << "#fff0f4";
        QTest::newRow("paused") << RecordingState::Paused << pause << "#ffb84d"
                                << "#ffe0a1"
                                << "#2b1800";
        QTest::newRow("finishing: recording") << RecordingState::Finishing << rec << "#ff4d6d"
                                              << "#ff9fb0"
                                              << "#fff0f4";
    }
    void state_looks() {
        QFETCH(RecordingState, state);
        QFETCH(QString, text);
        QFETCH(QString, background);
        QFETCH(QString, ring);
        QFETCH(QString, foreground);
        // The program's own style sheet must not recolour the overlay.
        qApp->setStyleSheet(QStringLiteral(
            "QLabel { color: white; background: black; padding: 0px; font-size: 20pt; }"
            " QFrame { border: 1px solid blue; background: navy; }"));
        RegionOverlay overlay({100, 100, 400, 300});
        // Start from another look, so a look that is never applied shows.
        overlay.set_recording_state(state == RecordingState::Idle ? RecordingState::Recording
                                                                  : RecordingState::Idle);
        overlay.set_recording_state(state);
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QCOMPARE(overlay.recording_state(), state);

        QLabel& banner = banner_of(overlay);
        if (state == RecordingState::Idle) {
            // The box shows what fits whole of its text and the rest on hover.
            QVERIFY2(text.startsWith(banner.text()) && !banner.text().isEmpty(),
                     qPrintable(banner.text()));
            QVERIFY(banner.fontMetrics().horizontalAdvance(banner.text()) <=
                    banner.contentsRect().width());
            QCOMPARE(overlay.toolTip(), banner.text() == text ? QString() : text);
        } else {
            QCOMPARE(banner.text(), text);
        }
        QCOMPARE(banner.palette().color(QPalette::WindowText), QColor(foreground));
        QCOMPARE(banner.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        const QImage image = overlay.grab().toImage();
        if (state != RecordingState::Idle) {
            // Around the area rather than over it: the ring's line outside, the background
            // between it and the area, the banner on the ring above.
            const QRect band = inner_of(overlay).geometry();
            QCOMPARE(band.translated(overlay.pos()), QRect(94, 94, 412, 312));
            QCOMPARE(banner.geometry().bottom() + 1, band.top());
            QVERIFY(banner.isVisibleTo(&overlay));
            for (const QPoint p : {band.topLeft(), QPoint(band.left() + 2, band.center().y()),
                                   QPoint(band.right(), band.center().y()), band.bottomRight()}) {
                QCOMPARE(pixel(image, p.x(), p.y()), QColor(ring));
            }
            for (const QPoint p : {QPoint(band.left() + 3, band.center().y()),
                                   QPoint(band.center().x(), band.bottom() - 5),
                                   banner.geometry().topLeft() + QPoint(2, 2)}) {
                QCOMPARE(pixel(image, p.x(), p.y()), QColor(background));
            }
            return;
        }
        QCOMPARE(banner.geometry().top(), 3);
        QCOMPARE(banner.width(), 400 - 6);
        QCOMPARE(inner_of(overlay).geometry(), overlay.rect());

        QCOMPARE(image.size(), QSize(400, 300));
        // The 3-px ring on every side, the background inside, the banner's background on it.
        for (const QPoint p : {QPoint(0, 150), QPoint(2, 150), QPoint(399, 150), QPoint(200, 0),
                               QPoint(200, 2), QPoint(200, 299), QPoint(397, 297)}) {
            QCOMPARE(pixel(image, p.x(), p.y()), QColor(ring));
        }
        for (const QPoint p :
             {QPoint(3, 150), QPoint(200, 200), QPoint(396, 296), QPoint(4, 4), QPoint(395, 5)}) {
            QCOMPARE(pixel(image, p.x(), p.y()), QColor(background));
        }
    }

    void banner_font_and_padding() {
        RegionOverlay overlay({100, 100, 400, 300});
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QLabel& banner = banner_of(overlay);
        const QFont font = banner.font();
        QCOMPARE(font.pointSize(), 10);
        if (QFontDatabase::hasFamily(QStringLiteral("Segoe UI Semibold"))) {
            QCOMPARE(font.family(), QStringLiteral("Segoe UI Semibold"));
        } else {
            QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
            QCOMPARE(font.weight(), QFont::DemiBold);
        }
        // 6 px above and below the line of text, 10 px before it.
        const QFontMetrics metrics(font);
        QCOMPARE(banner.contentsMargins(), QMargins(10, 6, 10, 6));
        QVERIFY(banner.contentsRect().height() >= metrics.height());
        QCOMPARE(banner.height(), banner.contentsRect().height() + 12);
        const QImage image = banner.grab().toImage();
        const QColor background("#10e0b5");
        int first_ink = -1;
        for (int x = 0; x < image.width() && first_ink < 0; ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (pixel(image, x, y) != background) {
                    first_ink = x;
                    break;
                }
            }
        }
        QVERIFY2(first_ink >= 10 && first_ink <= 12, qPrintable(QString::number(first_ink)));
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QCOMPARE(pixel(image, x, y), background);
            }
        }
    }

    void banner_text_within_table_data() {
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("shown");
        // Ten pixels a character.
        QTest::newRow("all fits") << 400 << QString::fromUtf8("READY • Drag to move • Hide");
        QTest::newRow("exactly all") << 270 << QString::fromUtf8("READY • Drag to move • Hide");
        QTest::newRow("one pixel short: last part goes")
            << 269 << QString::fromUtf8("READY • Drag to move");
        QTest::newRow("first part only") << 60 << QStringLiteral("READY");
        QTest::newRow("not even the first: nothing, never READ") << 49 << QString();
        QTest::newRow("no room") << 0 << QString();
    }
    void banner_text_within_table() {
        QFETCH(int, room);
        QFETCH(QString, shown);
        const auto width_of = [](const QString& text) { return int(text.size()) * 10; };
        QCOMPARE(brimsnap::banner_text_within(QString::fromUtf8("READY • Drag to move • Hide"),
                                              room, width_of),
                 shown);
    }

    void nudged_region_table_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QRect>("after");  // from 100,100 300x200; empty: the key is not taken
        const int none = Qt::NoModifier;
        const int shift = Qt::ShiftModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("left") << int(Qt::Key_Left) << none << QRect(99, 100, 300, 200);
        QTest::newRow("right") << int(Qt::Key_Right) << none << QRect(101, 100, 300, 200);
        QTest::newRow("up") << int(Qt::Key_Up) << none << QRect(100, 99, 300, 200);
        QTest::newRow("down") << int(Qt::Key_Down) << none << QRect(100, 101, 300, 200);
        QTest::newRow("shift+left") << int(Qt::Key_Left) << shift << QRect(90, 100, 300, 200);
        QTest::newRow("shift+down") << int(Qt::Key_Down) << shift << QRect(100, 110, 300, 200);
        QTest::newRow("ctrl+right: wider")
            << int(Qt::Key_Right) << ctrl << QRect(100, 100, 301, 200);
        QTest::newRow("ctrl+left: narrower")
            << int(Qt::Key_Left) << ctrl << QRect(100, 100, 299, 200);
        QTest::newRow("ctrl+down: taller")
            << int(Qt::Key_Down) << ctrl << QRect(100, 100, 300, 201);
        QTest::newRow("ctrl+shift+up: 10 shorter")
            << int(Qt::Key_Up) << (ctrl | shift) << QRect(100, 100, 300, 190);
        QTest::newRow("a letter") << int(Qt::Key_A) << none << QRect();
        QTest::newRow("tab") << int(Qt::Key_Tab) << none << QRect();
    }
    void nudged_region_table() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QRect, after);
        const auto moved = brimsnap::nudged_region(brimsnap::CaptureRegion{100, 100, 300, 200}, key,
                                                   Qt::KeyboardModifiers(modifiers));
        QCOMPARE(moved.has_value(), !after.isNull());
        if (moved) {
            QCOMPARE(QRect(moved->x, moved->y, moved->width, moved->height), after);
        }
        // Sizing stops at the box's least size.
        const auto least = brimsnap::nudged_region(
            brimsnap::CaptureRegion{0, 0, brimsnap::CaptureRegion::MIN_SIZE, 64}, Qt::Key_Left,
            Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(least->width, brimsnap::CaptureRegion::MIN_SIZE);
    }

    void fit_typed_region_table_data() {
        QTest::addColumn<QRect>("typed");
        QTest::addColumn<QRect>("taken");
        // Two screens side by side, the second shorter.
        QTest::newRow("on the first screen")
            << QRect(100, 100, 300, 200) << QRect(100, 100, 300, 200);
        QTest::newRow("far right: at the desktop's right edge")
            << QRect(30000, 100, 300, 200) << QRect(3200 - 300, 100, 300, 200);
        QTest::newRow("far up and left: at the top left")
            << QRect(-30000, -30000, 300, 200) << QRect(0, 0, 300, 200);
        QTest::newRow("below the shorter screen: moved up onto it")
            << QRect(2500, 1000, 300, 200) << QRect(2500, 1024 - 200, 300, 200);
        QTest::newRow("larger than every screen: the first screen whole")
            << QRect(0, 0, 5000, 5000) << QRect(0, 0, 1920, 1080);
    }
    void fit_typed_region_table() {
        QFETCH(QRect, typed);
        QFETCH(QRect, taken);
        const auto fitted =
            brimsnap::fit_typed_region({typed.x(), typed.y(), typed.width(), typed.height()},
                                       {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)});
        QVERIFY(fitted.has_value());
        QCOMPARE(QRect(fitted->x, fitted->y, fitted->width, fitted->height), taken);
    }

    // A small box never shows a cut word: the banner holds whole parts of its text or nothing.
    void small_box_banner_reads_whole_words_data() {
        QTest::addColumn<int>("width");
        for (const int width : {64, 90, 140, 260, 1200}) {
            QTest::newRow(qPrintable(QString::number(width))) << width;
        }
    }
    void small_box_banner_reads_whole_words() {
        QFETCH(int, width);
        RegionOverlay overlay({100, 100, width, 200});
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        const QString full =
            QString::fromUtf8("READY • Drag to move • Drag edges to resize • Double-click to hide");
        QLabel& banner = banner_of(overlay);
        const QString shown = banner.text();
        QVERIFY2(
            shown.isEmpty() || shown == full || full.startsWith(shown + QString::fromUtf8(" • ")),
            qPrintable(shown));
        QCOMPARE(banner.isVisibleTo(&overlay), !shown.isEmpty());
        QVERIFY(banner.fontMetrics().horizontalAdvance(shown) <= banner.contentsRect().width());
        QCOMPARE(overlay.toolTip(), shown == full ? QString() : full);
        if (width >= 1200) {
            QCOMPARE(shown, full);
        }
        // After a resize the banner fits again.
        overlay.set_region({100, 100, 1200, 200});
        QCOMPARE(banner.text(), full);
    }

    void recording_frame_table_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("banner_hint");
        QTest::addColumn<QRect>("ring");
        QTest::addColumn<QRect>("banner");
        QTest::addColumn<QRect>("window");
        const QRect full(0, 0, 1920, 1080);
        const QSize hint(350, 30);
        QTest::newRow("room above")
            << full << QRect(300, 200, 400, 300) << hint << QRect(294, 194, 412, 312)
            << QRect(294, 164, 412, 30) << QRect(294, 164, 412, 342);
        QTest::newRow("near the top edge: below")
            << full << QRect(300, 10, 400, 300) << hint << QRect(294, 4, 412, 312)
            << QRect(294, 316, 412, 30) << QRect(294, 4, 412, 342);
        QTest::newRow("at the top edge: below")
            << full << QRect(0, 0, 640, 480) << hint << QRect(-6, -6, 652, 492)
            << QRect(0, 486, 646, 30) << QRect(-6, -6, 652, 522);
        QTest::newRow("just room above")
            << full << QRect(300, 36, 400, 300) << hint << QRect(294, 30, 412, 312)
            << QRect(294, 0, 412, 30) << QRect(294, 0, 412, 342);
        QTest::newRow("whole screen: ring off screen, no banner")
            << full << full << hint << QRect(-6, -6, 1932, 1092) << QRect()
            << QRect(-6, -6, 1932, 1092);
        QTest::newRow("taller than the room on both sides: no banner")
            << full << QRect(300, 10, 400, 1060) << hint << QRect(294, 4, 412, 1072) << QRect()
            << QRect(294, 4, 412, 1072);
        QTest::newRow("past the bottom edge: above")
            << full << QRect(300, 900, 400, 400) << hint << QRect(294, 894, 412, 412)
            << QRect(294, 864, 412, 30) << QRect(294, 864, 412, 442);
        QTest::newRow("small area: banner wider than the ring")
            << full << QRect(100, 300, 64, 64) << hint << QRect(94, 294, 76, 76)
            << QRect(94, 264, 350, 30) << QRect(94, 264, 350, 106);
        QTest::newRow("ring past the right edge: banner to the edge")
            << full << QRect(1500, 300, 600, 200) << hint << QRect(1494, 294, 612, 212)
            << QRect(1494, 264, 426, 30) << QRect(1494, 264, 612, 242);
        QTest::newRow("wide banner at the right edge slides left")
            << full << QRect(1800, 300, 100, 100) << hint << QRect(1794, 294, 112, 112)
            << QRect(1570, 264, 350, 30) << QRect(1570, 264, 350, 142);
        QTest::newRow("second screen's top edge")
            << QRect(1920, 0, 1280, 1024) << QRect(1930, 20, 300, 200) << hint
            << QRect(1924, 14, 312, 212) << QRect(1924, 226, 350, 30) << QRect(1924, 14, 350, 242);
    }
    void recording_frame_table() {
        QFETCH(QRect, screen);
        QFETCH(QRect, area);
        QFETCH(QSize, banner_hint);
        QFETCH(QRect, ring);
        QFETCH(QRect, banner);
        QFETCH(QRect, window);
        const RecordingFrame frame = recording_frame(screen, area, banner_hint);
        QCOMPARE(frame.ring, ring);
        QCOMPARE(frame.banner, banner);
        QCOMPARE(frame.window, window);
        // The mask is ring and banner without the area, not a pixel less or more.
        const QRect local_area = area.translated(-window.topLeft());
        QVERIFY(!frame.mask.intersects(local_area));
        QCOMPARE(frame.mask | QRegion(local_area),
                 (QRegion(ring) | QRegion(banner)).translated(-window.topLeft()));
        if (!banner.isNull()) {
            QVERIFY(screen.contains(banner));
            QVERIFY(!banner.intersects(area));
        }
    }

    // Without a compositor the idle box is its outline: the inside shows what is framed.
    void idle_frame_table_data() {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QRect>("banner");
        QTest::addColumn<QRect>("number");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("kept");
        const QSize box(960, 540);
        const QRect banner(3, 3, 954, 30);
        QTest::newRow("middle is clear") << box << banner << QRect() << QPoint(480, 270) << false;
        QTest::newRow("inside the border is clear")
            << box << banner << QRect() << QPoint(3, 200) << false;
        QTest::newRow("border left") << box << banner << QRect() << QPoint(0, 200) << true;
        QTest::newRow("border bottom") << box << banner << QRect() << QPoint(300, 539) << true;
        QTest::newRow("corner handle") << box << banner << QRect() << QPoint(955, 535) << true;
        QTest::newRow("side handle") << box << banner << QRect() << QPoint(955, 270) << true;
        QTest::newRow("beside a side handle")
            << box << banner << QRect() << QPoint(955, 250) << false;
        QTest::newRow("banner, the grip") << box << banner << QRect() << QPoint(400, 24) << true;
        QTest::newRow("below the banner") << box << banner << QRect() << QPoint(400, 40) << false;
        QTest::newRow("no banner: its place is clear")
            << box << QRect() << QRect() << QPoint(400, 24) << false;
        QTest::newRow("countdown number")
            << box << banner << QRect(430, 200, 100, 140) << QPoint(480, 270) << true;
        QTest::newRow("banner past the box is cut")
            << QSize(200, 100) << QRect(3, 3, 400, 30) << QRect() << QPoint(300, 10) << false;
        QTest::newRow("least box: handles stay inside")
            << QSize(64, 64) << QRect() << QRect() << QPoint(63, 63) << true;
        QTest::newRow("least box: middle clear")
            << QSize(64, 64) << QRect() << QRect() << QPoint(32, 20) << false;
    }
    void idle_frame_table() {
        QFETCH(QSize, box);
        QFETCH(QRect, banner);
        QFETCH(QRect, number);
        QFETCH(QPoint, point);
        QFETCH(bool, kept);
        const IdleFrame frame = idle_frame(box, banner, number);
        QCOMPARE(frame.mask.contains(point), kept);
        QVERIFY(QRegion(QRect(QPoint(0, 0), box)).united(frame.mask) ==
                QRegion(QRect(QPoint(0, 0), box)));
        // Each handle is in the box, drawn where a press resizes rather than moves.
        for (const QRect& handle : frame.handles) {
            QVERIFY(QRect(QPoint(0, 0), box).contains(handle));
            QVERIFY(frame.mask.contains(handle.center()));
            QVERIFY(zone_for_point(handle.center().x(), handle.center().y(), box.width(),
                                   box.height()) != DragZone::Move);
        }
    }

    void recording_look_leaves_the_area_uncovered() {
        RegionOverlay overlay({100, 150, 560, 300});
        QSignalSpy changed(&overlay, &RegionOverlay::region_changed);
        const QLabel& banner = banner_of(overlay);
        // Room for the ring and the banner above, on both places below.
        QVERIFY(QGuiApplication::primaryScreen()->geometry().contains(QRect(0, 0, 800, 600)));
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QVERIFY(overlay.mask().isEmpty());
        const QRect area(100, 150, 560, 300);
        QCOMPARE(overlay.geometry(), area);

        overlay.set_recording_state(RecordingState::Recording);
        // A banner narrower than the ring: the window is exactly ring and banner, and the mask
        // all of it but the area.
        const QRect window = overlay.geometry();
        QCOMPARE(window.left(), area.left() - 6);
        QCOMPARE(window.width(), area.width() + 12);
        QCOMPARE(window.bottom(), area.bottom() + 6);
        QCOMPARE(window.top(), area.top() - 6 - banner.height());
        QCOMPARE(overlay.mask(),
                 QRegion(overlay.rect()) - QRegion(area.translated(-window.topLeft())));
        QCOMPARE(overlay.region(), (CaptureRegion{100, 150, 560, 300}));
        QCOMPARE(changed.size(), 0);

        // Moving the region while recording keeps the hole on it and reports the area.
        overlay.set_region({60, 250, 560, 300});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(region_at(changed, 0), (CaptureRegion{60, 250, 560, 300}));
        const QRect moved(60, 250, 560, 300);
        QCOMPARE(overlay.mask(),
                 QRegion(overlay.rect()) - QRegion(moved.translated(-overlay.pos())));
        QCOMPARE(overlay.geometry().adjusted(6, 6 + banner.height(), -6, -6), moved);

        // The ring is no grab handle while the recorded area can't change.
        QWindow* handle = overlay.windowHandle();
        const QPoint on_ring(3, overlay.height() - 3);
        QTest::mouseMove(handle, on_ring);
        QCOMPARE(overlay.cursor().shape(), Qt::ArrowCursor);
        QTest::mousePress(handle, Qt::LeftButton, {}, on_ring);
        QCOMPARE(overlay.drag_zone(), DragZone::None);
        QTest::mouseMove(handle, on_ring + QPoint(50, 50));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, on_ring + QPoint(50, 50));
        QCOMPARE(overlay.region(), (CaptureRegion{60, 250, 560, 300}));
        QCOMPARE(changed.size(), 1);

        overlay.set_recording_state(RecordingState::Paused);
        QCOMPARE(overlay.mask(),
                 QRegion(overlay.rect()) - QRegion(moved.translated(-overlay.pos())));

        // Back to the box for placing it: the area itself, no mask, dragging again.
        overlay.set_recording_state(RecordingState::Idle);
        QCOMPARE(overlay.geometry(), moved);
        QVERIFY(overlay.mask().isEmpty());
        QCOMPARE(inner_of(overlay).geometry(), overlay.rect());
        QCOMPARE(banner.geometry().topLeft(), QPoint(3, 3));
        QCOMPARE(overlay.zone_for_point(300, 150), DragZone::Move);
    }

    void show_raises_and_takes_focus() {
        QWidget other;
        other.setGeometry(50, 50, 200, 200);
        RegionOverlay overlay({100, 100, 400, 300});
        overlay.show();
        other.show();
        // The user works in another window while the overlay stays up; showing it again must
        // still bring the keyboard back, or Escape goes elsewhere.
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        QVERIFY(overlay.isVisible());
        overlay.show();
        QTRY_VERIFY(overlay.isActiveWindow());
        QCOMPARE(QApplication::focusWidget(), &overlay);
    }
};

QTEST_MAIN(TestRegionOverlay)
#include "test_region_overlay.moc"
