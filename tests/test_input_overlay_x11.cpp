// Clicks and keys in the clip, through the real program, ffmpeg and a window manager, with and
// without a compositing manager: xdotool clicks and types into a window that has the focus, and
// the decoded clip shows a ring at each click inside the area, nothing at one outside, and a
// caption for a combination but none for plain typing. The window below gets every event.
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <numbers>
#include <vector>

#include "support/app_parts.h"
#include "support/recording_support.h"
#include "support/x11_tools.h"
#include "ui/input_overlay.h"

using brimsnap::InputOverlay;
using brimsnap::RecordingState;
using brimsnap::testing::AppFixture;
using brimsnap::testing::Compositor;
using brimsnap::testing::run_tool;
using brimsnap::testing::top_level;
using brimsnap::testing::use_ffmpeg;
using brimsnap::testing::xdotool;

using brimsnap::testing::near;

namespace {

constexpr int X_TIMEOUT_MS = brimsnap::testing::X_TOOL_TIMEOUT_MS;
constexpr int FPS = 30;
const QRect AREA(400, 300, 480, 320);
const QColor DESKTOP_GREY(128, 128, 128);
// Inside the area, far from each other and from the caption; one well outside it.
const QPoint FIRST(520, 400);
const QPoint SECOND(760, 420);
const QPoint OUTSIDE(200, 200);
// Where the window below marks the clicks it gets, in the area: the press's instant in the clip.
const QRect MARK(AREA.right() - 40, AREA.top() + 10, 30, 30);

// The desktop under the area: one grey window over the whole screen that has the focus and
// counts what reaches it.
class Catcher : public QWidget {
  public:
    Catcher() : QWidget(nullptr, Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        winId();
    }
    QList<QPoint> presses;
    QString typed;  // the keys' texts, modifiers left out

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), DESKTOP_GREY);
        painter.fillRect(MARK, presses.size() % 2 == 0 ? Qt::black : Qt::white);
    }
    void mousePressEvent(QMouseEvent* event) override {
        presses << event->globalPosition().toPoint();
        update(MARK);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (!event->isAutoRepeat() && event->key() < Qt::Key_Shift) {
            typed += event->key() == Qt::Key_S && event->modifiers() != Qt::NoModifier
                         ? QStringLiteral("^S")
                         : event->text();
        }
    }
};

// How many of 12 points on a circle of this radius around centre (in the frame) have the colour.
int on_circle(const QImage& frame, QPoint centre, double radius, const QColor& colour) {
    int count = 0;
    for (int i = 0; i < 12; ++i) {
        const double angle = i * std::numbers::pi / 6;
        const QPoint p(centre.x() + int(std::lround(radius * std::cos(angle))),
                       centre.y() + int(std::lround(radius * std::sin(angle))));
        count += frame.rect().contains(p) && near(frame.pixelColor(p), colour, 48) ? 1 : 0;
    }
    return count;
}

// A ring just pressed: its band from 13 to 18 px out.
bool ring_at(const QImage& frame, QPoint centre) {
    return on_circle(frame, centre, 15.5, InputOverlay::left_colour()) >= 9;
}

// Anything but the desktop's grey near a point.
bool drawn_near(const QImage& frame, QPoint centre) {
    for (int y = -30; y <= 30; y += 2) {
        for (int x = -30; x <= 30; x += 2) {
            const QPoint p = centre + QPoint(x, y);
            if (frame.rect().contains(p) && !near(frame.pixelColor(p), DESKTOP_GREY, 24)) {
                return true;
            }
        }
    }
    return false;
}

// The caption's box: most of its middle row in the caption's colour.
bool caption_in(const QImage& frame, const QRect& box) {
    int count = 0;
    int dark = 0;
    const QRect inner = box.adjusted(4, 0, -4, 0);
    for (int x = inner.left(); x <= inner.right(); x += 3) {
        for (const int y : {box.top() + 3, box.bottom() - 3}) {
            ++count;
            dark += near(frame.pixelColor(x, y), InputOverlay::caption_colour(), 40) ? 1 : 0;
        }
    }
    return count > 0 && dark * 10 >= count * 8;
}

// The recorder's clock while an action runs: the action's instant in the clip lies within.
struct Span {
    qint64 from_ms;
    qint64 to_ms;
};

}  // namespace

