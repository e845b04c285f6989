#include <QBitmap>
#include <QImage>
#include <QtTest>

#include "support/key_press.h"
#include "ui/input_overlay.h"

using brimsnap::CaptureRegion;
using brimsnap::InputOverlay;
using brimsnap::KeyPress;
using brimsnap::PointerButton;
using brimsnap::testing::key_press;

namespace {

const CaptureRegion AREA{100, 100, 400, 300};

QColor drawn_at(InputOverlay& overlay, QPoint p) {
    return overlay.grab().toImage().pixelColor(p);
}

}  // namespace

// The window of rings and captions on its own: where it draws, what it ignores, and that it
// goes when there is nothing to show.
class TestInputOverlay : public QObject {
    Q_OBJECT

    std::unique_ptr<InputOverlay> overlay_;

  private slots:
    void init() {
        overlay_ = std::make_unique<InputOverlay>();
        overlay_->set_capture_region(AREA);
        overlay_->set_shown(true, true, false);
        overlay_->set_active(true);
    }
    void cleanup() { overlay_.reset(); }

    void stays_out_of_the_way() {
        const Qt::WindowFlags flags = overlay_->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowTransparentForInput));
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(overlay_->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(overlay_->geometry(), QRect(100, 100, 400, 300));
        QVERIFY(!overlay_->isVisible());
    }

    void rings_at_presses_inside_only_data() {
        QTest::addColumn<PointerButton>("button");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("left") << PointerButton::Left << InputOverlay::left_colour();
        QTest::newRow("right") << PointerButton::Right << InputOverlay::other_colour();
        QTest::newRow("middle") << PointerButton::Middle << InputOverlay::other_colour();
    }
    void rings_at_presses_inside_only() {
        QFETCH(PointerButton, button);
        QFETCH(QColor, colour);
        overlay_->press(button, QPoint(50, 50));
        overlay_->press(button, QPoint(600, 250));
        QVERIFY(!overlay_->isVisible());
        overlay_->press(button, QPoint(300, 250));
        QVERIFY(overlay_->isVisible());
        // The ring, in the window: about 36 px across around the press, its middle left open.
        const QPoint centre(200, 150);
        const QRegion shape = overlay_->mask();
        QVERIFY(shape.contains(centre + QPoint(16, 0)));
        QVERIFY(shape.contains(centre - QPoint(0, 16)));
        QVERIFY(!shape.contains(centre));
        QVERIFY(!shape.contains(centre + QPoint(22, 0)));
        QCOMPARE(drawn_at(*overlay_, centre + QPoint(16, 0)), colour);
        // Held, it stays; released, it fades away.
        QTest::qWait(InputOverlay::FADE_MS + 100);
        QVERIFY(overlay_->isVisible());
        overlay_->release(button);
        QVERIFY(overlay_->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!overlay_->isVisible(), 5000);
    }

    void nothing_while_inactive_or_not_asked() {
        overlay_->set_active(false);
        overlay_->press(PointerButton::Left, QPoint(300, 250));
        overlay_->key(key_press(Qt::Key_Z, Qt::ControlModifier, "z"));
        QVERIFY(!overlay_->isVisible());
        QCOMPARE(overlay_->caption_text(), QString());
        overlay_->set_active(true);
        overlay_->set_shown(false, false, false);
        overlay_->press(PointerButton::Left, QPoint(300, 250));
        overlay_->key(key_press(Qt::Key_Z, Qt::ControlModifier, "z"));
        QVERIFY(!overlay_->isVisible());
        // Going inactive takes away what was shown.
        overlay_->set_shown(true, true, false);
        overlay_->press(PointerButton::Left, QPoint(300, 250));
        overlay_->key(key_press(Qt::Key_Z, Qt::ControlModifier, "z"));
        QVERIFY(overlay_->isVisible());
        overlay_->set_active(false);
        QVERIFY(!overlay_->isVisible());
        QCOMPARE(overlay_->caption_text(), QString());
    }

    void caption_near_the_bottom_centre() {
        overlay_->key(key_press(Qt::Key_A, Qt::NoModifier, "a"));
        QVERIFY(!overlay_->isVisible());
        overlay_->key(key_press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "S"));
        QVERIFY(overlay_->isVisible());
        QCOMPARE(overlay_->caption_text(), QStringLiteral("Ctrl+Shift+S"));
        const QRect box = overlay_->caption_rect();
        QVERIFY(!box.isEmpty());
        QVERIFY(std::abs(box.center().x() - (AREA.width / 2)) <= 1);
        QCOMPARE(box.bottom() + 1, AREA.height - InputOverlay::CAPTION_MARGIN);
        // Rounded: the box's corner pixel is left out of the window's shape.
        QVERIFY(overlay_->mask().contains(box.center()));
        QVERIFY(!overlay_->mask().contains(box.topLeft()));
        QCOMPARE(drawn_at(*overlay_, box.topLeft() + QPoint(12, 3)),
                 InputOverlay::caption_colour());
        overlay_->key(key_press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "S"));
        QCOMPARE(overlay_->caption_text(), QStringLiteral("Ctrl+Shift+S \u00d72"));
        QTRY_VERIFY_WITH_TIMEOUT(!overlay_->isVisible(), 5000);
        QCOMPARE(overlay_->caption_text(), QString());
    }
};

QTEST_MAIN(TestInputOverlay)
#include "test_input_overlay.moc"
