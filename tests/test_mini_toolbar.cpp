#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "recording/overlay_geometry.h"
#include "support/app_fixture.h"
#include "support/fake_ffmpeg.h"
#include "ui/mini_toolbar.h"

using brimsnap::RecordingState;
using brimsnap::testing::AppFixture;
using brimsnap::testing::use_ffmpeg;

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
    void recorded_time_text_data();
    void recorded_time_text();
    void label_shows_state_and_recorded_time();
    void label_says_rec_once_frames_come();
    void finishing_disables_the_buttons();
    void long_time_keeps_the_bar_on_screen();
    void both_looks_on_screen_in_any_font_data();
    void both_looks_on_screen_in_any_font();
    void new_content_places_the_bar_again();
};

void MiniToolbarTest::initTestCase() {
    const QString fake =
        QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath("fake_ffmpeg_record.sh");
    QVERIFY2(QFileInfo(fake).isExecutable(), "BRIMSNAP_FIXTURES unset");
    use_ffmpeg(fake);
}

void MiniToolbarTest::is_built_hidden_with_its_row() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    QVERIFY(!bar.isVisible());
    QVERIFY(bar.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(bar.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(bar.state_label()->text(), QString("REC 00:00"));
    QCOMPARE(bar.state_label()->accessibleName(), QString("REC 00:00"));
    QCOMPARE(bar.pause_button()->text(), QString("Pause"));
    QCOMPARE(bar.stop_button()->text(), QString("Stop"));
    QCOMPARE(bar.delete_button()->text(), QString("End / Delete"));
    for (QPushButton* button : {bar.pause_button(), bar.stop_button(), bar.delete_button()}) {
        QCOMPARE(button->accessibleName(), button->text());
    }
    bar.show();
    QCOMPARE(bar.size_label()->text(), QString("0 KB"));
    QCOMPARE(bar.size_label()->accessibleName(), QString("0 KB"));
    QVERIFY(!bar.cancel_button()->isVisibleTo(&bar));
    // One row, left to right, the clip's size beside the time; 2-px gaps after Pause and Stop
    // only; all inside the 1-px ring.
    const QRect label = bar.state_label()->geometry();
    const QRect size = bar.size_label()->geometry();
    const QRect pause = bar.pause_button()->geometry();
    const QRect stop = bar.stop_button()->geometry();
    const QRect del = bar.delete_button()->geometry();
    QCOMPARE(label.left(), 1);
    QCOMPARE(size.left(), label.right() + 1);
    QCOMPARE(pause.left(), size.right() + 1);
    QCOMPARE(stop.left(), pause.right() + 1 + 2);
    QCOMPARE(del.left(), stop.right() + 1 + 2);
    QCOMPARE(label.top(), pause.top());
    QCOMPARE(colour_at(&bar, QPoint(0, 0)), QColor("#375a8c"));
    QCOMPARE(colour_at(&bar, QPoint(bar.width() - 1, bar.height() - 1)), QColor("#375a8c"));
    QCOMPARE(colour_at(&bar, QPoint(pause.right() + 2, pause.center().y())), QColor("#091221"));
}

void MiniToolbarTest::placement_at_requested_size() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    bar.show();
    QVERIFY(bar.isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(bar.size(), bar.sizeHint());
    QCOMPARE(bar.geometry().right() + 1, screen.right() + 1 - 26);
    QCOMPARE(bar.geometry().top(), screen.top() + 24);

    // The paused look is wider ("Resume", "PAUSED"): placed again from its own width.
    bar.hide();
    bar.set_state(RecordingState::Paused);
    bar.show();
    QCOMPARE(bar.pause_button()->text(), QString("Resume"));
    QCOMPARE(bar.size(), bar.sizeHint());
    QCOMPARE(bar.geometry().right() + 1, screen.right() + 1 - 26);
    // And while it is shown, too.
    bar.set_state(RecordingState::Recording);
    QCOMPARE(bar.size(), bar.sizeHint());
    QCOMPARE(bar.geometry().right() + 1, screen.right() + 1 - 26);
    QCOMPARE(bar.geometry().top(), screen.top() + 24);
}

void MiniToolbarTest::position_table_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("bar");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("tab");
    QTest::addColumn<QPoint>("expected");
    const QRect full(0, 0, 1920, 1080);
    const QSize bar(300, 42);
    const QPoint usual(1920 - 300 - 26, 24);
    QTest::newRow("clear of the area")
        << full << bar << QRect(160, 120, 960, 540) << QRect() << usual;
    QTest::newRow("1080p preset starts below the bar")
        << full << bar << QRect(80, 80, 1920, 1080) << QRect() << usual;
    QTest::newRow("area in the top-right corner: below it")
        << full << bar << QRect(1400, 0, 520, 400) << QRect() << QPoint(1594, 412);
    QTest::newRow("area down the right side: left of it")
        << full << bar << QRect(1400, 0, 520, 1080) << QRect() << QPoint(1088, 24);
    QTest::newRow("area from under the bar to the bottom: above it")
        << full << bar << QRect(1500, 60, 420, 1020) << QRect() << QPoint(1594, 6);
    QTest::newRow("area from the left edge under the bar: right of it")
        << full << QSize(150, 42) << QRect(0, 0, 1750, 1080) << QRect() << QPoint(1762, 24);
    QTest::newRow("whole screen: no room, usual place") << full << bar << full << QRect() << usual;
    QTest::newRow("no room on any side: usual place")
        << full << bar << QRect(0, 20, 1900, 1060) << QRect() << usual;
    QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << bar << QRect(2800, 0, 400, 300)
                                   << QRect() << QPoint(2874, 312);
    // The collapsed panel's tab down the right edge from y 40: the bar ends 8 px left of it.
    const QRect tab(1862, 40, 58, 760);
    QTest::newRow("left of the tab")
        << full << bar << QRect(160, 120, 960, 540) << tab << QPoint(1554, 24);
    QTest::newRow("below an area, still left of the tab")
        << full << bar << QRect(1400, 0, 400, 300) << tab << QPoint(1554, 312);
    QTest::newRow("a narrow bar between an area and the tab")
        << full << QSize(150, 42) << QRect(0, 0, 1700, 1080) << tab << QPoint(1704, 24);
    QTest::newRow("a tab lower down leaves the usual place")
        << full << bar << QRect(160, 120, 960, 540) << QRect(1862, 400, 58, 400) << usual;
}

