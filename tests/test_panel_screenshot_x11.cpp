#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <optional>

#include "support/app_fixture.h"
#include "support/fake_ffmpeg.h"
#include "ui/capture_view.h"
#include "ui/control_panel.h"
#include "ui/gif_view.h"
#include "ui/palette.h"
#include "ui/panel_animation.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;
using brimsnap::testing::use_ffmpeg;

namespace {

QPushButton* button_named(QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

QFrame* card_titled(QWidget* root, const QString& title) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == title && label->isVisible()) {
            return qobject_cast<QFrame*>(label->parentWidget());
        }
    }
    return nullptr;
}

QColor pixel(const QImage& image, QWidget* root, QWidget* widget, QPoint at) {
    return image.pixelColor(widget->mapTo(root, at));
}

void settle_expanded(ControlPanel& panel) {
    QTRY_VERIFY_WITH_TIMEOUT(panel.expanded(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!panel.sliding(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(panel.x(), panel.expanded_x(), 5000);
}

// A view taller than the screen scrolls: the page is moved so the control shows.
void scroll_into_view(QWidget* control) {
    for (QWidget* up = control; up != nullptr; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(control);
            QCoreApplication::processEvents();
            return;
        }
    }
}

// Notes whether the views existed when the panel's window was first exposed and when the edge
// tab's name was first painted.
class StartOrder : public QObject {
  public:
    std::optional<bool> views_at_expose;
    std::optional<bool> views_at_tab_paint;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !views_at_expose &&
            watched->objectName() == QStringLiteral("control_panelWindow")) {
            views_at_expose = views_built();
        } else if (event->type() == QEvent::Paint && !views_at_tab_paint) {
            auto* label = qobject_cast<QLabel*>(watched);
            if (label != nullptr && label->accessibleName() == QStringLiteral("BRIM SNAP")) {
                views_at_tab_paint = views_built();
            }
        }
        return false;
    }

  private:
    static bool views_built() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("control_panel")) {
                return widget->findChild<CaptureView*>() != nullptr;
            }
        }
        return false;
    }
};

}  // namespace

