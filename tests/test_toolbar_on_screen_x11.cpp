#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "support/app_fixture.h"
#include "support/fake_ffmpeg.h"
#include "ui/control_panel.h"
#include "ui/mini_toolbar.h"
#include "ui/palette.h"

using brimsnap::RecordingState;
using brimsnap::testing::AppFixture;
using brimsnap::testing::use_ffmpeg;

namespace {

// The screen's pixel at a global point, as the X server shows it.
QColor screen_pixel(QPoint global) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, global.x(), global.y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

// What the bar itself paints at a global point.
QColor bar_pixel(QWidget& bar, QPoint global) {
    return bar.grab().toImage().pixelColor(bar.mapFromGlobal(global));
}

}  // namespace

// The mini toolbar on a real X server: wholly on screen in both looks and in a wide font, and
// left of the collapsed panel's edge tab, so neither hides the other.
class TestToolbarOnScreen : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        const QString fake =
            QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath("fake_ffmpeg_record.sh");
        QVERIFY2(QFileInfo(fake).isExecutable(), "BRIMSNAP_FIXTURES unset");
        use_ffmpeg(fake);
    }

    void on_screen_and_clear_of_the_tab_data() {
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("points");
        QTest::newRow("default font") << QString() << 0;
        QTest::newRow("URW Gothic") << "URW Gothic" << 10;
        QTest::newRow("DejaVu Sans 14 pt") << "DejaVu Sans" << 14;
    }

    void on_screen_and_clear_of_the_tab() {
        QFETCH(QString, font);
        QFETCH(int, points);
        AppFixture f;
        brimsnap::ControlPanel& panel = f.parts.panel;
        brimsnap::MiniToolbar& bar = f.parts.toolbar;
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.collapse();
        QTRY_VERIFY_WITH_TIMEOUT(!panel.sliding() && panel.x() == panel.collapsed_x(), 10000);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect tab = panel.frameGeometry().intersected(screen);
        QVERIFY(tab.width() > 26);

        const QFont before = QApplication::font();
        if (!font.isEmpty()) {
            QApplication::setFont(QFont(font, 10));
        }
        bar.set_state(RecordingState::Recording);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        if (points > 0) {
            for (QWidget* part :
                 std::initializer_list<QWidget*>{bar.state_label(), bar.pause_button(),
                                                 bar.stop_button(), bar.delete_button()}) {
                part->setFont(QFont(font, points, QFont::DemiBold));
            }
        }
        bar.keep_clear_of(panel.tab_geometry());
        QCOMPARE(panel.tab_geometry(), tab);
        for (const RecordingState state :
             {RecordingState::Recording, RecordingState::Paused, RecordingState::Recording}) {
            bar.set_state(state);
            // Where the X server put the window, not only where Qt asked it to go: 8 px left of
            // the tab.
            QTRY_COMPARE_WITH_TIMEOUT(bar.frameGeometry().right() + 1, tab.left() - 8, 5000);
            const QRect placed = bar.frameGeometry();
            QVERIFY(screen.contains(placed));
            QCOMPARE(placed.top(), screen.top() + 24);
            QCOMPARE(placed.size(), bar.sizeHint());
            QVERIFY(!placed.intersects(tab));
            QVERIFY(bar.delete_button()->width() >= bar.delete_button()->sizeHint().width());
            // The screen shows the whole of End / Delete, and the tab beside it.
            QPushButton* end = bar.delete_button();
            const QRect end_on_screen(end->mapToGlobal(QPoint(0, 0)), end->size());
            for (const QPoint spot : {end_on_screen.center(), end_on_screen.topRight(),
                                      end_on_screen.bottomRight() - QPoint(1, 1)}) {
                QTRY_COMPARE_WITH_TIMEOUT(screen_pixel(spot), bar_pixel(bar, spot), 5000);
            }
            const QPoint in_tab(tab.left() + 2, placed.center().y());
            QTRY_COMPARE_WITH_TIMEOUT(screen_pixel(in_tab),
                                      QColor(QString::fromLatin1(brimsnap::EDGE_BG)), 5000);
        }
        qInfo("bar %d,%d %dx%d; tab from x %d", bar.frameGeometry().x(), bar.frameGeometry().y(),
              bar.width(), bar.height(), tab.left());
        QApplication::setFont(before);
        bar.hide();
    }
};

QTEST_MAIN(TestToolbarOnScreen)
#include "test_toolbar_on_screen_x11.moc"