void MiniToolbarTest::position_table() {
    QFETCH(QRect, screen);
    QFETCH(QSize, bar);
    QFETCH(QRect, area);
    QFETCH(QRect, tab);
    QFETCH(QPoint, expected);
    const QPoint at = brimsnap::toolbar_position(screen, bar, area, tab);
    QCOMPARE(at, expected);
    const QRect placed(at, bar);
    QVERIFY(screen.contains(placed));
    QVERIFY(!placed.intersects(tab));
    // Outside the area, unless the area leaves no room at all.
    const bool no_room = at == QPoint(screen.right() + 1 - bar.width() - 26, screen.top() + 24);
    QVERIFY(!placed.intersects(area) || no_room);
}

void MiniToolbarTest::placement_leaves_the_capture_area() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The top-right quarter of the screen, where the bar usually goes; the overlay tells the bar.
    const QRect area(screen.width() / 2, 0, screen.width() / 2, screen.height() / 2);
    f.parts.overlay.set_region({area.x(), area.y(), area.width(), area.height()});
    bar.show();
    QCOMPARE(bar.size(), bar.sizeHint());
    QVERIFY(!bar.geometry().intersects(area));
    QVERIFY(screen.contains(bar.geometry()));
    QCOMPARE(bar.geometry().right() + 1, screen.right() + 1 - 26);
    QCOMPARE(bar.geometry().top(), area.bottom() + 1 + 12);
}