// Renders the real panel on the X server and checks the palette where the theme must show: a
// sheet that stops applying (a bad selector, a lost property) turns these pixels grey.
class TestPanelScreenshot : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // An ffmpeg that lists nothing keeps the test independent of the machine's audio.
        QVERIFY(dir_.isValid());
        const QString fake = dir_.filePath(QStringLiteral("ffmpeg"));
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 0\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        use_ffmpeg(fake);
        if (qEnvironmentVariableIsSet("BRIMSNAP_KEEP_SCREENSHOTS")) {
            dir_.setAutoRemove(false);
        }
    }

    void views_render_in_the_palette() {
        AppFixture fixture;
        ControlPanel& panel = fixture.parts.panel;
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        settle_expanded(panel);
        auto* edge_tab = panel.findChild<QFrame*>(QStringLiteral("brimEdgeTab"));
        auto* content = panel.findChild<QFrame*>(QStringLiteral("content"));
        QPushButton* capture_tab = button_named(&panel, QStringLiteral("Capture"));
        QPushButton* gif_tab = button_named(&panel, QStringLiteral("GIF Studio"));
        QVERIFY(edge_tab && content && capture_tab && gif_tab);

        for (const PanelView view : {PanelView::Capture, PanelView::Gif}) {
            const bool capture = view == PanelView::Capture;
            panel.show_view(view);
            QCoreApplication::processEvents();
            const QImage image = panel.grab().toImage();
            QVERIFY(!image.isNull());
            QVERIFY(image.save(
                dir_.filePath(QStringLiteral("panel-%1.png").arg(capture ? "capture" : "gif"))));

            // The shell's ring and the edge tab.
            QCOMPARE(image.pixelColor(0, panel.height() / 2), QColor(QStringLiteral("#34598c")));
            QCOMPARE(pixel(image, &panel, edge_tab, QPoint(4, edge_tab->height() - 4)),
                     QColor(QString::fromLatin1(EDGE_BG)));
            // The content frame's padding, the active tab and a card.
            QCOMPARE(pixel(image, &panel, content, QPoint(6, 6)),
                     QColor(QString::fromLatin1(PANEL_BG)));
            QPushButton* active = capture ? capture_tab : gif_tab;
            QPushButton* idle = capture ? gif_tab : capture_tab;
            QCOMPARE(pixel(image, &panel, active, QPoint(3, 3)),
                     QColor(QString::fromLatin1(ACCENT_ALT)));
            QCOMPARE(pixel(image, &panel, idle, QPoint(3, 3)), QColor(QStringLiteral("#14233c")));
            QFrame* card = card_titled(&panel, capture ? QStringLiteral("Live Capture Deck")
                                                       : QStringLiteral("GIF Forge"));
            QVERIFY(card != nullptr);
            QCOMPARE(pixel(image, &panel, card, QPoint(0, card->height() / 2)),
                     QColor(QString::fromLatin1(BORDER)));
            QCOMPARE(pixel(image, &panel, card, QPoint(5, 5)),
                     QColor(QString::fromLatin1(CARD_BG)));
            // A primary button of the view, in its padding where no text is drawn.
            QPushButton* primary = button_named(
                &panel, capture ? QStringLiteral("Show Overlay") : QStringLiteral("Create GIF"));
            QVERIFY(primary != nullptr);
            // Show Overlay may be below the fold of the scrolled cards; Create GIF never is.
            scroll_into_view(primary);
            const QImage scrolled = panel.grab().toImage();
            QCOMPARE(pixel(scrolled, &panel, primary, QPoint(3, 3)),
                     QColor(QString::fromLatin1(ACCENT)));
            QPushButton* close = button_named(&panel, QStringLiteral("Close"));
            QVERIFY(close != nullptr);
            QCOMPARE(pixel(image, &panel, close, QPoint(3, 3)),
                     QColor(QString::fromLatin1(RECORD_RED)));
        }
    }

    void export_row_shows_cancel_and_progress_while_exporting() {
        AppFixture fixture;
        ControlPanel& panel = fixture.parts.panel;
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        settle_expanded(panel);
        panel.show_view(PanelView::Gif);
        GifView* view = panel.gif_view();
        view->set_exporting(true);
        view->set_progress(0.5);
        QCoreApplication::processEvents();
        scroll_into_view(button_named(&panel, QStringLiteral("Cancel")));
        const QImage image = panel.grab().toImage();
        QVERIFY(image.save(dir_.filePath(QStringLiteral("panel-gif-exporting.png"))));
        QPushButton* cancel = button_named(&panel, QStringLiteral("Cancel"));
        auto* bar = view->findChild<QProgressBar*>(QStringLiteral("export_progress"));
        QVERIFY(cancel && bar && bar->isVisible());
        QCOMPARE(pixel(image, &panel, cancel, QPoint(3, 3)),
                 QColor(QString::fromLatin1(RECORD_RED)));
        // The bar sits to the right of the button, on the same row, inside the view.
        QCOMPARE(bar->mapTo(view, QPoint(0, 0)).x(),
                 cancel->mapTo(view, QPoint(cancel->width(), 0)).x() + 10);
        QVERIFY(bar->mapTo(view, QPoint(bar->width(), 0)).x() <= view->width());
        // Half done: the dark chunk at the left, the entry field colour at the right, so the
        // light percentage text reads on both.
        QCOMPARE(bar->value(), 50);
        QCOMPARE(pixel(image, &panel, bar, QPoint(4, bar->height() / 2)),
                 QColor(QStringLiteral("#284372")));
        QCOMPARE(pixel(image, &panel, bar, QPoint(bar->width() - 4, bar->height() / 2)),
                 QColor(QStringLiteral("#081426")));
        view->set_exporting(false);
        QVERIFY(!bar->isVisible());
        QVERIFY(button_named(&panel, QStringLiteral("Create GIF")) != nullptr);
    }

    // Start-up puts the window on screen and paints its tab before it builds the views and the
    // rest, so the program shows as soon as a bare window would.
    void edge_tab_paints_before_the_views_are_built() {
        StartOrder order;
        qApp->installEventFilter(&order);
        AppFixture fixture;
        qApp->removeEventFilter(&order);
        QVERIFY(order.views_at_expose.has_value());
        QVERIFY(order.views_at_tab_paint.has_value());
        QVERIFY(!*order.views_at_expose);
        QVERIFY(!*order.views_at_tab_paint);
        QVERIFY(fixture.parts.panel.capture_view() != nullptr);
        QVERIFY(fixture.parts.panel.gif_view() != nullptr);
    }

    void collapsed_panel_on_screen_shows_the_edge_tab() {
        AppFixture fixture;
        ControlPanel& panel = fixture.parts.panel;
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        settle_expanded(panel);
        panel.collapse();
        QTRY_VERIFY_WITH_TIMEOUT(!panel.sliding(), 5000);
        const QRect screen = panel.screen()->geometry();
        const int visible_tab_width = panel_geometry_for(screen).visible_tab_width;
        QTRY_COMPARE_WITH_TIMEOUT(screen.right() + 1 - panel.frameGeometry().x(), visible_tab_width,
                                  5000);
        // What the X server shows at the screen's right edge is the tab, not the desktop.
        QTRY_COMPARE_WITH_TIMEOUT(
            panel.screen()
                ->grabWindow(0, screen.right() - 20, panel.y() + panel.height() - 20, 1, 1)
                .toImage()
                .pixelColor(0, 0),
            QColor(QString::fromLatin1(EDGE_BG)), 5000);
        const QImage image = panel.grab().toImage();
        QVERIFY(image.save(dir_.filePath(QStringLiteral("panel-collapsed.png"))));
    }

    void buttons_light_up_under_the_pointer() {
        AppFixture fixture;
        ControlPanel& panel = fixture.parts.panel;
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        settle_expanded(panel);
        const auto colour = [](QPushButton* button) {
            return button->grab().toImage().pixelColor(2, 2);
        };
        struct Case {
            const char* text;
            const char* normal;
            const char* active;
        };
        for (const Case& item :
             {Case{"Show Overlay", ACCENT, "#76f7df"}, Case{"Close", RECORD_RED, "#ff708b"},
              Case{"GIF Studio", "#14233c", "#1e3356"}}) {
            QPushButton* target = button_named(&panel, QString::fromLatin1(item.text));
            QVERIFY(target != nullptr);
            QCursor::setPos(target->mapToGlobal(QPoint(8, target->height() / 2)));
            QTRY_VERIFY_WITH_TIMEOUT(target->underMouse(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(colour(target), QColor(QString::fromLatin1(item.active)),
                                      5000);
            QCursor::setPos(panel.mapToGlobal(QPoint(panel.width() / 2, 4)));
            QTRY_VERIFY_WITH_TIMEOUT(!target->underMouse(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(colour(target), QColor(QString::fromLatin1(item.normal)),
                                      5000);
        }
    }

    void cleanupTestCase() {
        if (!dir_.autoRemove()) {
            qInfo("screenshots kept in %s", qPrintable(dir_.path()));
        }
    }

  private:
    QTemporaryDir dir_;
};

int main(int argc, char** argv) {
    // Without a session bus the xcb platform's failed bus connection leaves libdbus's error
    // allocation alive at exit, which LeakSanitizer reports; this test needs no bus.
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    QApplication app(argc, argv);
    TestPanelScreenshot test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_panel_screenshot_x11.moc"
