#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "shell/constants.h"
#include "support/app_fixture.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;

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

void settle_expanded(BrimsnapApp& app) {
    QTRY_VERIFY_WITH_TIMEOUT(app.panel_expanded, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!app.slide_after_id->isActive(), 5000);
    QCOMPARE(app.root->x(), app.panel_x_expanded);
}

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
        qputenv("BRIMSNAP_FFMPEG", fake.toLocal8Bit());
        if (qEnvironmentVariableIsSet("BRIMSNAP_KEEP_SCREENSHOTS")) {
            dir_.setAutoRemove(false);
        }
    }

    void views_render_in_the_palette() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QWidget* root = fixture.root.get();
        QVERIFY(QTest::qWaitForWindowExposed(root));
        settle_expanded(app);

        for (const QString& view : {QStringLiteral("capture"), QStringLiteral("gif")}) {
            app.show_view(view);
            QCoreApplication::processEvents();
            const QImage image = root->grab().toImage();
            QVERIFY(!image.isNull());
            QVERIFY(image.save(dir_.filePath(QStringLiteral("panel-%1.png").arg(view))));

            // The shell's ring and the edge tab.
            QCOMPARE(image.pixelColor(0, root->height() / 2), QColor(QStringLiteral("#34598c")));
            QCOMPARE(pixel(image, root, app.edge_tab, QPoint(4, app.edge_tab->height() - 4)),
                     QColor(QString::fromLatin1(EDGE_BG)));
            // The content frame's padding, the active tab and a card.
            QCOMPARE(pixel(image, root, app.content, QPoint(6, 6)),
                     QColor(QString::fromLatin1(PANEL_BG)));
            QPushButton* active =
                view == QLatin1String("capture") ? app.capture_tab_button : app.gif_tab_button;
            QPushButton* idle =
                view == QLatin1String("capture") ? app.gif_tab_button : app.capture_tab_button;
            QCOMPARE(pixel(image, root, active, QPoint(3, 3)),
                     QColor(QString::fromLatin1(ACCENT_ALT)));
            QCOMPARE(pixel(image, root, idle, QPoint(3, 3)), QColor(QStringLiteral("#14233c")));
            QFrame* card = card_titled(root, view == QLatin1String("capture")
                                                 ? QStringLiteral("Live Capture Deck")
                                                 : QStringLiteral("GIF Forge"));
            QVERIFY(card != nullptr);
            QCOMPARE(pixel(image, root, card, QPoint(0, card->height() / 2)),
                     QColor(QString::fromLatin1(BORDER)));
            QCOMPARE(pixel(image, root, card, QPoint(5, 5)), QColor(QString::fromLatin1(CARD_BG)));
            // A primary button of the view, in its padding where no text is drawn.
            QPushButton* primary =
                button_named(root, view == QLatin1String("capture") ? QStringLiteral("Show Overlay")
                                                                    : QStringLiteral("Create GIF"));
            QVERIFY(primary != nullptr);
            QCOMPARE(pixel(image, root, primary, QPoint(3, 3)),
                     QColor(QString::fromLatin1(ACCENT)));
            QPushButton* close = button_named(root, QStringLiteral("Close"));
            QVERIFY(close != nullptr);
            QCOMPARE(pixel(image, root, close, QPoint(3, 3)),
                     QColor(QString::fromLatin1(RECORD_RED)));
        }
    }

    void collapsed_panel_on_screen_shows_the_edge_tab() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QWidget* root = fixture.root.get();
        QVERIFY(QTest::qWaitForWindowExposed(root));
        settle_expanded(app);
        app.collapse_panel();
        QTRY_VERIFY_WITH_TIMEOUT(!app.slide_after_id->isActive(), 5000);
        const QRect screen = root->screen()->geometry();
        QCOMPARE(screen.right() + 1 - root->frameGeometry().x(), app.visible_tab_width);
        // What the X server shows at the screen's right edge is the tab, not the desktop.
        QTRY_COMPARE_WITH_TIMEOUT(
            root->screen()
                ->grabWindow(0, screen.right() - 20, app.panel_y + root->height() - 20, 1, 1)
                .toImage()
                .pixelColor(0, 0),
            QColor(QString::fromLatin1(EDGE_BG)), 5000);
        const QImage image = root->grab().toImage();
        QVERIFY(image.save(dir_.filePath(QStringLiteral("panel-collapsed.png"))));
    }

    void buttons_light_up_under_the_pointer() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QWidget* root = fixture.root.get();
        QVERIFY(QTest::qWaitForWindowExposed(root));
        settle_expanded(app);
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
            QPushButton* target = button_named(root, QString::fromLatin1(item.text));
            QVERIFY(target != nullptr);
            QCursor::setPos(target->mapToGlobal(QPoint(8, target->height() / 2)));
            QTRY_VERIFY_WITH_TIMEOUT(target->underMouse(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(colour(target), QColor(QString::fromLatin1(item.active)),
                                      5000);
            QCursor::setPos(root->mapToGlobal(QPoint(root->width() / 2, 4)));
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