void MiniToolbarTest::recording_look() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    bar.set_state(RecordingState::Recording);
    bar.show();
    QCOMPARE(bar.state_label()->text(), QString("REC 00:00"));
    QCOMPARE(background_of(bar.state_label()), QColor("#ff4d6d"));
    QCOMPARE(background_of(bar.pause_button()), QColor("#182945"));
    QCOMPARE(background_of(bar.stop_button()), QColor("#38f2c2"));
    QCOMPARE(background_of(bar.delete_button()), QColor("#ff4d6d"));
    QCOMPARE(bar.pause_button()->palette().color(QPalette::ButtonText), QColor("#eff7ff"));
    QCOMPARE(bar.stop_button()->palette().color(QPalette::ButtonText), QColor("#04120d"));
    QCOMPARE(bar.delete_button()->palette().color(QPalette::ButtonText), QColor("#fff4f7"));
    QCOMPARE(bar.state_label()->palette().color(QPalette::WindowText), QColor("#ffffff"));
}

void MiniToolbarTest::paused_look() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    bar.set_state(RecordingState::Paused);
    bar.show();
    QCOMPARE(bar.state_label()->text(), QString("PAUSED 00:00"));
    QCOMPARE(bar.state_label()->accessibleName(), QString("PAUSED 00:00"));
    QCOMPARE(bar.pause_button()->text(), QString("Resume"));
    QCOMPARE(bar.pause_button()->accessibleName(), QString("Resume"));
    QCOMPARE(background_of(bar.state_label()), QColor("#6b4300"));
    QCOMPARE(background_of(bar.pause_button()), QColor("#ffb84d"));
    QCOMPARE(bar.pause_button()->palette().color(QPalette::ButtonText), QColor("#261600"));
    // And back.
    bar.set_state(RecordingState::Recording);
    QCOMPARE(bar.pause_button()->text(), QString("Pause"));
    QCOMPARE(background_of(bar.pause_button()), QColor("#182945"));
    QCOMPARE(background_of(bar.state_label()), QColor("#ff4d6d"));
}

void MiniToolbarTest::active_looks() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    const auto active = [](QPushButton* button) {
        const QString sheet = button->styleSheet();
        const qsizetype rule = sheet.indexOf(":hover");
        return rule < 0 ? QString() : sheet.mid(rule);
    };
    bar.set_state(RecordingState::Recording);
    QVERIFY(active(bar.pause_button()).contains(":pressed"));
    QVERIFY(active(bar.pause_button()).contains("#2a4066"));
    QVERIFY(active(bar.pause_button()).contains("#eff7ff"));
    QVERIFY(active(bar.stop_button()).contains("#77f7da"));
    QVERIFY(active(bar.stop_button()).contains("#04120d"));
    QVERIFY(active(bar.delete_button()).contains("#ff7b95"));
    QVERIFY(active(bar.delete_button()).contains("#fff4f7"));
    bar.set_state(RecordingState::Paused);
    QVERIFY(active(bar.pause_button()).contains("#ffd088"));
    // A pressed button shows its active colour.
    bar.show();
    bar.stop_button()->setDown(true);
    QCOMPARE(background_of(bar.stop_button()), QColor("#77f7da"));
    bar.stop_button()->setDown(false);
    QCOMPARE(background_of(bar.stop_button()), QColor("#38f2c2"));
}

void MiniToolbarTest::font_is_semibold() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    for (QWidget* widget : std::initializer_list<QWidget*>{
             bar.state_label(), bar.pause_button(), bar.stop_button(), bar.delete_button()}) {
        const QFont font = widget->font();
        QCOMPARE(font.pointSize(), 10);
        const bool segoe = font.family() == "Segoe UI Semibold";
        QVERIFY2(segoe || font.weight() == QFont::DemiBold, qPrintable(font.family()));
    }
}

