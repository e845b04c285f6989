#include <QAbstractSlider>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QSpontaneKeyEvent>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "base/constants.h"
#include "gif/gif_form.h"
#include "recording/capture_form.h"
#include "recording/capture_region.h"
#include "support/app_fixture.h"
#include "support/fake_ffmpeg.h"
#include "ui/capture_view.h"
#include "ui/control_panel.h"
#include "ui/gif_view.h"
#include "ui/palette.h"
#include "ui/panel_animation.h"
#include "ui/theme.h"
#include "ui/widgets.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;
using brimsnap::testing::use_ffmpeg;

namespace {

// A panel of its own over two fresh forms, shown (collapsed) as the program shows it.
struct PanelFixture {
    CaptureForm capture;
    GifForm gif;
    ControlPanel panel{capture, gif};

    PanelFixture() { panel.show(); }
};

// A view on its own over a fresh form, in a plain shown window.
template <typename View, typename Form>
struct HostedView {
    Form form;
    QWidget host;
    View* view = new View(form, &host);

    HostedView() { host.show(); }
};

// Counts the events of one type that reach the widgets it watches.
class EventCounter : public QObject {
  public:
    EventCounter(QEvent::Type type, int* count) : type_(type), count_(count) {}

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        *count_ += event->type() == type_ ? 1 : 0;
        return false;
    }

  private:
    QEvent::Type type_;
    int* count_;
};

// Lets a pending slide run on its own timer until the panel rests.
void settle(ControlPanel& panel) {
    QTRY_VERIFY_WITH_TIMEOUT(!panel.sliding(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(panel.geometry().x(), static_cast<int>(panel.current_x()), 5000);
}

QTimer* slide_timer(ControlPanel& panel) {
    return panel.findChild<QTimer*>(QStringLiteral("slide_timer"), Qt::FindDirectChildrenOnly);
}

QWidget* named(QWidget* root, const QString& accessible_name) {
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->accessibleName() == accessible_name && widget->isVisibleTo(root)) {
            return widget;
        }
    }
    return nullptr;
}

// The button with this text; a non-empty description picks one of several "Browse" buttons.
QPushButton* button(QWidget* root, const QString& text, const QString& description = {}) {
    for (QPushButton* candidate : root->findChildren<QPushButton*>()) {
        if (candidate->text() == text &&
            (description.isEmpty() || candidate->accessibleDescription() == description)) {
            return candidate;
        }
    }
    return nullptr;
}

QLabel* label_with_text(QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

QString value_text(QWidget* root, const QString& label) {
    auto* shown = root->findChild<QLabel*>(QStringLiteral("value_") + label);
    return shown != nullptr ? shown->text() : QStringLiteral("<no value label>");
}

QString accessible_text(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

QString fixture_path(const QString& name) {
    return QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath(name);
}

int screen_width() {
    return QGuiApplication::primaryScreen()->geometry().width();
}

PanelGeometry screen_panel_geometry() {
    return panel_geometry_for(QGuiApplication::primaryScreen()->availableGeometry());
}

// One spy on every signal the object's own class declares, by signal name.
class IntentSpies {
  public:
    explicit IntentSpies(QObject* object) {
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal) {
                spies_[QString::fromLatin1(method.name())] =
                    std::make_unique<QSignalSpy>(object, method);
            }
        }
    }
    QStringList names() const {
        QStringList all;
        for (const auto& [name, spy] : spies_) {
            all << name;
        }
        return all;
    }
    // Signal name -> emissions, for the signals emitted at least once.
    QMap<QString, int> emitted() const {
        QMap<QString, int> counts;
        for (const auto& [name, spy] : spies_) {
            if (!spy->isEmpty()) {
                counts[name] = static_cast<int>(spy->count());
            }
        }
        return counts;
    }
    QVariantList arguments(const QString& name) const {
        const QSignalSpy& spy = *spies_.at(name);
        return spy.isEmpty() ? QVariantList() : spy.first();
    }

  private:
    std::map<QString, std::unique_ptr<QSignalSpy>> spies_;
};

}  // namespace

