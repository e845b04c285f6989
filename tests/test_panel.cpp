#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "shell/constants.h"
#include "support/app_fixture.h"
#include "tooling/device_listing.h"
#include "ui/panel_animation.h"
#include "ui/theme.h"
#include "ui/widgets.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;

namespace {

// Waits for the intro slide to begin, then runs the pending steps at once.
void finish_slide(BrimsnapApp& app) {
    int guard = 0;
    while (app.slide_after_id->isActive() && guard++ < 1000) {
        app.slide_after_id->stop();
        app._slide_step();
    }
}

void settle(BrimsnapApp& app) {
    QTRY_VERIFY_WITH_TIMEOUT(app.panel_expanded, 5000);
    finish_slide(app);
}

QWidget* named(QWidget* root, const QString& accessible_name) {
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->accessibleName() == accessible_name && widget->isVisibleTo(root)) {
            return widget;
        }
    }
    return nullptr;
}

QPushButton* button(QWidget* root, const QString& text) {
    for (QPushButton* candidate : root->findChildren<QPushButton*>()) {
        if (candidate->text() == text) {
            return candidate;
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

}  // namespace

class TestPanel : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        silent_ffmpeg_ = write_fake(QStringLiteral("silent"), QString());
        listing_ffmpeg_ =
            write_fake(QStringLiteral("listing"),
                       QStringLiteral("Auto-detected sources for pulse:\n"
                                      "* alsa_input.usb-mic.analog-stereo [USB Mic] (none)\n"
                                      "  alsa_output.monitor [Monitor of Speakers] (none)\n"));
    }
    void init() {
        qputenv("BRIMSNAP_FFMPEG", silent_ffmpeg_.toLocal8Bit());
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
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("expanded");
        QTest::addColumn<int>("collapsed");
        QTest::newRow("1366x768: runs past the bottom") << QSize(1366, 768) << 760 << 902 << 1308;
        QTest::newRow("849 tall") << QSize(1280, 849) << 760 << 816 << 1222;
        QTest::newRow("850 tall") << QSize(1280, 850) << 760 << 816 << 1222;
        QTest::newRow("851 tall") << QSize(1280, 851) << 761 << 816 << 1222;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << 990 << 1456 << 1862;
    }
    void geometry_for_screens() {
        QFETCH(QSize, screen);
        QFETCH(int, height);
        QFETCH(int, expanded);
        QFETCH(int, collapsed);
        const PanelGeometry geometry = panel_geometry_for(screen);
        QCOMPARE(geometry.width, 440);
        QCOMPARE(geometry.visible_tab_width, 58);
        QCOMPARE(geometry.height, height);
        QCOMPARE(geometry.y, 40);
        QCOMPARE(geometry.x_expanded, expanded);
        QCOMPARE(geometry.x_collapsed, collapsed);
        QCOMPARE(screen.width() - geometry.x_collapsed, 58);
        QCOMPARE(screen.width() - (geometry.x_expanded + geometry.width), 24);
    }

    // --- the panel window ---

    void starts_hidden_until_built_then_collapsed() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QVERIFY(fixture.root->isVisible());
        QCOMPARE(fixture.root->geometry(), QRect(app.panel_x_collapsed, 40, 440, app.panel_height));
        QCOMPARE(screen_width() - fixture.root->x(), 58);
        QCOMPARE(app.edge_tab->width(), 58);
        QVERIFY(fixture.root->windowFlags().testFlag(Qt::FramelessWindowHint));
    }

    void short_screen_panel_is_760_and_runs_past_the_bottom() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        if (screen.height() >= 850) {
            QSKIP("needs a screen under 850 px tall (the offscreen one is)");
        }
        AppFixture fixture;
        settle(*fixture.app);
        QCOMPARE(fixture.app->panel_height, 760);
        QCOMPARE(fixture.root->height(), 760);
        // Nothing shrinks the window to the screen: it keeps its height and runs to y 800.
        QCOMPARE(fixture.root->geometry().bottom() + 1, 800);
    }

    void intro_slides_in_and_rests_24_px_from_the_edge() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        settle(app);
        QVERIFY(app.panel_expanded);
        QCOMPARE(app.panel_x_current, double(app.panel_x_expanded));
        QCOMPARE(screen_width() - (fixture.root->x() + fixture.root->width()), 24);
        QCOMPARE(fixture.root->y(), 40);
    }

    void collapse_leaves_exactly_the_tab_on_screen() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        settle(app);
        QPushButton* slide_away = button(fixture.root.get(), QStringLiteral("Slide Away"));
        QVERIFY(slide_away != nullptr);
        QTest::mouseClick(slide_away, Qt::LeftButton);
        QVERIFY(!app.panel_expanded);
        finish_slide(app);
        QCOMPARE(screen_width() - fixture.root->x(), 58);
        QCOMPARE(app.edge_tab->mapTo(fixture.root.get(), QPoint(0, 0)).x(), 1);  // inside the ring
        QCOMPARE(app.edge_tab->width(), app.visible_tab_width);
    }

    void controller_slide_places_fourteen_times() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        settle(app);
        app.panel_x_current = app.panel_x_expanded + 100;
        app._place_panel();
        QList<int> positions;
        app.animate_panel_to(app.panel_x_expanded);
        positions << fixture.root->x();
        while (app.slide_after_id->isActive()) {
            QCOMPARE(app.slide_after_id->interval(), 12);
            QVERIFY(app.slide_after_id->isSingleShot());
            app.slide_after_id->stop();
            app._slide_step();
            positions << fixture.root->x();
        }
        const int x = app.panel_x_expanded;
        QCOMPARE(positions, (QList<int>{x + 72, x + 52, x + 38, x + 28, x + 21, x + 16, x + 12,
                                        x + 9, x + 7, x + 6, x + 5, x + 4, x + 3, x}));
    }

    void short_distance_snaps_without_a_timer_data() {
        QTest::addColumn<int>("offset");
        for (int offset : {-3, -2, -1, 0, 1, 2, 3}) {
            QTest::newRow(qPrintable(QString::number(offset))) << offset;
        }
    }
    void short_distance_snaps_without_a_timer() {
        QFETCH(int, offset);
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        settle(app);
        app.panel_x_current = app.panel_x_expanded + offset;
        app.animate_panel_to(app.panel_x_expanded);
        QCOMPARE(app.panel_x_current, double(app.panel_x_expanded));
        QCOMPARE(fixture.root->x(), app.panel_x_expanded);
        QVERIFY(!app.slide_after_id->isActive());
    }

    void expanding_mid_collapse_reverses_from_where_it_is() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        settle(app);
        app.collapse_panel();
        for (int i = 0; i < 3; ++i) {
            app.slide_after_id->stop();
            app._slide_step();
        }
        const double mid = app.panel_x_current;
        QVERIFY(mid > app.panel_x_expanded && mid < app.panel_x_collapsed);
        QVERIFY(app.slide_after_id->isActive());

        app.toggle_panel();  // heading for collapsed, so this expands
        QVERIFY(app.panel_expanded);
        const double expected = mid - std::floor((mid - app.panel_x_expanded) * 0.28);
        QCOMPARE(app.panel_x_current, expected);
        QCOMPARE(fixture.root->x(), int(expected));
        QVERIFY(app.slide_after_id->isActive());
        finish_slide(app);
        QCOMPARE(fixture.root->x(), app.panel_x_expanded);
    }

    void clicks_on_the_edge_tab_toggle_once() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        settle(app);
        QList<QWidget*> targets{app.edge_tab};
        for (QLabel* label : app.edge_tab->findChildren<QLabel*>()) {
            targets << label;
        }
        QCOMPARE(targets.size(), 4);
        bool expanded = app.panel_expanded;
        for (QWidget* target : targets) {
            QCOMPARE(target->cursor().shape(), Qt::PointingHandCursor);
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, 5));
            QCOMPARE(app.panel_expanded, !expanded);
            expanded = app.panel_expanded;
            QTest::mouseClick(target, Qt::RightButton, {}, QPoint(5, 5));
            QCOMPARE(app.panel_expanded, expanded);
        }
        const QStringList texts{app.edge_tab->findChildren<QLabel*>()[0]->text(),
                                app.edge_status->text(),
                                app.edge_tab->findChildren<QLabel*>()[2]->text()};
        QCOMPARE(texts, (QStringList{"BRIM\nSNAP", "ARMED", "OPEN"}));
    }

    void edge_label_follows_the_status_level() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        const QFont before = app.edge_status->font();
        app._set_status(QStringLiteral("Recording to x.mp4"), QStringLiteral("record"));
        QCOMPARE(app.edge_status->text(), QStringLiteral("REC"));
        QCOMPARE(app.edge_status->palette().color(QPalette::WindowText),
                 QColor(QString::fromLatin1(RECORD_RED)));
        app._set_status(QStringLiteral("Ready"));
        QCOMPARE(app.edge_status->text(), QStringLiteral("ARMED"));
        QCOMPARE(app.edge_status->palette().color(QPalette::WindowText),
                 QColor(QString::fromLatin1(ACCENT)));
        QCOMPARE(app.edge_status->font().pointSize(), 9);
        QCOMPARE(app.edge_status->font(), before);
    }

    void view_switching_swaps_views_and_tab_styles() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QWidget* root = fixture.root.get();
        QCOMPARE(style_name(app.capture_tab_button), QStringLiteral("TabActive.TButton"));
        QCOMPARE(style_name(app.gif_tab_button), QStringLiteral("Tab.TButton"));
        QVERIFY(app.capture_view->isVisibleTo(root));
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(app.gif_tab_button, Qt::LeftButton);
            QCOMPARE(style_name(app.capture_tab_button), QStringLiteral("Tab.TButton"));
            QCOMPARE(style_name(app.gif_tab_button), QStringLiteral("TabActive.TButton"));
            QVERIFY(app.gif_view->isVisibleTo(root));
            QVERIFY(!app.capture_view->isVisibleTo(root));
            QVERIFY(app.view_stack->currentWidget()->isAncestorOf(app.gif_view));

            QTest::mouseClick(app.capture_tab_button, Qt::LeftButton);
            QCOMPARE(style_name(app.capture_tab_button), QStringLiteral("TabActive.TButton"));
            QCOMPARE(style_name(app.gif_tab_button), QStringLiteral("Tab.TButton"));
            QVERIFY(app.capture_view->isVisibleTo(root));
            QVERIFY(!app.gif_view->isVisibleTo(root));
        }
        app.show_view(QStringLiteral("anything else"));
        QVERIFY(app.gif_view->isVisibleTo(root));
    }

    void restyled_tab_repaints_in_its_new_colours() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QCoreApplication::processEvents();
        const auto colour = [](QWidget* widget) {
            return widget->grab().toImage().pixelColor(3, 3);
        };
        QCOMPARE(colour(app.capture_tab_button), QColor(QString::fromLatin1(ACCENT_ALT)));
        QCOMPARE(colour(app.gif_tab_button), QColor(QStringLiteral("#14233c")));
        app.show_view(QStringLiteral("gif"));
        QCOMPARE(colour(app.capture_tab_button), QColor(QStringLiteral("#14233c")));
        QCOMPARE(colour(app.gif_tab_button), QColor(QString::fromLatin1(ACCENT_ALT)));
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
        AppFixture fixture;
        QPushButton* target = button(fixture.root.get(), text);
        QVERIFY(target != nullptr);
        QCoreApplication::processEvents();
        const auto colour = [target] { return target->grab().toImage().pixelColor(2, 2); };
        QCOMPARE(colour(), QColor(normal));
        target->setDown(true);
        QCOMPARE(colour(), QColor(active));
        target->setDown(false);
        QCOMPARE(colour(), QColor(normal));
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
        AppFixture fixture;
        QWidget* root = fixture.root.get();
        QCoreApplication::processEvents();
        QLabel* title = nullptr;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->text() == QString::fromUtf8(APP_NAME)) {
                title = label;
            }
        }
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
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QWidget* root = fixture.root.get();
        auto* region = root->findChild<QLabel*>(QStringLiteral("region_text"));
        auto* status = root->findChild<QLabel*>(QStringLiteral("status_text"));
        auto* indicator = root->findChild<QLabel*>(QStringLiteral("record_indicator"));
        QVERIFY(region && status && indicator);
        QVERIFY(!region->text().isEmpty());
        QCOMPARE(region->text(), app.region_text.text());
        app._update_region_text(CaptureRegion{5, 6, 700, 400});
        QCOMPARE(region->text(), QStringLiteral("X 5   Y 6   W 700   H 400"));
        QCOMPARE(accessible_text(region), region->text());
        app._set_status(QStringLiteral("Recording stopped"));
        QCOMPARE(status->text(), QStringLiteral("Recording stopped"));
        QCOMPARE(accessible_text(status), QStringLiteral("Recording stopped"));
        app.record_indicator.set(QStringLiteral("REC"));
        QCOMPARE(indicator->text(), QStringLiteral("REC"));
    }

    void cards_and_texts_of_both_views() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        const auto card_titles = [](QWidget* view) {
            QStringList titles;
            for (QFrame* frame : view->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
                if (style_name(frame) == QLatin1String("Card.TFrame")) {
                    titles << frame->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)[0]->text();
                }
            }
            return titles;
        };
        QCOMPARE(card_titles(app.capture_view),
                 (QStringList{"Live Capture Deck", "Capture Area", "Clip Output",
                              "Capture Settings", "Deck Controls", "Overlay Flow"}));
        QCOMPARE(card_titles(app.gif_view),
                 (QStringList{"GIF Forge", "Source Video", "GIF Output", "Export Controls"}));
        QStringList texts;
        for (QLabel* label : app.capture_view->findChildren<QLabel*>()) {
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

    void buttons_run_their_actions() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QWidget* root = fixture.root.get();
        QTest::mouseClick(button(root, QStringLiteral("1080p")), Qt::LeftButton);
        QCOMPARE(app.capture_region.width, 1920);
        QCOMPARE(app.capture_region.height, 1080);
        QTest::mouseClick(button(root, QStringLiteral("720p")), Qt::LeftButton);
        QCOMPARE(app.capture_region.width, 1280);
        QCOMPARE(app.region_text.text(), QStringLiteral("X 80   Y 80   W 1280   H 720"));
        QVERIFY(app.panel_expanded);  // the presets show the overlay, which expands the panel
        app.panel_expanded = false;
        QTest::mouseClick(button(root, QStringLiteral("Show Overlay")), Qt::LeftButton);
        QVERIFY(app.panel_expanded);
    }

    void close_button_closes() {
        AppFixture fixture;
        QTest::mouseClick(button(fixture.root.get(), QStringLiteral("Close")), Qt::LeftButton);
        QVERIFY(!fixture.root->isVisible());
        QVERIFY(!fixture.app->overlay);
    }

    void labeled_row_without_browse_has_no_button() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        fixture.root->resize(440, 990);
        QCoreApplication::processEvents();
        for (QWidget* view : {app.capture_view, app.gif_view}) {
            app.show_view(view == app.capture_view ? "capture" : "gif");
            QCoreApplication::processEvents();
            QWidget* folder = named(view, QStringLiteral("Folder"));
            QVERIFY(folder != nullptr);
            QList<QPushButton*> browse = folder->parentWidget()->findChildren<QPushButton*>();
            QCOMPARE(browse.size(), 1);
            QCOMPARE(browse[0]->text(), QStringLiteral("Browse"));
            QCOMPARE(style_name(browse[0]), QStringLiteral("Secondary.TButton"));
            QCOMPARE(browse[0]->x() - (folder->geometry().right() + 1), 8);
            QWidget* plain = named(
                view, view == app.capture_view ? QStringLiteral("Prefix") : QStringLiteral("Name"));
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
        for (QWidget* view : {app.capture_view, app.gif_view}) {
            QVERIFY(view->minimumSizeHint().width() <= view->parentWidget()->width());
        }
    }

    void entries_are_bound_both_ways() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        auto* prefix = qobject_cast<QLineEdit*>(named(app.capture_view, QStringLiteral("Prefix")));
        QVERIFY(prefix != nullptr);
        QCOMPARE(prefix->text(), QStringLiteral("brimsnap-clip"));
        prefix->selectAll();
        QTest::keyClicks(prefix, QStringLiteral("take two"));
        QCOMPARE(app.record_name.text(), QStringLiteral("take two"));
        app.record_name.set(QStringLiteral("other"));
        QCOMPARE(prefix->text(), QStringLiteral("other"));
        app.show_view(QStringLiteral("gif"));
        auto* source =
            qobject_cast<QLineEdit*>(named(app.gif_view, QStringLiteral("Source Video")));
        QVERIFY(source != nullptr);
        app.selected_video.set(QStringLiteral("/clips/a.mp4"));
        QCOMPARE(source->text(), QStringLiteral("/clips/a.mp4"));
    }

    void folder_choosers_fill_or_leave_their_values() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        const QString clips = app.output_dir.text();
        fixture.script->folder_answers = {QString(), QStringLiteral("/chosen/clips")};
        QPushButton* browse = nullptr;
        for (QPushButton* candidate : app.capture_view->findChildren<QPushButton*>()) {
            if (candidate->text() == QLatin1String("Browse")) {
                browse = candidate;
            }
        }
        QVERIFY(browse != nullptr);
        QTest::mouseClick(browse, Qt::LeftButton);  // cancelled
        QCOMPARE(app.output_dir.text(), clips);
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(app.output_dir.text(), QStringLiteral("/chosen/clips"));
        QCOMPARE(qobject_cast<QLineEdit*>(named(app.capture_view, "Folder"))->text(),
                 QStringLiteral("/chosen/clips"));
        QCOMPARE(fixture.script->calls.size(), size_t(2));
        QCOMPARE(fixture.script->calls[0].kind, QStringLiteral("folder"));
        QCOMPARE(fixture.script->calls[0].text, QStringLiteral("Choose clip folder"));
        QCOMPARE(fixture.script->calls[0].start_dir, clips);

        const QString gifs = app.gif_dir.text();
        fixture.script->folder_answers = {QString(), QStringLiteral("/chosen/gifs")};
        app.browse_gif_dir();
        QCOMPARE(app.gif_dir.text(), gifs);
        app.browse_gif_dir();
        QCOMPARE(app.gif_dir.text(), QStringLiteral("/chosen/gifs"));
        QCOMPARE(fixture.script->calls[2].text, QStringLiteral("Choose GIF folder"));
        QCOMPARE(fixture.script->calls[2].start_dir, gifs);
    }

    void frame_rate_keeps_typed_text_and_steps_within_range() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        auto* spin = qobject_cast<QAbstractSpinBox*>(named(app.capture_view, "Frame Rate"));
        QVERIFY(spin != nullptr);
        QCOMPARE(spin->text(), QStringLiteral("30"));
        auto* edit = spin->findChild<QLineEdit*>();
        QVERIFY(edit != nullptr);
        const auto type = [&](const QString& text) {
            edit->selectAll();
            QTest::keyClicks(edit, text);
        };
        type(QStringLiteral("75"));
        QCOMPARE(app.record_fps.text(), QStringLiteral("75"));
        QCOMPARE(app.record_fps.whole(), 75);
        QTest::keyClick(spin, Qt::Key_Down);  // the arrows bring it back into range
        QCOMPARE(app.record_fps.whole(), 60);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(app.record_fps.whole(), 60);
        QTest::keyClick(spin, Qt::Key_Down);
        QCOMPARE(app.record_fps.whole(), 59);
        QCOMPARE(spin->text(), QStringLiteral("59"));
        type(QStringLiteral("5"));
        QCOMPARE(app.record_fps.text(), QStringLiteral("5"));
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(app.record_fps.whole(), 10);
        type(QStringLiteral("fast"));
        QCOMPARE(app.record_fps.text(), QStringLiteral("fast"));
        spin->clearFocus();
        QCoreApplication::processEvents();
        QCOMPARE(spin->text(), QStringLiteral("fast"));  // kept for the recording to refuse
        QCOMPARE(app.record_fps.text(), QStringLiteral("fast"));
        app.record_fps.set(24);
        QCOMPARE(spin->text(), QStringLiteral("24"));
    }

    void audio_row_without_devices() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QVERIFY(app.audio_devices.isEmpty());
        QVERIFY(!app.audio_combo->isEnabled());
        QCOMPARE(app.audio_combo->count(), 0);
        QVERIFY(app.audio_note->isVisibleTo(fixture.root.get()));
        QCOMPARE(app.audio_note->text(), QStringLiteral("No audio input detected yet."));
        QCOMPARE(app.audio_note->parentWidget(), app.audio_combo->parentWidget());
        QVERIFY(app.audio_note->x() > app.audio_combo->x());
        auto* include = qobject_cast<QCheckBox*>(named(app.capture_view, "Include Audio"));
        QVERIFY(include != nullptr && include->isEnabled());
        QTest::mouseClick(include, Qt::LeftButton);
        QVERIFY(app.audio_enabled.flag());
        app.audio_enabled.set(false);
        QVERIFY(!include->isChecked());
    }

    void audio_row_with_devices() {
        qputenv("BRIMSNAP_FFMPEG", listing_ffmpeg_.toLocal8Bit());
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QCOMPARE(app.audio_devices,
                 (QStringList{"alsa_input.usb-mic.analog-stereo", "alsa_output.monitor"}));
        QVERIFY(app.audio_combo->isEnabled());
        QVERIFY(!app.audio_combo->isEditable());
        QVERIFY(!app.audio_note->isVisibleTo(fixture.root.get()));
        QCOMPARE(app.audio_combo->count(), 2);
        QCOMPARE(app.audio_combo->currentText(), app.audio_device.text());
        QCOMPARE(app.audio_device.text(), QStringLiteral("alsa_input.usb-mic.analog-stereo"));
        emit app.audio_combo->activated(1);
        QCOMPARE(app.audio_device.text(), QStringLiteral("alsa_output.monitor"));
        app.audio_device.set(QStringLiteral("alsa_input.usb-mic.analog-stereo"));
        QCOMPARE(app.audio_combo->currentIndex(), 0);
    }

    void refresh_button_sits_beside_the_device_list_data() {
        QTest::addColumn<bool>("with_devices");
        QTest::newRow("no devices, note shown") << false;
        QTest::newRow("devices") << true;
    }
    void refresh_button_sits_beside_the_device_list() {
        QFETCH(bool, with_devices);
        if (with_devices) {
            qputenv("BRIMSNAP_FFMPEG", listing_ffmpeg_.toLocal8Bit());
        }
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QPushButton* refresh = button(app.capture_view, QStringLiteral("Refresh"));
        QVERIFY(refresh != nullptr);
        QVERIFY(refresh->isEnabled());
        QCOMPARE(accessible_text(refresh), QStringLiteral("Refresh"));
        QCOMPARE(style_name(refresh), QStringLiteral("Secondary.TButton"));
        // The theme reaches it: its padding shows the secondary button colour.
        QCOMPARE(refresh->grab().toImage().pixelColor(3, 3), QColor(QStringLiteral("#1a3057")));
        QCOMPARE(refresh->parentWidget(), app.audio_combo->parentWidget());
        // On the list's line, right of it, and (with the note) inside the card's padding.
        auto* card = qobject_cast<QFrame*>(refresh->parentWidget());
        QVERIFY(card != nullptr);
        QCOMPARE(refresh->geometry().center().y(), app.audio_combo->geometry().center().y());
        QVERIFY(refresh->x() > app.audio_combo->geometry().right());
        const int inner_right = card->width() - card->layout()->contentsMargins().right();
        QWidget* last = with_devices ? static_cast<QWidget*>(refresh) : app.audio_note;
        QVERIFY(last->isVisibleTo(fixture.root.get()));
        QVERIFY2(
            last->geometry().right() < inner_right,
            qPrintable(QStringLiteral("%1 >= %2").arg(last->geometry().right()).arg(inner_right)));
        QVERIFY(app.audio_combo->width() >= char_width(app.audio_combo, 6));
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
        qputenv("BRIMSNAP_FFMPEG", fixture_path("fake_ffmpeg_listing.sh").toLocal8Bit());
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QCOMPARE(app.audio_devices.size(), 3);
        emit app.audio_combo->activated(1);
        QCOMPARE(app.audio_device.text(),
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
        QPushButton* refresh = button(app.capture_view, QStringLiteral("Refresh"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), 10000);

        QCOMPARE(app.audio_devices, devices);
        QCOMPARE(app.audio_device.text(), chosen);
        QStringList offered;
        for (int i = 0; i < app.audio_combo->count(); ++i) {
            offered << app.audio_combo->itemText(i);
        }
        QCOMPARE(offered, devices);
        QCOMPARE(app.audio_combo->currentText(), chosen);
        QCOMPARE(app.audio_combo->isEnabled(), !devices.isEmpty());
        QCOMPARE(app.audio_note->isVisibleTo(fixture.root.get()), devices.isEmpty());
        QCOMPARE(app.status_text.text(), status);
        QCOMPARE(app.edge_status->text(), QStringLiteral("ARMED"));
        QCOMPARE(fixture.script->calls.size(), size_t{0});
    }

    void refresh_leaves_the_ui_running() {
        qputenv("BRIMSNAP_FFMPEG", fixture_path("fake_ffmpeg_listing.sh").toLocal8Bit());
        qputenv("FAKE_LISTING", fixture_path("listings/pulse_no_server.txt").toLocal8Bit());
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QVERIFY(app.audio_devices.isEmpty());
        qunsetenv("FAKE_LISTING");
        qputenv("FAKE_LISTING_DELAY", "1");  // the fake answers after a second
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QPushButton* refresh = button(app.capture_view, QStringLiteral("Refresh"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QVERIFY(!refresh->isEnabled());
        DeviceListing* running = app.refresh_audio_devices();  // asked again: the same listing
        QVERIFY(running != nullptr && running->running());
        QTest::mouseClick(refresh, Qt::LeftButton);  // disabled: nothing happens
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), 10000);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QCOMPARE(app.audio_devices.size(), 3);
        QCOMPARE(app.status_text.text(), QStringLiteral("Found 3 audio inputs"));
    }

    void refresh_without_ffmpeg_says_so() {
        const QString copy = dir_.filePath(QStringLiteral("vanishing-ffmpeg"));
        QVERIFY(QFile::copy(silent_ffmpeg_, copy));
        qputenv("BRIMSNAP_FFMPEG", copy.toLocal8Bit());
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QVERIFY(QFile::remove(copy));
        QPushButton* refresh = button(app.capture_view, QStringLiteral("Refresh"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QCOMPARE(fixture.script->count("error"), 1);
        QVERIFY(refresh->isEnabled());
        QCOMPARE(app.refresh_audio_devices(), nullptr);
    }

    // --- GIF Studio view ---

    void start_up_value_labels() {
        AppFixture fixture;
        QWidget* root = fixture.root.get();
        const QStringList labels{"Start",  "Length",     "Frame Delay", "Width",
                                 "Colors", "Saturation", "Fade In",     "Fade Out"};
        QStringList shown;
        for (const QString& label : labels) {
            shown << value_text(root, label);
        }
        QCOMPARE(shown, (QStringList{"00:00.00", "4.00s", "50 ms", "480 px", "96 max", "1.00x",
                                     "0.00s", "0.00s"}));
    }

    void sliders_write_reals_and_labels_follow_every_write() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        QWidget* root = fixture.root.get();
        auto* delay = qobject_cast<ValueSlider*>(named(app.gif_view, "Frame Delay"));
        QVERIFY(delay != nullptr);
        QCOMPARE(delay->value_at(0), 20.0);
        QCOMPARE(delay->value_at(ValueSlider::STEPS), 200.0);
        QCOMPARE(delay->value(), delay->position_of(50));
        delay->setValue(delay->position_of(37.8));
        QVERIFY(std::abs(app.frame_ms.real() - 37.8) < 0.01);
        QCOMPARE(app.frame_ms.whole(), 37);
        QCOMPARE(value_text(root, "Frame Delay"), QStringLiteral("37 ms"));
        app.frame_ms.set(37.8);
        QCOMPARE(value_text(root, "Frame Delay"), QStringLiteral("37 ms"));

        app.trim_start.set(65.5);  // beyond the slider's 30 s: the text still shows it
        QCOMPARE(value_text(root, "Start"), QStringLiteral("01:05.50"));
        QCOMPARE(qobject_cast<QSlider*>(named(app.gif_view, "Start"))->value(), ValueSlider::STEPS);
        app.video_duration = 10.0;
        app.trim_start.set(12.0);
        QCOMPARE(value_text(root, "Start"), QStringLiteral("00:10.00"));
        app.trim_duration.set(2.345);
        QCOMPARE(value_text(root, "Length"), QStringLiteral("2.35s"));
        auto* saturation = qobject_cast<ValueSlider*>(named(app.gif_view, "Saturation"));
        saturation->setValue(ValueSlider::STEPS);
        QCOMPARE(app.gif_saturation.real(), 2.2);
        QCOMPARE(value_text(root, "Saturation"), QStringLiteral("2.20x"));
        auto* width = qobject_cast<ValueSlider*>(named(app.gif_view, "Width"));
        width->setValue(0);
        QCOMPARE(value_text(root, "Width"), QStringLiteral("200 px"));
        // A rounded handle position isn't written back over the value it shows.
        app.fade_in.set(1.23456);
        QCOMPARE(app.fade_in.real(), 1.23456);
        QCOMPARE(value_text(root, "Fade In"), QStringLiteral("1.23s"));
    }

    void loop_and_create_gif_controls() {
        AppFixture fixture;
        BrimsnapApp& app = *fixture.app;
        auto* loop = qobject_cast<QCheckBox*>(named(app.gif_view, "Loop Forever"));
        QVERIFY(loop != nullptr);
        QVERIFY(loop->isChecked());
        loop->click();
        QVERIFY(!app.loop_forever.flag());
        QPushButton* create = button(app.gif_view, QStringLiteral("Create GIF"));
        QVERIFY(create != nullptr);
        QCOMPARE(style_name(create), QStringLiteral("Primary.TButton"));
    }

    // --- accessibility ---

    void every_control_has_its_accessible_name() {
        AppFixture fixture;
        QWidget* root = fixture.root.get();
        for (QPushButton* control : root->findChildren<QPushButton*>()) {
            QCOMPARE(control->accessibleName(), control->text());
        }
        for (QCheckBox* control : root->findChildren<QCheckBox*>()) {
            QCOMPARE(control->accessibleName(), control->text());
        }
        QStringList entries;
        for (QLineEdit* control : root->findChildren<QLineEdit*>()) {
            if (qobject_cast<QAbstractSpinBox*>(control->parentWidget()) == nullptr) {
                entries << control->accessibleName();
            }
        }
        entries.sort();
        QCOMPARE(entries, (QStringList{"Folder", "Folder", "Name", "Prefix", "Source Video"}));
        QStringList sliders;
        for (QSlider* control : root->findChildren<QSlider*>()) {
            sliders << control->accessibleName();
        }
        QCOMPARE(sliders, (QStringList{"Start", "Length", "Frame Delay", "Width", "Colors",
                                       "Saturation", "Fade In", "Fade Out"}));
        const QList<QAbstractSpinBox*> spins = root->findChildren<QAbstractSpinBox*>();
        QCOMPARE(spins.size(), 1);
        QCOMPARE(spins[0]->accessibleName(), QStringLiteral("Frame Rate"));
        const QList<QComboBox*> lists = root->findChildren<QComboBox*>();
        QCOMPARE(lists.size(), 1);
        QVERIFY(!lists[0]->accessibleName().isEmpty());
        // Through the accessibility tree, as a screen reader asks.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(
            named(fixture.app->capture_view, QStringLiteral("Frame Rate")));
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