void MiniToolbarTest::recorded_time_text_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << qint64{0} << "00:00";
    QTest::newRow("not yet a second") << qint64{999} << "00:00";
    QTest::newRow("seven seconds") << qint64{7000} << "00:07";
    QTest::newRow("seconds are whole") << qint64{7999} << "00:07";
    QTest::newRow("a minute") << qint64{60000} << "01:00";
    QTest::newRow("last under an hour") << qint64{3599999} << "59:59";
    QTest::newRow("an hour") << qint64{3600000} << "1:00:00";
    QTest::newRow("hour, minutes, seconds") << qint64{3727000} << "1:02:07";
    QTest::newRow("ten hours") << qint64{36000000} << "10:00:00";
    QTest::newRow("past a day") << qint64{90061000} << "25:01:01";
    QTest::newRow("negative reads as zero") << qint64{-1500} << "00:00";
}

void MiniToolbarTest::recorded_time_text() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(brimsnap::recorded_time_text(ms), text);
}

void MiniToolbarTest::label_shows_state_and_recorded_time() {
    brimsnap::MiniToolbar bar;
    bar.set_state(RecordingState::Recording);
    bar.set_recorded_time(7400);
    QCOMPARE(bar.state_label()->text(), QString("REC 00:07"));
    QCOMPARE(bar.state_label()->accessibleName(), QString("REC 00:07"));
    bar.set_state(RecordingState::Paused);
    QCOMPARE(bar.state_label()->text(), QString("PAUSED 00:07"));
    QCOMPARE(bar.state_label()->accessibleName(), QString("PAUSED 00:07"));
    bar.set_recorded_time(3727000);
    QCOMPARE(bar.state_label()->text(), QString("PAUSED 1:02:07"));
    bar.set_state(RecordingState::Recording);
    QCOMPARE(bar.state_label()->text(), QString("REC 1:02:07"));
    QCOMPARE(bar.state_label()->accessibleName(), QString("REC 1:02:07"));
}

void MiniToolbarTest::label_says_rec_once_frames_come() {
    brimsnap::MiniToolbar bar;
    bar.set_frames_in(false);
    for (const RecordingState state : {RecordingState::Starting, RecordingState::Recording}) {
        bar.set_state(state);
        QCOMPARE(bar.state_label()->text(), QString("Starting..."));
        QCOMPARE(bar.state_label()->accessibleName(), QString("Starting..."));
    }
    bar.set_frames_in(true);
    QCOMPARE(bar.state_label()->text(), QString("REC 00:00"));
    QCOMPARE(bar.state_label()->accessibleName(), QString("REC 00:00"));
    bar.set_recorded_time(7400);
    QCOMPARE(bar.state_label()->text(), QString("REC 00:07"));
}

void MiniToolbarTest::finishing_disables_the_buttons() {
    brimsnap::MiniToolbar bar;
    const auto enabled = [&bar] {
        return QList<bool>{bar.pause_button()->isEnabled(), bar.stop_button()->isEnabled(),
                           bar.delete_button()->isEnabled()};
    };
    QSignalSpy stops(&bar, &brimsnap::MiniToolbar::stop_clicked);
    bar.set_state(RecordingState::Recording);
    QCOMPARE(enabled(), QList<bool>({true, true, true}));
    bar.set_state(RecordingState::Finishing);
    QCOMPARE(enabled(), QList<bool>({false, false, false}));
    bar.stop_button()->click();
    QCOMPARE(stops.size(), 0);
    bar.set_state(RecordingState::Idle);
    QCOMPARE(enabled(), QList<bool>({true, true, true}));
    bar.stop_button()->click();
    QCOMPARE(stops.size(), 1);
}