class TestPanel : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        configure_styles();
        silent_ffmpeg_ = write_fake(QStringLiteral("silent"), QString());
        listing_ffmpeg_ =
            write_fake(QStringLiteral("listing"),
                       QStringLiteral("Auto-detected sources for pulse:\n"
                                      "* alsa_input.usb-mic.analog-stereo [USB Mic] (none)\n"
                                      "  alsa_output.monitor [Monitor of Speakers] (none)\n"));
    }
    void init() {
        use_ffmpeg(silent_ffmpeg_);
        for (const char* name : {"FAKE_LISTING", "FAKE_LISTING_CRASH", "FAKE_LISTING_DELAY"}) {
            qunsetenv(name);
        }
    }

    // --- slide arithmetic ---

    void step_sequence_from_100_px_data() {
        QTest::addColumn<int>("direction");
        QTest::newRow("toward the right") << 1;
        QTest::newRow("toward the left") << -1;
    }
    void step_sequence_from_100_px() {
        QFETCH(int, direction);
        const int target = 500;
        double current = target - direction * 100;
        QList<int> moves;
        PanelStep step;
        do {
            step = next_panel_step(current, target);
            moves << static_cast<int>(std::abs(step.position - current));
            current = step.position;
        } while (step.more && moves.size() < 100);
        QCOMPARE(moves, (QList<int>{28, 20, 14, 10, 7, 5, 4, 3, 2, 1, 1, 1, 1, 3}));
        QCOMPARE(current, double(target));
    }

    void step_rule_table_data() {
        QTest::addColumn<double>("current");
        QTest::addColumn<int>("target");
        QTest::addColumn<double>("position");
        QTest::addColumn<bool>("more");
        QTest::newRow("at target") << 10.0 << 10 << 10.0 << false;
        QTest::newRow("3 px snaps") << 13.0 << 10 << 10.0 << false;
        QTest::newRow("-3 px snaps") << 7.0 << 10 << 10.0 << false;
        QTest::newRow("fraction within 3 snaps") << 12.5 << 10 << 10.0 << false;
        QTest::newRow("4 px moves 1") << 6.0 << 10 << 7.0 << true;
        QTest::newRow("7 px moves 1") << 17.0 << 10 << 16.0 << true;
        QTest::newRow("382 px moves 106") << 1862.0 << 1480 << 1756.0 << true;
    }
    void step_rule_table() {
        QFETCH(double, current);
        QFETCH(int, target);
        QFETCH(double, position);
        QFETCH(bool, more);
        const PanelStep step = next_panel_step(current, target);
        QCOMPARE(step.position, position);
        QCOMPARE(step.more, more);
    }

    void geometry_for_screens_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("expanded");
        QTest::addColumn<int>("collapsed");
        QTest::newRow("1280x720") << QRect(0, 0, 1280, 720) << 680 << 20 << 816 << 1222;
        QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << 728 << 20 << 902 << 1308;
        QTest::newRow("1366x768 at scale 2") << QRect(0, 0, 683, 384) << 344 << 20 << 219 << 625;
        QTest::newRow("849 tall") << QRect(0, 0, 1280, 849) << 760 << 40 << 816 << 1222;
        QTest::newRow("850 tall") << QRect(0, 0, 1280, 850) << 760 << 40 << 816 << 1222;
        QTest::newRow("851 tall") << QRect(0, 0, 1280, 851) << 761 << 40 << 816 << 1222;
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << 990 << 40 << 1456 << 1862;
        QTest::newRow("a 40 px bar at the top")
            << QRect(0, 40, 1920, 1040) << 950 << 80 << 1456 << 1862;
        QTest::newRow("a bar at the right") << QRect(0, 0, 1870, 1080) << 990 << 40 << 1406 << 1812;
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << 934 << 40 << 2736 << 3142;
    }
    void geometry_for_screens() {
        QFETCH(QRect, available);
        QFETCH(int, height);
        QFETCH(int, y);
        QFETCH(int, expanded);
        QFETCH(int, collapsed);
        const PanelGeometry geometry = panel_geometry_for(available);
        QCOMPARE(geometry.width, 440);
        QCOMPARE(geometry.visible_tab_width, 58);
        QCOMPARE(geometry.height, height);
        QCOMPARE(geometry.y, y);
        QCOMPARE(geometry.x_expanded, expanded);
        QCOMPARE(geometry.x_collapsed, collapsed);
        QCOMPARE(available.right() + 1 - geometry.x_collapsed, 58);
        QCOMPARE(available.right() + 1 - (geometry.x_expanded + geometry.width), 24);
        // The whole panel is inside the available area.
        QVERIFY(available.contains(
            QRect(geometry.x_expanded, geometry.y, geometry.width, geometry.height)));
    }

    // --- the panel window ---

    void built_hidden_and_collapsed() {
        CaptureForm capture;
        GifForm gif;
        const ControlPanel panel(capture, gif);
        const PanelGeometry expected = screen_panel_geometry();
        QVERIFY(!panel.isVisible());
        QVERIFY(!panel.expanded());
        QCOMPARE(panel.geometry(), QRect(expected.x_collapsed, expected.y, 440, expected.height));
        QCOMPARE(panel.current_x(), double(expected.x_collapsed));
        QCOMPARE(panel.collapsed_x(), expected.x_collapsed);
        QCOMPARE(panel.expanded_x(), expected.x_expanded);
        QCOMPARE(panel.current_view(), PanelView::Capture);
    }

    void program_shows_the_panel_collapsed_at_start_up() {
        AppFixture fixture;
        ControlPanel& panel = fixture.parts.panel;
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.geometry(), QRect(panel.collapsed_x(), screen_panel_geometry().y, 440,
                                         screen_panel_geometry().height));
        QCOMPARE(screen_width() - panel.x(), 58);
        QCOMPARE(panel.findChild<QFrame*>(QStringLiteral("brimEdgeTab"))->width(), 58);
        QVERIFY(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Then it slides in by itself.
        QTRY_VERIFY_WITH_TIMEOUT(panel.expanded(), 5000);
        settle(panel);
        QCOMPARE(panel.x(), panel.expanded_x());
    }

    // Start Recording and Create GIF are never scrolled away: each sits under its view's scrolled
    // cards, whole inside the panel, even on this short screen.
    void primary_actions_stay_in_view() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        panel.show_and_slide_in();
        QTRY_VERIFY_WITH_TIMEOUT(panel.expanded(), 5000);
        settle(panel);
        const std::pair<PanelView, QString> actions[] = {{PanelView::Capture, "Start Recording"},
                                                         {PanelView::Gif, "Create GIF"}};
        for (const auto& [view, text] : actions) {
            panel.show_view(view);
            QCoreApplication::processEvents();
            QWidget* root = view == PanelView::Capture ? static_cast<QWidget*>(panel.capture_view())
                                                       : static_cast<QWidget*>(panel.gif_view());
            QPushButton* action = button(root, text);
            QVERIFY2(action != nullptr && action->isVisible(), qPrintable(text));
            const QRect in_panel(action->mapTo(&panel, QPoint(0, 0)), action->size());
            QVERIFY2(panel.rect().contains(in_panel), qPrintable(text));
            for (QWidget* up = action->parentWidget(); up != nullptr; up = up->parentWidget()) {
                QVERIFY2(qobject_cast<QScrollArea*>(up) == nullptr, qPrintable(text));
            }
        }
    }

    // A GIF with a long name never grows the panel sideways: its line is painted with the middle
    // left out, whole in the tooltip, and Close stays inside the panel.
    void long_gif_name_keeps_the_panel_width() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        panel.show_and_slide_in();
        QTRY_VERIFY_WITH_TIMEOUT(panel.expanded(), 5000);
        settle(panel);
        panel.show_view(PanelView::Gif);
        const QString long_name =
            QDir::temp().filePath(QString(180, QLatin1Char('n')) + QStringLiteral("-final.gif"));
        panel.gif_view()->show_preview(long_name);
        QCoreApplication::processEvents();
        QCOMPARE(panel.width(), 440);
        QVERIFY2(panel.layout()->minimumSize().width() <= 440,
                 qPrintable(QString::number(panel.layout()->minimumSize().width())));
        auto* line = panel.findChild<ElidedLabel*>(QStringLiteral("preview_line"));
        QVERIFY(line != nullptr);
        QVERIFY(line->text().startsWith(QStringLiteral("nnnn")));
        QCOMPARE(line->toolTip(), line->text());
        const QString shown = line->shown_text();
        const qsizetype gap = shown.indexOf(QChar(0x2026));
        QVERIFY2(gap > 0, qPrintable(shown));
        QVERIFY2(line->text().startsWith(shown.left(gap)), qPrintable(shown));
        QVERIFY2(line->text().endsWith(shown.mid(gap + 1)), qPrintable(shown));
        QVERIFY(line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width());
        QPushButton* close = button(&panel, QStringLiteral("Close"));
        QVERIFY(close != nullptr);
        QVERIFY(panel.rect().contains(QRect(close->mapTo(&panel, QPoint(0, 0)), close->size())));
    }

    void short_screen_panel_fits_the_screen() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        if (available.height() >= 850) {
            QSKIP("needs a screen under 850 px tall (the offscreen one is)");
        }
        PanelFixture fixture;
        fixture.panel.show_and_slide_in();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.panel.expanded(), 5000);
        settle(fixture.panel);
        // Shorter than 760 where it has to be, and nothing runs past the bottom.
        QVERIFY2(available.contains(fixture.panel.geometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(fixture.panel.x())
                                .arg(fixture.panel.y())
                                .arg(fixture.panel.width())
                                .arg(fixture.panel.height())));
    }

    void intro_slides_in_and_rests_24_px_from_the_edge() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        panel.show_and_slide_in();
        QTRY_VERIFY_WITH_TIMEOUT(panel.expanded(), 5000);
        settle(panel);
        QVERIFY(panel.expanded());
        QCOMPARE(panel.current_x(), double(panel.expanded_x()));
        QCOMPARE(screen_width() - (panel.x() + panel.width()), 24);
        QCOMPARE(panel.y(), screen_panel_geometry().y);
    }

    void collapse_leaves_exactly_the_tab_on_screen() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        panel.expand();
        settle(panel);
        QCOMPARE(panel.x(), panel.expanded_x());
        QPushButton* slide_away = button(&panel, QStringLiteral("Slide Away"));
        QVERIFY(slide_away != nullptr);
        QTest::mouseClick(slide_away, Qt::LeftButton);
        QVERIFY(!panel.expanded());
        settle(panel);
        QCOMPARE(screen_width() - panel.x(), 58);
        auto* tab = panel.findChild<QFrame*>(QStringLiteral("brimEdgeTab"));
        QCOMPARE(tab->mapTo(&panel, QPoint(0, 0)).x(), 1);  // inside the ring
        QCOMPARE(tab->width(), screen_panel_geometry().visible_tab_width);
    }

    void slide_places_fourteen_times() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        const int x = panel.expanded_x();
        panel.animate_to(x + 100);
        settle(panel);
        QCOMPARE(panel.current_x(), double(x + 100));

        QTimer* timer = slide_timer(panel);
        QVERIFY(timer != nullptr);
        QList<int> positions;
        QList<int> placed;  // where the window stood at each step
        const auto record = [&] {
            positions << static_cast<int>(panel.current_x());
            placed << panel.geometry().x();
        };
        connect(timer, &QTimer::timeout, &panel, record);
        panel.animate_to(x);
        record();  // the first step runs at once
        QVERIFY(panel.sliding());
        QCOMPARE(timer->interval(), 12);
        QVERIFY(timer->isSingleShot());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.sliding(), 5000);
        const QList<int> expected{x + 72, x + 52, x + 38, x + 28, x + 21, x + 16, x + 12,
                                  x + 9,  x + 7,  x + 6,  x + 5,  x + 4,  x + 3,  x};
        QCOMPARE(positions, expected);
        QCOMPARE(placed, expected);
    }

    void short_distance_snaps_without_a_timer_data() {
        QTest::addColumn<int>("offset");
        for (int offset : {-3, -2, -1, 0, 1, 2, 3}) {
            QTest::newRow(qPrintable(QString::number(offset))) << offset;
        }
    }
    void short_distance_snaps_without_a_timer() {
        QFETCH(int, offset);
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        panel.animate_to(panel.expanded_x() + offset);
        settle(panel);
        panel.animate_to(panel.expanded_x());
        QCOMPARE(panel.current_x(), double(panel.expanded_x()));
        QCOMPARE(panel.x(), panel.expanded_x());
        QVERIFY(!panel.sliding());
    }

    void expanding_mid_collapse_reverses_from_where_it_is() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        panel.expand();
        settle(panel);
        int steps = 0;
        connect(slide_timer(panel), &QTimer::timeout, &panel, [&steps] { ++steps; });
        panel.collapse();
        // Three timed steps after the first: each pass of the loop runs at most one.
        const QDeadlineTimer deadline(5000);
        while (steps < 3 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double mid = panel.current_x();
        QVERIFY(mid > panel.expanded_x() && mid < panel.collapsed_x());
        QVERIFY(panel.sliding());

        panel.toggle();  // heading for collapsed, so this expands
        QVERIFY(panel.expanded());
        const double expected = mid - std::floor((mid - panel.expanded_x()) * 0.28);
        QCOMPARE(panel.current_x(), expected);
        QCOMPARE(panel.x(), int(expected));
        QVERIFY(panel.sliding());
        settle(panel);
        QCOMPARE(panel.x(), panel.expanded_x());
    }

    void clicks_on_the_edge_tab_toggle_once() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        auto* tab = panel.findChild<QFrame*>(QStringLiteral("brimEdgeTab"));
        QVERIFY(tab != nullptr);
        QList<QWidget*> targets{tab};
        for (QLabel* label : tab->findChildren<QLabel*>()) {
            targets << label;
        }
        QCOMPARE(targets.size(), 4);
        bool expanded = panel.expanded();
        for (QWidget* target : targets) {
            QCOMPARE(target->cursor().shape(), Qt::PointingHandCursor);
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, 5));
            QCOMPARE(panel.expanded(), !expanded);
            expanded = panel.expanded();
            QTest::mouseClick(target, Qt::RightButton, {}, QPoint(5, 5));
            QCOMPARE(panel.expanded(), expanded);
        }
        const QList<QLabel*> labels = tab->findChildren<QLabel*>();
        const QStringList texts{labels[0]->text(), labels[1]->text(), labels[2]->text()};
        QCOMPARE(texts, (QStringList{"BRIM\nSNAP", "ARMED", "OPEN"}));
        QCOMPARE(labels[1], panel.findChild<QLabel*>(QStringLiteral("edge_status")));
    }

    void edge_label_follows_the_status_level() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        auto* edge = panel.findChild<QLabel*>(QStringLiteral("edge_status"));
        QVERIFY(edge != nullptr);
        const QFont before = edge->font();
        struct Case {
            StatusLevel level;
            const char* text;
            const char* colour;
        };
        for (const Case& item : {Case{StatusLevel::Record, "REC", RECORD_RED},
                                 Case{StatusLevel::Pause, "PAUSE", PAUSE_AMBER},
                                 Case{StatusLevel::Info, "ARMED", ACCENT}}) {
            panel.set_status(QStringLiteral("Recording to x.mp4"), item.level);
            QCOMPARE(edge->text(), QString::fromLatin1(item.text));
            QCOMPARE(edge->palette().color(QPalette::WindowText),
                     QColor(QString::fromLatin1(item.colour)));
        }
        QCOMPARE(edge->font().pointSize(), 9);
        QCOMPARE(edge->font(), before);
    }

    void indicator_follows_the_recording_state_data() {
        QTest::addColumn<RecordingState>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("idle") << RecordingState::Idle << "ARMED";
        QTest::newRow("starting") << RecordingState::Starting << "RECORDING";
        QTest::newRow("recording") << RecordingState::Recording << "RECORDING";
        QTest::newRow("paused") << RecordingState::Paused << "PAUSED";
        QTest::newRow("finishing") << RecordingState::Finishing << "FINISHING";
    }
    void indicator_follows_the_recording_state() {
        QFETCH(RecordingState, state);
        QFETCH(QString, text);
        PanelFixture fixture;
        auto* indicator = fixture.panel.findChild<QLabel*>(QStringLiteral("record_indicator"));
        QVERIFY(indicator != nullptr);
        QCOMPARE(indicator->text(), QStringLiteral("ARMED"));
        fixture.panel.set_recording_state(state);
        QCOMPARE(indicator->text(), text);
        QCOMPARE(accessible_text(indicator), text);
        // The state shows in the status row only; the edge label follows the status level.
        QCOMPARE(fixture.panel.findChild<QLabel*>(QStringLiteral("edge_status"))->text(),
                 QStringLiteral("ARMED"));
        // While the last clip is finished, Start can't be pressed.
        QPushButton* start = button(&fixture.panel, QStringLiteral("Start Recording"));
        QVERIFY(start != nullptr);
        QCOMPARE(start->isEnabled(), state != RecordingState::Finishing);
        fixture.panel.set_recording_state(RecordingState::Idle);
        QVERIFY(start->isEnabled());
    }

    void view_switching_swaps_views_and_tab_styles() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        QPushButton* capture_tab = button(&panel, QStringLiteral("Capture"));
        QPushButton* gif_tab = button(&panel, QStringLiteral("GIF Studio"));
        auto* stack = panel.findChild<QStackedLayout*>();
        QVERIFY(capture_tab && gif_tab && stack);
        QCOMPARE(style_name(capture_tab), QStringLiteral("TabActive.TButton"));
        QCOMPARE(style_name(gif_tab), QStringLiteral("Tab.TButton"));
        QVERIFY(panel.capture_view()->isVisibleTo(&panel));
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(gif_tab, Qt::LeftButton);
            QCOMPARE(panel.current_view(), PanelView::Gif);
            QCOMPARE(style_name(capture_tab), QStringLiteral("Tab.TButton"));
            QCOMPARE(style_name(gif_tab), QStringLiteral("TabActive.TButton"));
            QVERIFY(panel.gif_view()->isVisibleTo(&panel));
            QVERIFY(!panel.capture_view()->isVisibleTo(&panel));
            QVERIFY(stack->currentWidget()->isAncestorOf(panel.gif_view()));

            QTest::mouseClick(capture_tab, Qt::LeftButton);
            QCOMPARE(panel.current_view(), PanelView::Capture);
            QCOMPARE(style_name(capture_tab), QStringLiteral("TabActive.TButton"));
            QCOMPARE(style_name(gif_tab), QStringLiteral("Tab.TButton"));
            QVERIFY(panel.capture_view()->isVisibleTo(&panel));
            QVERIFY(!panel.gif_view()->isVisibleTo(&panel));
            QVERIFY(stack->currentWidget()->isAncestorOf(panel.capture_view()));
        }
        panel.show_view(PanelView::Gif);
        QVERIFY(panel.gif_view()->isVisibleTo(&panel));
    }

    void restyled_tab_repaints_in_its_new_colours() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        QCoreApplication::processEvents();
        const auto colour = [](QWidget* widget) {
            return widget->grab().toImage().pixelColor(3, 3);
        };
        QPushButton* capture_tab = button(&panel, QStringLiteral("Capture"));
        QPushButton* gif_tab = button(&panel, QStringLiteral("GIF Studio"));
        QCOMPARE(colour(capture_tab), QColor(QString::fromLatin1(ACCENT_ALT)));
        QCOMPARE(colour(gif_tab), QColor(QStringLiteral("#14233c")));
        panel.show_view(PanelView::Gif);
        QCOMPARE(colour(capture_tab), QColor(QStringLiteral("#14233c")));
        QCOMPARE(colour(gif_tab), QColor(QString::fromLatin1(ACCENT_ALT)));
    }

    void buttons_show_active_colours_while_pressed_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal");
        QTest::addColumn<QString>("active");
        QTest::newRow("primary") << "Start Recording" << ACCENT << "#76f7df";
        QTest::newRow("secondary") << "Stop"
                                   << "#1a3057"
                                   << "#284372";
        QTest::newRow("danger") << "Delete" << RECORD_RED << "#ff708b";
        QTest::newRow("small") << "Slide Away"
                               << "#14233c"
                               << "#25416f";
        QTest::newRow("tab") << "GIF Studio"
                             << "#14233c"
                             << "#1e3356";
        QTest::newRow("active tab") << "Capture" << ACCENT_ALT << "#8ab8ff";
    }
    // Under the pointer is checked on the X server, where the pointer is real.
    void buttons_show_active_colours_while_pressed() {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        QFETCH(QString, active);
        PanelFixture fixture;
        QPushButton* target = button(&fixture.panel, text);
        QVERIFY(target != nullptr);
        QCoreApplication::processEvents();
        const auto colour = [target] { return target->grab().toImage().pixelColor(2, 2); };
        QCOMPARE(colour(), QColor(normal));
        target->setDown(true);
        QCOMPARE(colour(), QColor(active));
        target->setDown(false);
        QCOMPARE(colour(), QColor(normal));
    }

    void close_request_leaves_the_panel_open() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        QSignalSpy requested(&panel, &ControlPanel::close_requested);
        // The window system's close: the program decides, the window stays.
        QVERIFY(!panel.close());
        QCOMPARE(requested.count(), 1);
        QVERIFY(panel.isVisible());
        QTest::mouseClick(button(&panel, QStringLiteral("Close")), Qt::LeftButton);
        QCOMPARE(requested.count(), 2);
        QVERIFY(panel.isVisible());
    }

    // --- theme ---

    void font_fallback_table_data() {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("weight");
        const QStringList both{"Segoe UI", "Segoe UI Semibold", "DejaVu Sans"};
        const QStringList plain{"Segoe UI", "DejaVu Sans"};
        const QStringList none{"DejaVu Sans"};
        QTest::newRow("regular present") << "Segoe UI" << both << "Segoe UI" << int(QFont::Normal);
        QTest::newRow("semibold present")
            << "Segoe UI Semibold" << both << "Segoe UI Semibold" << int(QFont::Normal);
        QTest::newRow("semibold from regular")
            << "Segoe UI Semibold" << plain << "Segoe UI" << int(QFont::DemiBold);
        QTest::newRow("regular missing") << "Segoe UI" << none << "Sans Here" << int(QFont::Normal);
        QTest::newRow("semibold missing")
            << "Segoe UI Semibold" << none << "Sans Here" << int(QFont::DemiBold);
    }
    void font_fallback_table() {
        QFETCH(QString, wanted);
        QFETCH(QStringList, available);
        QFETCH(QString, family);
        QFETCH(int, weight);
        const ResolvedFont font =
            resolve_font_family(wanted, available, QStringLiteral("Sans Here"));
        QCOMPARE(font.family, family);
        QCOMPARE(int(font.weight), weight);
    }

    void style_sheet_has_every_named_style() {
        const QString sheet =
            build_style_sheet(style_table(), {QStringLiteral("DejaVu Sans")}, "DejaVu Sans");
        for (const char* name :
             {"Panel.TFrame", "Card.TFrame", "Title.TLabel", "Body.TLabel", "Section.TLabel",
              "CardBody.TLabel", "Indicator.TLabel", "Primary.TButton", "Secondary.TButton",
              "Danger.TButton", "TabActive.TButton", "Tab.TButton", "Small.TButton"}) {
            QVERIFY2(sheet.contains(QStringLiteral("[brimStyle=\"%1\"]").arg(QLatin1String(name))),
                     name);
        }
        QVERIFY(
            sheet.contains(QStringLiteral("QPushButton[brimStyle=\"Primary.TButton\"]:hover, "
                                          "QPushButton[brimStyle=\"Primary.TButton\"]:pressed { "
                                          "background-color: #76f7df; }")));
        QVERIFY(sheet.contains(QStringLiteral("padding: 8px 13px;")));
        QVERIFY(sheet.contains(
            QStringLiteral("font-family: \"DejaVu Sans\"; font-size: 21pt; font-weight: 600;")));
    }

    void labels_take_their_fonts() {
        PanelFixture fixture;
        QWidget* root = &fixture.panel;
        QCoreApplication::processEvents();
        QLabel* title = label_with_text(root, QString::fromUtf8(APP_NAME));
        QVERIFY(title != nullptr);
        QCOMPARE(style_name(title), QStringLiteral("Title.TLabel"));
        QCOMPARE(title->font().pointSize(), 21);
        QVERIFY(title->font().weight() >= QFont::DemiBold);
        auto* status = root->findChild<QLabel*>(QStringLiteral("status_text"));
        QCOMPARE(status->font().pointSize(), 10);
        QCOMPARE(status->palette().color(QPalette::WindowText),
                 QColor(QString::fromLatin1(TEXT_MUTED)));
    }

    // --- capture view ---

    void region_and_status_labels_follow_their_values() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        auto* region = panel.findChild<QLabel*>(QStringLiteral("region_text"));
        auto* status = panel.findChild<QLabel*>(QStringLiteral("status_text"));
        QVERIFY(region && status);
        panel.capture_view()->set_region(CaptureRegion{5, 6, 700, 400});
        QCOMPARE(region->text(), QStringLiteral("X 5   Y 6   W 700   H 400"));
        QCOMPARE(accessible_text(region), region->text());
        panel.set_status(QStringLiteral("Recording stopped"), StatusLevel::Info);
        QCOMPARE(status->text(), QStringLiteral("Recording stopped"));
        QCOMPARE(accessible_text(status), QStringLiteral("Recording stopped"));
    }

    // The box is placed without a mouse: numbers typed in the Capture Area, or the arrow keys
    // on its text; what lands off the screen is fitted back, and the fields show what was taken.
    void region_typed_or_moved_from_the_keyboard() {
        AppFixture fixture;
        ControlPanel& panel = fixture.parts.panel;
        RegionOverlay& overlay = fixture.parts.overlay;
        auto* x = qobject_cast<QSpinBox*>(named(panel.capture_view(), "Capture X"));
        auto* width = qobject_cast<QSpinBox*>(named(panel.capture_view(), "Capture Width"));
        auto* region = panel.findChild<QLabel*>(QStringLiteral("region_text"));
        QVERIFY(x && width && region);
        QVERIFY(named(panel.capture_view(), "Capture Y") &&
                named(panel.capture_view(), "Capture Height"));
        overlay.set_region(CaptureRegion{100, 100, 300, 200});
        QCOMPARE(x->value(), 100);

        width->setValue(500);
        QCOMPARE(overlay.region(), (CaptureRegion{100, 100, 500, 200}));
        QCOMPARE(region->text(), QStringLiteral("X 100   Y 100   W 500   H 200"));

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        x->setValue(30000);
        QCOMPARE(overlay.region().x, screen.right() + 1 - 500);
        QCOMPARE(x->value(), screen.right() + 1 - 500);

        overlay.set_region(CaptureRegion{100, 100, 300, 200});
        QVERIFY(region->focusPolicy() & Qt::TabFocus);
        QTest::keyClick(region, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(overlay.region(), (CaptureRegion{110, 100, 300, 200}));
        QTest::keyClick(region, Qt::Key_Up);
        QCOMPARE(overlay.region(), (CaptureRegion{110, 99, 300, 200}));
        QTest::keyClick(region, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(overlay.region(), (CaptureRegion{110, 99, 300, 201}));
        QCOMPARE(width->value(), 300);
        QVERIFY(!region->accessibleDescription().isEmpty());

        // Once a recording is on its way the box holds still, as for the mouse, and the fields
        // go back to what it has.
        const CaptureRegion held = overlay.region();
        for (const RecordingState state : {RecordingState::Starting, RecordingState::Paused}) {
            overlay.set_recording_state(state);
            width->setValue(640);
            QTest::keyClick(region, Qt::Key_Left);
            QCOMPARE(overlay.region(), held);
            QCOMPARE(width->value(), held.width);
        }
        overlay.set_recording_state(RecordingState::Idle);
        overlay.set_countdown(3);
        width->setValue(640);
        QCOMPARE(overlay.region(), held);
        overlay.set_countdown(0);
        width->setValue(640);
        QCOMPARE(overlay.region().width, 640);
    }

    // The edge tab is reached with Tab like any control and opens and closes the panel with
    // Space or Enter.
    void edge_tab_answers_the_keyboard() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        auto* tab = panel.findChild<QFrame*>(QStringLiteral("brimEdgeTab"));
        QVERIFY(tab != nullptr);
        QVERIFY(tab->focusPolicy() & Qt::TabFocus);
        QCOMPARE(tab->accessibleName(), QStringLiteral("Brimsnap panel"));
        QVERIFY(!tab->toolTip().isEmpty());
        const bool before = panel.expanded();
        QTest::keyClick(tab, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(panel.expanded(), !before, 5000);
        QTest::keyClick(tab, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(panel.expanded(), before, 5000);
    }

    void program_writes_the_region_text_at_start_up() {
        AppFixture fixture;
        auto* region = fixture.parts.panel.findChild<QLabel*>(QStringLiteral("region_text"));
        QVERIFY(region != nullptr);
        QVERIFY(!region->text().isEmpty());
        QCOMPARE(region->text(), region_text(fixture.parts.overlay.region()));
    }

    void cards_and_texts_of_both_views() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        const auto card_titles = [](QWidget* view) {
            QStringList titles;
            for (QFrame* frame : view->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
                if (style_name(frame) == QLatin1String("Card.TFrame")) {
                    titles << frame->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)[0]->text();
                }
            }
            return titles;
        };
        auto* scroll = panel.capture_view()->findChild<QScrollArea*>();
        QVERIFY(scroll != nullptr);
        QCOMPARE(card_titles(scroll->widget()),
                 (QStringList{"Live Capture Deck", "Capture Area", "Clip Output",
                              "Capture Settings", "Overlay Flow"}));
        // Deck Controls stays under the scrolled cards, so Start is on screen however short.
        QWidget* deck = panel.capture_view()->action_bar();
        QVERIFY(deck != nullptr);
        QCOMPARE(style_name(deck), QStringLiteral("Card.TFrame"));
        QCOMPARE(deck->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)[0]->text(),
                 QStringLiteral("Deck Controls"));
        QVERIFY(panel.capture_view()->isAncestorOf(deck));
        QVERIFY(!scroll->isAncestorOf(deck));
        QCOMPARE(
            card_titles(panel.gif_view()->findChild<QScrollArea*>()->widget()),
            (QStringList{"GIF Forge", "Source Video", "GIF Output", "Export Controls", "Preview"}));
        QStringList texts;
        for (QLabel* label : panel.capture_view()->findChildren<QLabel*>()) {
            texts << label->text();
        }
        for (const char* tip :
             {"- Open the green capture box and drag it around any area on your desktop.",
              "- When recording starts, the box turns red and the right-side menu slides away.",
              "- A mini command bar stays visible with stop, pause, and end/delete options.",
              "fps"}) {
            QVERIFY2(texts.contains(QString::fromUtf8(tip)), tip);
        }
        QVERIFY(
            texts.contains(QStringLiteral("Define the record zone, choose a folder, and let "
                                          "Brimsnap slide away while the mini bar stays in "
                                          "command.")));
    }

    void capture_view_buttons_emit_their_intent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("intent");
        QTest::addColumn<QVariantList>("arguments");
        QTest::newRow("Show Overlay")
            << "Show Overlay" << QString() << "show_overlay_requested" << QVariantList();
        QTest::newRow("720p") << "720p" << QString() << "preset_requested"
                              << QVariantList{1280, 720};
        QTest::newRow("1080p") << "1080p" << QString() << "preset_requested"
                               << QVariantList{1920, 1080};
        QTest::newRow("Browse") << "Browse"
                                << "Clip Folder"
                                << "browse_folder_requested" << QVariantList();
        QTest::newRow("Start Recording")
            << "Start Recording" << QString() << "start_requested" << QVariantList();
        QTest::newRow("Stop") << "Stop" << QString() << "stop_requested" << QVariantList();
        QTest::newRow("Delete") << "Delete" << QString() << "delete_requested" << QVariantList();
        QTest::newRow("Refresh") << "Refresh" << QString() << "refresh_devices_requested"
                                 << QVariantList();
    }
    void capture_view_buttons_emit_their_intent() {
        QFETCH(QString, text);
        QFETCH(QString, description);
        QFETCH(QString, intent);
        QFETCH(QVariantList, arguments);
        HostedView<CaptureView, CaptureForm> hosted;
        CaptureView& view = *hosted.view;
        const IntentSpies spies(&view);
        QCOMPARE(spies.names(),
                 (QStringList{"browse_folder_requested", "delete_requested", "preset_requested",
                              "refresh_devices_requested", "region_requested",
                              "show_overlay_requested", "start_requested", "stop_requested"}));
        QPushButton* target = button(&view, text, description);
        QVERIFY(target != nullptr);
        // Named by its text; a Browse button also by what it browses for, as there are several.
        const QString name =
            description.isEmpty() ? text : QStringLiteral("Browse for %1").arg(description);
        QCOMPARE(target->accessibleName(), name);
        QCOMPARE(accessible_text(target), name);
        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(spies.emitted(), (QMap<QString, int>{{intent, 1}}));
        QCOMPARE(spies.arguments(intent), arguments);
    }

    void labeled_row_without_browse_has_no_button() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        panel.resize(440, 990);
        QCoreApplication::processEvents();
        for (QWidget* view : {static_cast<QWidget*>(panel.capture_view()),
                              static_cast<QWidget*>(panel.gif_view())}) {
            const bool capture = view == panel.capture_view();
            panel.show_view(capture ? PanelView::Capture : PanelView::Gif);
            QCoreApplication::processEvents();
            QWidget* folder =
                named(view, capture ? QStringLiteral("Clip Folder") : QStringLiteral("GIF Folder"));
            QVERIFY(folder != nullptr);
            QList<QPushButton*> browse = folder->parentWidget()->findChildren<QPushButton*>();
            QCOMPARE(browse.size(), 1);
            QCOMPARE(browse[0]->text(), QStringLiteral("Browse"));
            QCOMPARE(style_name(browse[0]), QStringLiteral("Secondary.TButton"));
            QCOMPARE(browse[0]->x() - (folder->geometry().right() + 1), 8);
            QWidget* plain =
                named(view, capture ? QStringLiteral("Prefix") : QStringLiteral("Name"));
            QVERIFY(plain != nullptr);
            QWidget* row = plain->parentWidget();
            QVERIFY(row->findChildren<QPushButton*>().isEmpty());
            QCOMPARE(plain->geometry().right(), row->width() - 1);
            // Rows fill their card, so the entry reaches the card's padding (16 px inside its
            // 1 px ring).
            QCOMPARE(row->parentWidget()->width() - (row->geometry().right() + 1), 17);
            QCOMPARE(row->x(), 17);
        }
        // The text fits its card at the panel's width, with nothing cut off at the right.
        for (QWidget* view : {static_cast<QWidget*>(panel.capture_view()),
                              static_cast<QWidget*>(panel.gif_view())}) {
            QVERIFY(view->minimumSizeHint().width() <= view->parentWidget()->width());
        }
    }

    void entries_are_bound_both_ways() {
        PanelFixture fixture;
        ControlPanel& panel = fixture.panel;
        auto* prefix = qobject_cast<QLineEdit*>(named(panel.capture_view(), "Prefix"));
        QVERIFY(prefix != nullptr);
        QCOMPARE(prefix->text(), QStringLiteral("brimsnap-clip"));
        prefix->selectAll();
        QTest::keyClicks(prefix, QStringLiteral("take two"));
        QCOMPARE(fixture.capture.record_name().text(), QStringLiteral("take two"));
        fixture.capture.record_name().set(QStringLiteral("other"));
        QCOMPARE(prefix->text(), QStringLiteral("other"));
        panel.show_view(PanelView::Gif);
        auto* source = qobject_cast<QLineEdit*>(named(panel.gif_view(), "Source Video"));
        QVERIFY(source != nullptr);
        fixture.gif.selected_video().set(QStringLiteral("/clips/a.mp4"));
        QCOMPARE(source->text(), QStringLiteral("/clips/a.mp4"));
    }

    void folder_choosers_fill_or_leave_their_values() {
        AppFixture fixture;
        CaptureForm& capture = fixture.parts.capture;
        GifForm& gif = fixture.parts.gif;
        ControlPanel& panel = fixture.parts.panel;
        const QString clips = capture.output_dir().text();
        fixture.script->folder_answers = {QString(), QStringLiteral("/chosen/clips")};
        QPushButton* browse = button(panel.capture_view(), QStringLiteral("Browse"));
        QVERIFY(browse != nullptr);
        QTest::mouseClick(browse, Qt::LeftButton);  // cancelled
        QCOMPARE(capture.output_dir().text(), clips);
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(capture.output_dir().text(), QStringLiteral("/chosen/clips"));
        QCOMPARE(qobject_cast<QLineEdit*>(named(panel.capture_view(), "Clip Folder"))->text(),
                 QStringLiteral("/chosen/clips"));
        QCOMPARE(fixture.script->calls.size(), size_t(2));
        QCOMPARE(fixture.script->calls[0].kind, QStringLiteral("folder"));
        QCOMPARE(fixture.script->calls[0].text, QStringLiteral("Choose clip folder"));
        QCOMPARE(fixture.script->calls[0].start_dir, clips);

        const QString gifs = gif.gif_dir().text();
        fixture.script->folder_answers = {QString(), QStringLiteral("/chosen/gifs")};
        panel.show_view(PanelView::Gif);
        QPushButton* gif_browse = button(panel.gif_view(), "Browse", QStringLiteral("GIF Folder"));
        QVERIFY(gif_browse != nullptr);
        QTest::mouseClick(gif_browse, Qt::LeftButton);
        QCOMPARE(gif.gif_dir().text(), gifs);
        QTest::mouseClick(gif_browse, Qt::LeftButton);
        QCOMPARE(gif.gif_dir().text(), QStringLiteral("/chosen/gifs"));
        QCOMPARE(fixture.script->calls.size(), size_t(4));
        QCOMPARE(fixture.script->calls[2].kind, QStringLiteral("folder"));
        QCOMPARE(fixture.script->calls[2].text, QStringLiteral("Choose GIF folder"));
        QCOMPARE(fixture.script->calls[2].start_dir, gifs);
    }

    void frame_rate_keeps_typed_text_and_steps_within_range() {
        PanelFixture fixture;
        BoundValue& fps = fixture.capture.record_fps();
        auto* spin =
            qobject_cast<QAbstractSpinBox*>(named(fixture.panel.capture_view(), "Frame Rate"));
        QVERIFY(spin != nullptr);
        QCOMPARE(spin->text(), QStringLiteral("30"));
        auto* edit = spin->findChild<QLineEdit*>();
        QVERIFY(edit != nullptr);
        const auto type = [&](const QString& text) {
            edit->selectAll();
            QTest::keyClicks(edit, text);
        };
        type(QStringLiteral("75"));
        QCOMPARE(fps.text(), QStringLiteral("75"));
        QCOMPARE(fps.whole(), 75);
        QTest::keyClick(spin, Qt::Key_Down);  // the arrows bring it back into range
        QCOMPARE(fps.whole(), 60);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(fps.whole(), 60);
        QTest::keyClick(spin, Qt::Key_Down);
        QCOMPARE(fps.whole(), 59);
        QCOMPARE(spin->text(), QStringLiteral("59"));
        type(QStringLiteral("5"));
        QCOMPARE(fps.text(), QStringLiteral("5"));
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(fps.whole(), 10);
        type(QStringLiteral("fast"));
        QCOMPARE(fps.text(), QStringLiteral("fast"));
        spin->clearFocus();
        QCoreApplication::processEvents();
        QCOMPARE(spin->text(), QStringLiteral("fast"));  // kept for the recording to refuse
        QCOMPARE(fps.text(), QStringLiteral("fast"));
        fps.set(24);
        QCOMPARE(spin->text(), QStringLiteral("24"));
    }

    void audio_row_without_devices() {
        PanelFixture fixture;
        CaptureView* view = fixture.panel.capture_view();
        auto* combo = view->findChild<QComboBox*>();
        QLabel* note = label_with_text(view, QStringLiteral("No audio input detected yet."));
        QVERIFY(combo && note);
        QVERIFY(fixture.capture.audio_devices().isEmpty());
        QVERIFY(!combo->isEnabled());
        QCOMPARE(combo->count(), 0);
        QVERIFY(note->isVisibleTo(&fixture.panel));
        QCOMPARE(note->parentWidget(), combo->parentWidget());
        QVERIFY(note->x() > combo->x());
        auto* include = qobject_cast<QCheckBox*>(named(view, "Include Audio"));
        QVERIFY(include != nullptr && include->isEnabled());
        QTest::mouseClick(include, Qt::LeftButton);
        QVERIFY(fixture.capture.audio_enabled().flag());
        fixture.capture.audio_enabled().set(false);
        QVERIFY(!include->isChecked());
    }

    void audio_row_follows_the_device_list() {
        PanelFixture fixture;
        CaptureView* view = fixture.panel.capture_view();
        auto* combo = view->findChild<QComboBox*>();
        QLabel* note = label_with_text(view, QStringLiteral("No audio input detected yet."));
        QVERIFY(combo && note);
        fixture.capture.set_audio_devices({QStringLiteral("mic"), QStringLiteral("monitor")});
        QVERIFY(combo->isEnabled());
        QVERIFY(!note->isVisibleTo(&fixture.panel));
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), QStringLiteral("mic"));
        fixture.capture.set_audio_devices({});
        QVERIFY(!combo->isEnabled());
        QCOMPARE(combo->count(), 0);
        QVERIFY(note->isVisibleTo(&fixture.panel));
    }

    void audio_row_with_devices() {
        use_ffmpeg(listing_ffmpeg_);
        AppFixture fixture;
        CaptureForm& capture = fixture.parts.capture;
        CaptureView* view = fixture.parts.panel.capture_view();
        auto* combo = view->findChild<QComboBox*>();
        QLabel* note = label_with_text(view, QStringLiteral("No audio input detected yet."));
        QVERIFY(combo && note);
        QCOMPARE(capture.audio_devices(),
                 (QStringList{"alsa_input.usb-mic.analog-stereo", "alsa_output.monitor"}));
        QVERIFY(combo->isEnabled());
        QVERIFY(!combo->isEditable());
        QVERIFY(!note->isVisibleTo(&fixture.parts.panel));
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), capture.audio_device().text());
        QCOMPARE(capture.audio_device().text(), QStringLiteral("alsa_input.usb-mic.analog-stereo"));
        emit combo->activated(1);
        QCOMPARE(capture.audio_device().text(), QStringLiteral("alsa_output.monitor"));
        capture.audio_device().set(QStringLiteral("alsa_input.usb-mic.analog-stereo"));
        QCOMPARE(combo->currentIndex(), 0);
    }

    void refresh_button_sits_beside_the_device_list_data() {
        QTest::addColumn<bool>("with_devices");
        QTest::newRow("no devices, note shown") << false;
        QTest::newRow("devices") << true;
    }
    void refresh_button_sits_beside_the_device_list() {
        QFETCH(bool, with_devices);
        PanelFixture fixture;
        if (with_devices) {
            fixture.capture.set_audio_devices({"alsa_input.usb-mic.analog-stereo"});
        }
        CaptureView* view = fixture.panel.capture_view();
        auto* combo = view->findChild<QComboBox*>();
        QLabel* note = label_with_text(view, QStringLiteral("No audio input detected yet."));
        QPushButton* refresh = button(view, QStringLiteral("Refresh"));
        QVERIFY(refresh != nullptr && combo != nullptr && note != nullptr);
        QVERIFY(refresh->isEnabled());
        QCOMPARE(accessible_text(refresh), QStringLiteral("Refresh"));
        QCOMPARE(style_name(refresh), QStringLiteral("Secondary.TButton"));
        // The theme reaches it: its padding shows the secondary button colour.
        QCOMPARE(refresh->grab().toImage().pixelColor(3, 3), QColor(QStringLiteral("#1a3057")));
        QCOMPARE(refresh->parentWidget(), combo->parentWidget());
        // On the list's line, right of it, and (with the note) inside the card's padding.
        auto* card = qobject_cast<QFrame*>(refresh->parentWidget());
        QVERIFY(card != nullptr);
        QCOMPARE(refresh->geometry().center().y(), combo->geometry().center().y());
        QVERIFY(refresh->x() > combo->geometry().right());
        const int inner_right = card->width() - card->layout()->contentsMargins().right();
        QWidget* last = with_devices ? static_cast<QWidget*>(refresh) : note;
        QVERIFY(last->isVisibleTo(&fixture.panel));
        QVERIFY2(
            last->geometry().right() < inner_right,
            qPrintable(QStringLiteral("%1 >= %2").arg(last->geometry().right()).arg(inner_right)));
        QVERIFY(combo->width() >= char_width(combo, 6));
        QVERIFY(refresh->width() >= refresh->sizeHint().width());
    }

    void refresh_refills_the_list_data() {
        QTest::addColumn<QString>("listing");  // "" = the fake crashes
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("status");
        const QString chosen = QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo");
        const QStringList start_up{"brim_null.monitor", chosen,
                                   "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"};
        QTest::newRow("choice still listed")
            << "Auto-detected sources for pulse:\n  usb_mic [USB] (none)\n* " + chosen +
                   " [Built-in] (none)\n"
            << QStringList{"usb_mic", chosen} << chosen << "Found 2 audio inputs";
        QTest::newRow("choice gone") << "Auto-detected sources for pulse:\n* usb_mic [USB] (none)\n"
                                     << QStringList{"usb_mic"} << "usb_mic"
                                     << "Found 1 audio input";
        QTest::newRow("none") << "Auto-detected sources for pulse:\nCannot list sources: Generic "
                                 "error in an external library\n"
                              << QStringList{} << ""
                              << "No audio inputs found";
        QTest::newRow("fails: the list stays")
            << "" << start_up << chosen
            << "The audio inputs could not be listed: FFmpeg stopped unexpectedly.";
    }
    void refresh_refills_the_list() {
        QFETCH(QString, listing);
        QFETCH(QStringList, devices);
        QFETCH(QString, chosen);
        QFETCH(QString, status);
        use_ffmpeg(fixture_path("fake_ffmpeg_listing.sh"));
        AppFixture fixture;
        CaptureForm& capture = fixture.parts.capture;
        CaptureView* view = fixture.parts.panel.capture_view();
        auto* combo = view->findChild<QComboBox*>();
        QLabel* note = label_with_text(view, QStringLiteral("No audio input detected yet."));
        QCOMPARE(capture.audio_devices().size(), 3);
        emit combo->activated(1);
        QCOMPARE(capture.audio_device().text(),
                 QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"));

        if (listing.isEmpty()) {
            qputenv("FAKE_LISTING_CRASH", "1");
        } else {
            const QString file = dir_.filePath(QStringLiteral("refresh-listing.txt"));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(listing.toUtf8());
            out.close();
            qputenv("FAKE_LISTING", file.toLocal8Bit());
        }
        QPushButton* refresh = button(view, QStringLiteral("Refresh"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), 10000);

        QCOMPARE(capture.audio_devices(), devices);
        QCOMPARE(capture.audio_device().text(), chosen);
        QStringList offered;
        for (int i = 0; i < combo->count(); ++i) {
            offered << combo->itemText(i);
        }
        QCOMPARE(offered, devices);
        QCOMPARE(combo->currentText(), chosen);
        QCOMPARE(combo->isEnabled(), !devices.isEmpty());
        QCOMPARE(note->isVisibleTo(&fixture.parts.panel), devices.isEmpty());
        QCOMPARE(fixture.parts.panel.findChild<QLabel*>("status_text")->text(), status);
        QCOMPARE(fixture.parts.panel.findChild<QLabel*>("edge_status")->text(),
                 QStringLiteral("ARMED"));
        QCOMPARE(fixture.script->calls.size(), size_t{0});
    }

    void refresh_leaves_the_ui_running() {
        use_ffmpeg(fixture_path("fake_ffmpeg_listing.sh"));
        qputenv("FAKE_LISTING", fixture_path("listings/pulse_no_server.txt").toLocal8Bit());
        AppFixture fixture;
        CaptureForm& capture = fixture.parts.capture;
        QVERIFY(capture.audio_devices().isEmpty());
        qunsetenv("FAKE_LISTING");
        qputenv("FAKE_LISTING_DELAY", "1");  // the fake answers after a second
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QPushButton* refresh =
            button(fixture.parts.panel.capture_view(), QStringLiteral("Refresh"));
        QSignalSpy listings(&capture, &CaptureForm::audio_devices_changed);
        QTest::mouseClick(refresh, Qt::LeftButton);
        QVERIFY(!refresh->isEnabled());
        // Asked again while it runs (the button is disabled, the intent is not): one listing.
        emit fixture.parts.panel.capture_view()->refresh_devices_requested();
        QTest::mouseClick(refresh, Qt::LeftButton);  // disabled: nothing happens
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), 10000);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QCOMPARE(listings.count(), 1);
        QCOMPARE(capture.audio_devices().size(), 3);
        QCOMPARE(fixture.parts.panel.findChild<QLabel*>("status_text")->text(),
                 QStringLiteral("Found 3 audio inputs"));
    }

    void refresh_without_ffmpeg_says_so() {
        const QString copy = dir_.filePath(QStringLiteral("vanishing-ffmpeg"));
        QVERIFY(QFile::copy(silent_ffmpeg_, copy));
        use_ffmpeg(copy);
        AppFixture fixture;
        QVERIFY(QFile::remove(copy));
        QPushButton* refresh =
            button(fixture.parts.panel.capture_view(), QStringLiteral("Refresh"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QCOMPARE(fixture.script->count("error"), 1);
        QVERIFY(refresh->isEnabled());
    }

    // --- the program behind the buttons ---

    void buttons_run_their_actions() {
        AppFixture fixture;
        ControlPanel& panel = fixture.parts.panel;
        RegionOverlay& overlay = fixture.parts.overlay;
        auto* region = panel.findChild<QLabel*>(QStringLiteral("region_text"));
        // Each preset as large as this screen allows, and the label says the size taken.
        const QRect available = panel.screen()->availableGeometry();
        QTest::mouseClick(button(&panel, QStringLiteral("1080p")), Qt::LeftButton);
        QCOMPARE(overlay.region().width, std::min(1920, available.width()) / 2 * 2);
        QCOMPARE(overlay.region().height, std::min(1080, available.height()) / 2 * 2);
        QTest::mouseClick(button(&panel, QStringLiteral("720p")), Qt::LeftButton);
        const CaptureRegion taken = overlay.region();
        QCOMPARE(taken.width, std::min(1280, available.width()) / 2 * 2);
        QCOMPARE(region->text(), QStringLiteral("X %1   Y %2   W %3   H %4")
                                     .arg(taken.x)
                                     .arg(taken.y)
                                     .arg(taken.width)
                                     .arg(taken.height));
        QVERIFY(overlay.isVisible());
        QVERIFY(panel.expanded());  // the presets show the overlay, which expands the panel
        panel.collapse();
        overlay.hide();
        QTest::mouseClick(button(&panel, QStringLiteral("Show Overlay")), Qt::LeftButton);
        QVERIFY(panel.expanded());
        QVERIFY(overlay.isVisible());
    }

    void stop_and_delete_without_a_recording_say_so() {
        AppFixture fixture;
        ControlPanel& panel = fixture.parts.panel;
        auto* status = panel.findChild<QLabel*>(QStringLiteral("status_text"));
        QTest::mouseClick(button(&panel, QStringLiteral("Stop")), Qt::LeftButton);
        QCOMPARE(status->text(), QStringLiteral("Ready"));
        QTest::mouseClick(button(&panel, QStringLiteral("Delete")), Qt::LeftButton);
        QCOMPARE(status->text(), QStringLiteral("No active recording to delete"));
        QVERIFY(fixture.script->calls.empty());  // no question asked
        QCOMPARE(fixture.parts.recorder.state(), RecordingState::Idle);
    }

    void audio_without_a_device_refuses_to_start() {
        AppFixture fixture;
        ControlPanel& panel = fixture.parts.panel;
        QVERIFY(fixture.parts.capture.audio_devices().isEmpty());
        QTest::mouseClick(qobject_cast<QCheckBox*>(named(panel.capture_view(), "Include Audio")),
                          Qt::LeftButton);
        QTest::mouseClick(button(&panel, QStringLiteral("Start Recording")), Qt::LeftButton);
        QCOMPARE(fixture.script->count(QStringLiteral("error")), 1);
        QCOMPARE(fixture.script->last_text(QStringLiteral("error")),
                 QStringLiteral("Select an audio device before recording with sound."));
        QCOMPARE(fixture.parts.recorder.state(), RecordingState::Idle);
    }

    void close_button_closes() {
        AppFixture fixture;
        fixture.parts.overlay.show();
        QTest::mouseClick(button(&fixture.parts.panel, QStringLiteral("Close")), Qt::LeftButton);
        QVERIFY(!fixture.parts.panel.isVisible());
        QVERIFY(!fixture.parts.overlay.isVisible());
        QVERIFY(!fixture.parts.toolbar.isVisible());
    }

    // --- GIF Studio view ---

    void start_up_value_labels() {
        PanelFixture fixture;
        const QStringList labels{"Start",  "Length",     "Frame Delay", "Width",
                                 "Colors", "Saturation", "Fade In",     "Fade Out"};
        QStringList shown;
        for (const QString& label : labels) {
            shown << value_text(&fixture.panel, label);
        }
        QCOMPARE(shown, (QStringList{"00:00.00", "4.00s", "50 ms", "480 px", "96 max", "1.00x",
                                     "0.00s", "0.00s"}));
    }

    // Scrolling the panel over a slider or a choice moves the page, not the value; with the
    // keyboard focus on the control the wheel is its own.
    void wheel_changes_only_a_focused_control_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("slider") << "Length";
        QTest::newRow("choice") << "Countdown";
    }
    void wheel_changes_only_a_focused_control() {
        QFETCH(QString, control);
        HostedView<GifView, GifForm> gif;
        HostedView<CaptureView, CaptureForm> capture;
        QWidget* target = named(&gif.host, control);
        if (target == nullptr) {
            target = named(&capture.host, control);
        }
        QVERIFY(target != nullptr);
        int passed_on = 0;
        EventCounter counter(QEvent::Wheel, &passed_on);
        target->parentWidget()->installEventFilter(&counter);
        const auto value = [target] {
            if (auto* slider = qobject_cast<QAbstractSlider*>(target)) {
                return slider->value();
            }
            return qobject_cast<QComboBox*>(target)->currentIndex();
        };
        const auto wheel = [target] {
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // As from the window system (sendEvent would make it the program's own): only such
            // wheel events go on to the parents.
            QSpontaneKeyEvent::setSpontaneous(&event);
            QApplication::instance()->notify(target, &event);
        };
        const int before = value();
        for (int step = 0; step < 3; ++step) {
            wheel();
        }
        QCOMPARE(value(), before);
        QCOMPARE(passed_on, 3);
        QVERIFY(!target->hasFocus());

        target->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(target->window()));
        target->setFocus(Qt::TabFocusReason);
        QVERIFY(target->hasFocus());
        wheel();
        QVERIFY(value() != before);
    }

    void sliders_write_reals_and_labels_follow_every_write() {
        PanelFixture fixture;
        GifForm& gif = fixture.gif;
        GifView* view = fixture.panel.gif_view();
        auto* delay = qobject_cast<ValueSlider*>(named(view, "Frame Delay"));
        QVERIFY(delay != nullptr);
        QCOMPARE(delay->value_at(0), 20.0);
        QCOMPARE(delay->value_at(ValueSlider::STEPS), 200.0);
        QCOMPARE(delay->value(), delay->position_of(50));
        delay->setValue(delay->position_of(37.8));
        QVERIFY(std::abs(gif.frame_ms().real() - 37.8) < 0.01);
        QCOMPARE(gif.frame_ms().whole(), 37);
        QCOMPARE(value_text(view, "Frame Delay"), QStringLiteral("37 ms"));
        gif.frame_ms().set(37.8);
        QCOMPARE(value_text(view, "Frame Delay"), QStringLiteral("37 ms"));

        gif.trim_start().set(65.5);  // beyond the slider's 30 s: the text still shows it
        QCOMPARE(value_text(view, "Start"), QStringLiteral("01:05.50"));
        QCOMPARE(qobject_cast<QSlider*>(named(view, "Start"))->value(), ValueSlider::STEPS);
        gif.use_source(QStringLiteral("/clips/a.mp4"), 10.0);  // a source 10 s long
        gif.trim_start().set(12.0);
        QCOMPARE(value_text(view, "Start"), QStringLiteral("00:10.00"));
        gif.trim_duration().set(2.345);
        QCOMPARE(value_text(view, "Length"), QStringLiteral("2.35s"));
        auto* saturation = qobject_cast<ValueSlider*>(named(view, "Saturation"));
        saturation->setValue(ValueSlider::STEPS);
        QCOMPARE(gif.gif_saturation().real(), 2.2);
        QCOMPARE(value_text(view, "Saturation"), QStringLiteral("2.20x"));
        auto* width = qobject_cast<ValueSlider*>(named(view, "Width"));
        width->setValue(0);
        QCOMPARE(value_text(view, "Width"), QStringLiteral("200 px"));
        // A rounded handle position isn't written back over the value it shows.
        gif.fade_in().set(1.23456);
        QCOMPARE(gif.fade_in().real(), 1.23456);
        QCOMPARE(value_text(view, "Fade In"), QStringLiteral("1.23s"));
    }

    void loop_and_create_gif_controls() {
        PanelFixture fixture;
        GifView* view = fixture.panel.gif_view();
        auto* loop = qobject_cast<QCheckBox*>(named(view, "Loop Forever"));
        QVERIFY(loop != nullptr);
        QVERIFY(loop->isChecked());
        loop->click();
        QVERIFY(!fixture.gif.loop_forever().flag());
        QPushButton* create = button(view, QStringLiteral("Create GIF"));
        QVERIFY(create != nullptr);
        QCOMPARE(style_name(create), QStringLiteral("Primary.TButton"));
    }

    void gif_view_buttons_emit_their_intent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("intent");
        QTest::newRow("source Browse") << "Browse"
                                       << "Source Video"
                                       << "browse_source_requested";
        QTest::newRow("folder Browse") << "Browse"
                                       << "GIF Folder"
                                       << "browse_folder_requested";
        QTest::newRow("Create GIF") << "Create GIF" << QString() << "export_requested";
    }
    void gif_view_buttons_emit_their_intent() {
        QFETCH(QString, text);
        QFETCH(QString, description);
        QFETCH(QString, intent);
        HostedView<GifView, GifForm> hosted;
        GifView& view = *hosted.view;
        const IntentSpies spies(&view);
        QCOMPARE(spies.names(),
                 (QStringList{"browse_folder_requested", "browse_source_requested",
                              "cancel_export_requested", "export_requested", "source_entered"}));
        QPushButton* target = button(&view, text, description);
        QVERIFY(target != nullptr);
        // Named by its text; a Browse button also by what it browses for, as there are several.
        const QString name =
            description.isEmpty() ? text : QStringLiteral("Browse for %1").arg(description);
        QCOMPARE(target->accessibleName(), name);
        QCOMPARE(accessible_text(target), name);
        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(spies.emitted(), (QMap<QString, int>{{intent, 1}}));
    }

    void create_gif_turns_into_cancel_while_exporting() {
        HostedView<GifView, GifForm> hosted;
        GifView& view = *hosted.view;
        const IntentSpies spies(&view);
        QPushButton* create = button(&view, QStringLiteral("Create GIF"));
        QVERIFY(create != nullptr);

        view.set_exporting(true);
        QCOMPARE(create->text(), QStringLiteral("Cancel"));
        QCOMPARE(create->accessibleName(), QStringLiteral("Cancel"));
        QCOMPARE(accessible_text(create), QStringLiteral("Cancel"));
        QCOMPARE(style_name(create), QStringLiteral("Danger.TButton"));
        QTest::mouseClick(create, Qt::LeftButton);
        QCOMPARE(spies.emitted(), (QMap<QString, int>{{"cancel_export_requested", 1}}));

        view.set_exporting(false);
        QCOMPARE(create->text(), QStringLiteral("Create GIF"));
        QCOMPARE(create->accessibleName(), QStringLiteral("Create GIF"));
        QCOMPARE(accessible_text(create), QStringLiteral("Create GIF"));
        QCOMPARE(style_name(create), QStringLiteral("Primary.TButton"));
        QTest::mouseClick(create, Qt::LeftButton);
        QCOMPARE(spies.emitted(),
                 (QMap<QString, int>{{"cancel_export_requested", 1}, {"export_requested", 1}}));
    }

    void progress_bar_follows_the_export_data() {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("value");
        QTest::newRow("start") << 0.0 << 0;
        QTest::newRow("half") << 0.5 << 50;
        QTest::newRow("just under whole") << 0.999 << 99;
        QTest::newRow("whole") << 1.0 << 100;
        QTest::newRow("below") << -0.25 << 0;
        QTest::newRow("beyond") << 1.7 << 100;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 100;
    }
    void progress_bar_follows_the_export() {
        QFETCH(double, fraction);
        QFETCH(int, value);
        HostedView<GifView, GifForm> hosted;
        GifView& view = *hosted.view;
        auto* bar = view.findChild<QProgressBar*>(QStringLiteral("export_progress"));
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QVERIFY(!bar->isVisibleTo(&view));
        view.set_exporting(true);
        QVERIFY(bar->isVisibleTo(&view));
        QCOMPARE(bar->value(), 0);
        view.set_progress(0.42);
        view.set_progress(fraction);
        QCOMPARE(bar->value(), value);
        // A fraction that is no number leaves the bar where it was.
        view.set_progress(std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(bar->value(), value);
        view.set_exporting(false);
        QVERIFY(!bar->isVisibleTo(&view));
        // The next export starts from an empty bar.
        view.set_exporting(true);
        QCOMPARE(bar->value(), 0);
    }

    // --- accessibility ---

    void every_control_has_its_accessible_name() {
        PanelFixture fixture;
        QWidget* root = &fixture.panel;
        for (QPushButton* control : root->findChildren<QPushButton*>()) {
            const QString browsed = control->accessibleDescription();
            QCOMPARE(control->accessibleName(), control->text() == QLatin1String("Browse")
                                                    ? QStringLiteral("Browse for %1").arg(browsed)
                                                    : control->text());
        }
        for (QCheckBox* control : root->findChildren<QCheckBox*>()) {
            QCOMPARE(control->accessibleName(), control->text());
        }
        QStringList entries;
        for (QLineEdit* control : root->findChildren<QLineEdit*>()) {
            // A spin box's or an editable combo box's own entry goes by the box's name.
            if (qobject_cast<QAbstractSpinBox*>(control->parentWidget()) == nullptr &&
                qobject_cast<QComboBox*>(control->parentWidget()) == nullptr) {
                entries << control->accessibleName();
            }
        }
        entries.sort();
        QCOMPARE(entries,
                 (QStringList{"Clip Folder", "GIF Folder", "Name", "Prefix", "Source Video"}));
        QStringList sliders;
        for (QSlider* control : root->findChildren<QSlider*>()) {
            sliders << control->accessibleName();
        }
        QCOMPARE(sliders, (QStringList{"Start", "Length", "Frame Delay", "Width", "Quality",
                                       "Colors", "Lossy", "Saturation", "Fade In", "Fade Out"}));
        QStringList spins;
        for (QAbstractSpinBox* control : root->findChildren<QAbstractSpinBox*>()) {
            spins << control->accessibleName();
        }
        spins.sort();
        QCOMPARE(spins, (QStringList{"Capture Height", "Capture Width", "Capture X", "Capture Y",
                                     "Frame Rate"}));
        QStringList lists;
        for (QComboBox* control : root->findChildren<QComboBox*>()) {
            lists << control->accessibleName();
        }
        lists.sort();
        QCOMPARE(lists, (QStringList{"Audio Device", "Content", "Countdown", "Encoder", "Fit under",
                                     "Format"}));
        // Through the accessibility tree, as a screen reader asks.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(
            named(fixture.panel.capture_view(), QStringLiteral("Frame Rate")));
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Frame Rate"));
        QCOMPARE(accessible_text(button(root, QStringLiteral("Start Recording"))),
                 QStringLiteral("Start Recording"));
    }

  private:
    QString write_fake(const QString& name, const QString& listing) {
        QString path = dir_.filePath(name);
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly)) {
            return {};
        }
        script.write("#!/bin/sh\ncat <<'EOF'\n");
        script.write(listing.toUtf8());
        script.write("EOF\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QTemporaryDir dir_;
    QString silent_ffmpeg_;
    QString listing_ffmpeg_;
};

QTEST_MAIN(TestPanel)
#include "test_panel.moc"
