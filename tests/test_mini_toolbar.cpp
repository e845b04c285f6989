#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "recording/mini_toolbar.h"
#include "recording/overlay_geometry.h"
#include "support/app_fixture.h"

using brimsnap::testing::AppFixture;

namespace {

QColor colour_at(QWidget* widget, QPoint point) {
    return widget->grab().toImage().pixelColor(point);
}

// A point inside the widget's padding, clear of its text.
QColor background_of(QWidget* widget) {
    return colour_at(widget, QPoint(3, 3));
}

}  // namespace

class MiniToolbarTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void is_built_hidden_with_its_row();
    void placement_at_requested_size();
    void position_table_data();
    void position_table();
    void placement_leaves_the_capture_area();
    void recording_look();
    void paused_look();
    void active_looks();
    void font_is_semibold();
};

void MiniToolbarTest::initTestCase() {
    const QString fake =
        QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath("fake_ffmpeg_record.sh");
    QVERIFY2(QFileInfo(fake).isExecutable(), "BRIMSNAP_FIXTURES unset");
    qputenv("BRIMSNAP_FFMPEG", fake.toLocal8Bit());
}

void MiniToolbarTest::is_built_hidden_with_its_row() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = *f.app->mini_toolbar;
    QVERIFY(!bar.isVisible());
    QVERIFY(bar.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(bar.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(bar.state_label->text(), QString("REC"));
    QCOMPARE(bar.pause_button->text(), QString("Pause"));
    QCOMPARE(bar.stop_button->text(), QString("Stop"));
    QCOMPARE(bar.delete_button->text(), QString("End / Delete"));
    for (QPushButton* button : {bar.pause_button, bar.stop_button, bar.delete_button}) {
        QCOMPARE(button->accessibleName(), button->text());
    }
    bar.show();
    // One row, left to right; 2-px gaps after Pause and Stop only; all inside the 1-px ring.
    const QRect label = bar.state_label->geometry();
    const QRect pause = bar.pause_button->geometry();
    const QRect stop = bar.stop_button->geometry();
    const QRect del = bar.delete_button->geometry();
    QCOMPARE(label.left(), 1);
    QCOMPARE(pause.left(), label.right() + 1);
    QCOMPARE(stop.left(), pause.right() + 1 + 2);
    QCOMPARE(del.left(), stop.right() + 1 + 2);
    QCOMPARE(label.top(), pause.top());
    QCOMPARE(colour_at(&bar, QPoint(0, 0)), QColor("#375a8c"));
    QCOMPARE(colour_at(&bar, QPoint(bar.width() - 1, bar.height() - 1)), QColor("#375a8c"));
    QCOMPARE(colour_at(&bar, QPoint(pause.right() + 2, pause.center().y())), QColor("#091221"));
}

void MiniToolbarTest::placement_at_requested_size() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = *f.app->mini_toolbar;
    bar.show();
    QVERIFY(bar.isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(bar.size(), bar.sizeHint());
    QCOMPARE(bar.geometry().right() + 1, screen.right() + 1 - 26);
    QCOMPARE(bar.geometry().top(), screen.top() + 24);

    // The paused look is wider ("Resume", "PAUSED"): placed again from its own width.
    f.app->record_paused = true;
    bar.show();
    QCOMPARE(bar.pause_button->text(), QString("Resume"));
    QCOMPARE(bar.size(), bar.sizeHint());
    QCOMPARE(bar.geometry().right() + 1, screen.right() + 1 - 26);
    f.app->record_paused = false;
}

void MiniToolbarTest::position_table_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("bar");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("expected");
    const QRect full(0, 0, 1920, 1080);
    const QSize bar(300, 42);
    const QPoint usual(1920 - 300 - 26, 24);
    QTest::newRow("clear of the area") << full << bar << QRect(160, 120, 960, 540) << usual;
    QTest::newRow("1080p preset starts below the bar")
        << full << bar << QRect(80, 80, 1920, 1080) << usual;
    QTest::newRow("area in the top-right corner: below it")
        << full << bar << QRect(1400, 0, 520, 400) << QPoint(1594, 412);
    QTest::newRow("area down the right side: left of it")
        << full << bar << QRect(1400, 0, 520, 1080) << QPoint(1088, 24);
    QTest::newRow("area from under the bar to the bottom: above it")
        << full << bar << QRect(1500, 60, 420, 1020) << QPoint(1594, 6);
    QTest::newRow("area from the left edge under the bar: right of it")
        << full << QSize(150, 42) << QRect(0, 0, 1750, 1080) << QPoint(1762, 24);
    QTest::newRow("whole screen: no room, usual place") << full << bar << full << usual;
    QTest::newRow("no room on any side: usual place")
        << full << bar << QRect(0, 20, 1900, 1060) << usual;
    QTest::newRow("second screen")
        << QRect(1920, 0, 1280, 1024) << bar << QRect(2800, 0, 400, 300) << QPoint(2874, 312);
}