void MiniToolbarTest::long_time_keeps_the_bar_on_screen() {
    AppFixture f;
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    bar.set_state(RecordingState::Recording);
    bar.show();
    const int short_width = bar.width();
    // The widest texts it shows: paused, over an hour. The bar grows leftwards while shown.
    bar.set_state(RecordingState::Paused);
    bar.set_recorded_time(qint64{10} * 3600 * 1000 + qint64{59} * 60 * 1000);
    QCOMPARE(bar.state_label()->text(), QString("PAUSED 10:59:00"));
    QVERIFY(bar.width() > short_width);
    QCOMPARE(bar.size(), bar.sizeHint());
    QCOMPARE(bar.geometry().right() + 1, screen.right() + 1 - 26);
    QCOMPARE(bar.geometry().top(), screen.top() + 24);
    QVERIFY(screen.contains(bar.geometry()));
    // The label's whole text fits in it.
    const QLabel* label = bar.state_label();
    QVERIFY(label->width() >= label->sizeHint().width());
    // Once the layout has run, the place holds.
    QTest::qWait(50);
    QCOMPARE(bar.geometry().right() + 1, screen.right() + 1 - 26);
}

void MiniToolbarTest::both_looks_on_screen_in_any_font_data() {
    QTest::addColumn<QString>("font");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("paused");
    for (const bool paused : {false, true}) {
        const char* look = paused ? "PAUSED" : "REC";
        QTest::addRow("default font, %s", look) << QString() << 0 << paused;
        // A wide fallback the system may substitute, as the application's font.
        QTest::addRow("DejaVu Sans, %s", look) << "DejaVu Sans" << 0 << paused;
        QTest::addRow("URW Gothic, %s", look) << "URW Gothic" << 0 << paused;
        // And a larger size set on the bar's own texts.
        QTest::addRow("DejaVu Sans 15 pt, %s", look) << "DejaVu Sans" << 15 << paused;
    }
}

void MiniToolbarTest::both_looks_on_screen_in_any_font() {
    QFETCH(QString, font);
    QFETCH(int, points);
    QFETCH(bool, paused);
    AppFixture f;
    const QFont before = QApplication::font();
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    bar.set_state(RecordingState::Recording);
    bar.show();
    const int default_width = bar.width();
    if (!font.isEmpty()) {
        QApplication::setFont(QFont(font, 10));
    }
    if (points > 0) {
        for (QWidget* part : std::initializer_list<QWidget*>{
                 bar.state_label(), bar.pause_button(), bar.stop_button(), bar.delete_button()}) {
            part->setFont(QFont(font, points, QFont::DemiBold));
        }
    }
    bar.set_state(paused ? RecordingState::Paused : RecordingState::Recording);
    QCoreApplication::processEvents();
    const QList<QWidget*> parts{bar.state_label(), bar.pause_button(), bar.stop_button(),
                                bar.delete_button()};
    const QRect placed = bar.geometry();
    QApplication::setFont(before);
    if (points > 0) {
        QVERIFY(placed.width() > default_width);
    }
    QVERIFY2(screen.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                     .arg(placed.x())
                                                     .arg(placed.y())
                                                     .arg(placed.width())
                                                     .arg(placed.height())));
    QCOMPARE(placed.right() + 1, screen.right() + 1 - 26);
    QCOMPARE(placed.top(), screen.top() + 24);
    // Nothing is cut: every part has its full width, inside the bar.
    for (QWidget* part : parts) {
        QVERIFY(part->width() >= part->sizeHint().width());
        QVERIFY(QRect(QPoint(0, 0), placed.size())
                    .contains(QRect(part->mapTo(&bar, QPoint(0, 0)), part->size())));
    }
}

void MiniToolbarTest::new_content_places_the_bar_again() {
    // Whatever makes the bar wider (a longer text, a new part) moves it by its new width, with
    // no call to place it.
    AppFixture f;
    brimsnap::MiniToolbar& bar = f.parts.toolbar;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    bar.set_state(RecordingState::Recording);
    bar.show();
    const int width = bar.width();
    bar.stop_button()->setText(QStringLiteral("Stop and keep the clip"));
    QTRY_VERIFY(bar.width() > width);
    QCOMPARE(bar.geometry().right() + 1, screen.right() + 1 - 26);
    QVERIFY(screen.contains(bar.geometry()));
}

QTEST_MAIN(MiniToolbarTest)
#include "test_mini_toolbar.moc"