class TestInputOverlayX11 : public QObject {
    Q_OBJECT

    QProcess window_manager_;

  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        for (const char* tool : {"ffmpeg", "xdotool", "openbox"}) {
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        }
        use_ffmpeg(QStandardPaths::findExecutable("ffmpeg"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        QVERIFY(
            QGuiApplication::primaryScreen()->geometry().contains(AREA.adjusted(-60, -60, 60, 60)));
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
        // Focus is given as on a desktop: through a window manager.
        window_manager_.start(QStandardPaths::findExecutable("openbox"), {"--sm-disable"});
        QVERIFY(window_manager_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            run_tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"),
            X_TIMEOUT_MS);
    }

    void cleanupTestCase() {
        window_manager_.terminate();
        if (!window_manager_.waitForFinished(5000)) {
            window_manager_.kill();
            window_manager_.waitForFinished(5000);
        }
    }

    void clicks_and_keys_in_the_clip_data() {
        QTest::addColumn<bool>("composited");
        QTest::newRow("no compositor") << false;
        QTest::newRow("xcompmgr") << true;
    }
    void clicks_and_keys_in_the_clip() {
        QFETCH(bool, composited);
        const Compositor compositor(composited);
        QCOMPARE(compositor.running(), composited);

        Catcher catcher;
        // Openbox, just started, now and then leaves the first window it is given unmapped:
        // shown again, it maps it.
        for (int tries = 0; tries < 3 && !catcher.windowHandle()->isExposed(); ++tries) {
            catcher.hide();
            catcher.show();
            if (QTest::qWaitForWindowExposed(&catcher, 5000)) {
                break;
            }
        }
        QVERIFY(catcher.windowHandle()->isExposed());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        AppFixture f;
        f.parts.capture.output_dir().set(dir.filePath("clips"));
        f.parts.capture.record_fps().set(FPS);
        f.parts.capture.show_pointer().set(false);
        f.parts.capture.show_clicks().set(true);
        f.parts.capture.show_keys().set(true);
        f.parts.overlay.set_region({AREA.x(), AREA.y(), AREA.width(), AREA.height()});
        auto* input = top_level<InputOverlay>();
        QVERIFY(input != nullptr);
        brimsnap::testing::click(f, "Start Recording");
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording,
                                  X_TIMEOUT_MS);
        // Bytes in the clip come after ffmpeg has told when its first frame was taken: from then
        // on the recorder's clock is the clip's.
        QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_bytes() > 0, X_TIMEOUT_MS);
        QTest::qWait(200);
        QVERIFY(input->active());
        // The outside click lands on the desktop, clear of the program's own windows.
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            if (window != &catcher && window->isVisible()) {
                QVERIFY2(!window->frameGeometry().contains(OUTSIDE),
                         qPrintable(window->objectName()));
            }
        }
        QVERIFY(xdotool({"windowactivate", "--sync", QString::number(catcher.winId())}));
        QTRY_VERIFY_WITH_TIMEOUT(catcher.isActiveWindow(), X_TIMEOUT_MS);

        const auto during = [&](const QStringList& args) {
            const qint64 from = f.parts.recorder.recorded_ms();
            const bool done = xdotool(args);
            // The press reaches the program through the event loop: the span ends once it is in.
            QCoreApplication::processEvents();
            return std::pair{done, Span{from, f.parts.recorder.recorded_ms()}};
        };
        const auto click_at = [&](QPoint p) {
            return during({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()),
                           "click", "1"});
        };
        const auto [first_done, first] = click_at(FIRST);
        QVERIFY(first_done);
        QTest::qWait(600);
        const auto [second_done, second] = click_at(SECOND);
        QVERIFY(second_done);
        // A click on the ring just drawn goes through it to the window below (once the window
        // below has marked the last one).
        QTest::qWait(100);
        const QPoint on_ring = SECOND + QPoint(16, 0);
        QTRY_VERIFY_WITH_TIMEOUT(near(QGuiApplication::primaryScreen()
                                          ->grabWindow(0, on_ring.x(), on_ring.y(), 1, 1)
                                          .toImage()
                                          .pixelColor(0, 0),
                                      InputOverlay::left_colour(), 8),
                                 1000);
        QVERIFY(input->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(click_at(on_ring).first);
        QTest::qWait(600);
        const auto [outside_done, outside] = click_at(OUTSIDE);
        QVERIFY(outside_done);
        QTest::qWait(600);
        const auto [combo_done, combo] = during({"key", "ctrl+shift+s"});
        QVERIFY(combo_done);
        QTRY_COMPARE_WITH_TIMEOUT(input->caption_text(), QStringLiteral("Ctrl+Shift+S"), 2000);
        const QRect caption_box = input->caption_rect();
        QVERIFY(!caption_box.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(input->caption_text(), QString(), 5000);
        // Gone from the screen too (a compositor takes a moment) before the typing starts.
        QTest::qWait(300);
        const auto [word_done, word] = during({"type", "--delay", "80", "hello"});
        QVERIFY(word_done);
        QCOMPARE(input->caption_text(), QString());
        QTest::qWait(500);

        const QString clip = f.parts.recorder.output_path();
        f.parts.toolbar.stop_button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, X_TIMEOUT_MS);
        QVERIFY(!input->isVisible());

        // Nothing was eaten on the way.
        const QList<QPoint> clicked{FIRST, SECOND, on_ring, OUTSIDE};
        QCOMPARE(catcher.presses, clicked);
        QCOMPARE(catcher.typed, QStringLiteral("^Shello"));

        const std::vector<QImage> frames = brimsnap::testing::decode_frames(clip, AREA.size(), FPS);
        QVERIFY2(frames.size() > std::size_t(FPS * 3), qPrintable(QString::number(frames.size())));
        const auto frame_at = [&](qint64 ms) {
            return std::min<std::size_t>(frames.size() - 1, std::size_t(ms * FPS / 1000));
        };
        const auto first_frame_with = [&](const Span& span, auto seen) {
            for (std::size_t i = frame_at(span.from_ms) > 2 ? frame_at(span.from_ms) - 2 : 0;
                 i < frames.size() && i <= frame_at(span.to_ms) + FPS; ++i) {
                if (seen(frames[i])) {
                    return qint64(i);
                }
            }
            return qint64(-1);
        };
        const QPoint origin = AREA.topLeft();
        // The window below marks each click it gets, white after the first, black after the
        // second: the frame where its mark turns is the press's frame in the clip.
        const QPoint mark = MARK.center() - origin;
        const struct {
            QPoint point;
            Span span;
            QColor mark;
        } clicks[] = {{FIRST, first, Qt::white}, {SECOND, second, Qt::black}};
        for (const auto& click : clicks) {
            const QPoint point = click.point;
            const Span span = click.span;
            const QColor mark_colour = click.mark;
            const qint64 pressed = first_frame_with(span, [&](const QImage& frame) {
                return near(frame.pixelColor(mark), mark_colour, 40);
            });
            const qint64 seen = first_frame_with(
                span, [&](const QImage& frame) { return ring_at(frame, point - origin); });
            const QString report =
                QStringLiteral(
                    "ring at %1,%2: frame %3, the window below took the press in frame "
                    "%4, the recorder's clock said frames %5-%6")
                    .arg(point.x())
                    .arg(point.y())
                    .arg(seen)
                    .arg(pressed)
                    .arg(frame_at(span.from_ms))
                    .arg(frame_at(span.to_ms));
            qInfo() << report;
            QVERIFY2(pressed >= 0, qPrintable(report));
            QVERIFY2(seen >= 0, qPrintable(report));
            // Within two frames of the press.
            QVERIFY2(std::abs(seen - pressed) <= 2, qPrintable(report));
        }
        // Nothing near the outside point: the whole clip, at the edge nearest to it.
        const QPoint edge(0, 0);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            QVERIFY2(!drawn_near(frames[i], edge), qPrintable(QString::number(i)));
        }
        // The caption shows after the combination and stays off while the word is typed.
        QVERIFY2(
            first_frame_with(
                combo, [&](const QImage& frame) { return caption_in(frame, caption_box); }) >= 0,
            "no caption after Ctrl+Shift+S");
        for (std::size_t i = frame_at(word.from_ms); i <= frame_at(word.to_ms) + FPS / 2; ++i) {
            QVERIFY2(!caption_in(frames[std::min(i, frames.size() - 1)], caption_box),
                     qPrintable(QString::number(i)));
        }
    }
};

QTEST_MAIN(TestInputOverlayX11)
#include "test_input_overlay_x11.moc"