void MiniToolbarTest::position_table() {
    QFETCH(QRect, screen);
    QFETCH(QSize, bar);
    QFETCH(QRect, area);
    QFETCH(QPoint, expected);
    const QPoint at = brimsnap::toolbar_position(screen, bar, area);
    QCOMPARE(at, expected);
    const QRect placed(at, bar);
    QVERIFY(screen.contains(placed));
    // Outside the area, unless the area leaves no room at all.
    const bool no_room = at == QPoint(screen.right() + 1 - bar.width() - 26, screen.top() + 24);
    QVERIFY(!placed.intersects(area) || no_room);
}

void MiniToolbarTest::placement_leaves_the_capture_area() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = *f.app->mini_toolbar;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The top-right quarter of the screen, where the bar usually goes.
    const QRect area(screen.width() / 2, 0, screen.width() / 2, screen.height() / 2);
    f.app->capture_region = {area.x(), area.y(), area.width(), area.height()};
    bar.show();
    QCOMPARE(bar.size(), bar.sizeHint());
    QVERIFY(!bar.geometry().intersects(area));
    QVERIFY(screen.contains(bar.geometry()));
    QCOMPARE(bar.geometry().right() + 1, screen.right() + 1 - 26);
    QCOMPARE(bar.geometry().top(), area.bottom() + 1 + 12);
}

void MiniToolbarTest::recording_look() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = *f.app->mini_toolbar;
    bar.refresh(false);
    bar.show();
    QCOMPARE(bar.state_label->text(), QString("REC"));
    QCOMPARE(background_of(bar.state_label), QColor("#ff4d6d"));
    QCOMPARE(background_of(bar.pause_button), QColor("#182945"));
    QCOMPARE(background_of(bar.stop_button), QColor("#38f2c2"));
    QCOMPARE(background_of(bar.delete_button), QColor("#ff4d6d"));
    QCOMPARE(bar.pause_button->palette().color(QPalette::ButtonText), QColor("#eff7ff"));
    QCOMPARE(bar.stop_button->palette().color(QPalette::ButtonText), QColor("#04120d"));
    QCOMPARE(bar.delete_button->palette().color(QPalette::ButtonText), QColor("#fff4f7"));
    QCOMPARE(bar.state_label->palette().color(QPalette::WindowText), QColor("#ffffff"));
}

void MiniToolbarTest::paused_look() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = *f.app->mini_toolbar;
    f.app->record_paused = true;  // show() refreshes from the controller's flag
    bar.show();
    f.app->record_paused = false;
    QCOMPARE(bar.state_label->text(), QString("PAUSED"));
    QCOMPARE(bar.state_label->accessibleName(), QString("PAUSED"));
    QCOMPARE(bar.pause_button->text(), QString("Resume"));
    QCOMPARE(bar.pause_button->accessibleName(), QString("Resume"));
    QCOMPARE(background_of(bar.state_label), QColor("#6b4300"));
    QCOMPARE(background_of(bar.pause_button), QColor("#ffb84d"));
    QCOMPARE(bar.pause_button->palette().color(QPalette::ButtonText), QColor("#261600"));
    // And back.
    bar.refresh(false);
    QCOMPARE(bar.pause_button->text(), QString("Pause"));
    QCOMPARE(background_of(bar.pause_button), QColor("#182945"));
    QCOMPARE(background_of(bar.state_label), QColor("#ff4d6d"));
}

void MiniToolbarTest::active_looks() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = *f.app->mini_toolbar;
    const auto active = [](QPushButton* button) {
        const QString sheet = button->styleSheet();
        const qsizetype rule = sheet.indexOf(":hover");
        return rule < 0 ? QString() : sheet.mid(rule);
    };
    bar.refresh(false);
    QVERIFY(active(bar.pause_button).contains(":pressed"));
    QVERIFY(active(bar.pause_button).contains("#2a4066"));
    QVERIFY(active(bar.pause_button).contains("#eff7ff"));
    QVERIFY(active(bar.stop_button).contains("#77f7da"));
    QVERIFY(active(bar.stop_button).contains("#04120d"));
    QVERIFY(active(bar.delete_button).contains("#ff7b95"));
    QVERIFY(active(bar.delete_button).contains("#fff4f7"));
    bar.refresh(true);
    QVERIFY(active(bar.pause_button).contains("#ffd088"));
    // A pressed button shows its active colour.
    bar.show();
    bar.stop_button->setDown(true);
    QCOMPARE(background_of(bar.stop_button), QColor("#77f7da"));
    bar.stop_button->setDown(false);
    QCOMPARE(background_of(bar.stop_button), QColor("#38f2c2"));
}

void MiniToolbarTest::font_is_semibold() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = *f.app->mini_toolbar;
    for (QWidget* widget : std::initializer_list<QWidget*>{bar.state_label, bar.pause_button,
                                                           bar.stop_button, bar.delete_button}) {
        const QFont font = widget->font();
        QCOMPARE(font.pointSize(), 10);
        const bool segoe = font.family() == "Segoe UI Semibold";
        QVERIFY2(segoe || font.weight() == QFont::DemiBold, qPrintable(font.family()));
    }
}

QTEST_MAIN(MiniToolbarTest)
#include "test_mini_toolbar.moc"
