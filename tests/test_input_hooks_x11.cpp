#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include "platform/input_hooks.h"
#include "support/x11_tools.h"

using namespace brimsnap;
using brimsnap::testing::xdotool;

namespace {

constexpr int X_TIMEOUT_MS = 20000;
const QPoint CLICK_POINT(210, 170);

}  // namespace

// The X11 hooks on a real X server, beside a second set of hooks made in an X11 session: that
// one hears every press the server sends, so once it has them the hooks under test have had
// their chance too, and what they did not hear they never will.
class TestInputHooksX11 : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!QStandardPaths::findExecutable("xdotool").isEmpty());
        QVERIFY(QGuiApplication::primaryScreen()->geometry().contains(CLICK_POINT));
    }

    void heard_only_outside_wayland_data() {
        QTest::addColumn<QByteArray>("session_type");
        QTest::addColumn<QByteArray>("wayland_display");
        QTest::addColumn<bool>("heard");
        QTest::newRow("x11") << QByteArray("x11") << QByteArray() << true;
        QTest::newRow("wayland session")
            << QByteArray("wayland") << QByteArray("wayland-0") << false;
        QTest::newRow("wayland display") << QByteArray("x11") << QByteArray("wayland-1") << false;
    }

    void heard_only_outside_wayland() {
        QFETCH(QByteArray, session_type);
        QFETCH(QByteArray, wayland_display);
        QFETCH(bool, heard);
        InputHooks witness;
        QVERIFY(witness.available());
        QVERIFY(witness.start());
        QSignalSpy witness_buttons(&witness, &InputHooks::button_pressed);
        QSignalSpy witness_keys(&witness, &InputHooks::key_pressed);

        qputenv("XDG_SESSION_TYPE", session_type);
        qputenv("WAYLAND_DISPLAY", wayland_display);
        InputHooks hooks;
        qputenv("XDG_SESSION_TYPE", "x11");
        qputenv("WAYLAND_DISPLAY", "");
        QCOMPARE(hooks.available(), heard);
        QCOMPARE(hooks.start(), heard);
        QCOMPARE(hooks.running(), heard);
        QSignalSpy buttons(&hooks, &InputHooks::button_pressed);
        QSignalSpy keys(&hooks, &InputHooks::key_pressed);

        QVERIFY(xdotool({"mousemove", QString::number(CLICK_POINT.x()),
                         QString::number(CLICK_POINT.y()), "click", "1"}));
        QVERIFY(xdotool({"key", "ctrl+shift+s"}));
        const auto combination = [](const QSignalSpy& spy) {
            for (const QList<QVariant>& call : spy) {
                const auto press = call.at(0).value<KeyPress>();
                if (press.key == Qt::Key_S &&
                    press.modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(witness_buttons.count() == 1 && combination(witness_keys),
                                 X_TIMEOUT_MS);
        QCOMPARE(witness_buttons.at(0).at(1).toPoint(), CLICK_POINT);
        QCoreApplication::processEvents();

        QCOMPARE(buttons.count(), heard ? 1 : 0);
        QCOMPARE(combination(keys), heard);
        QCOMPARE(keys.count(), heard ? witness_keys.count() : 0);
        if (heard) {
            QCOMPARE(buttons.at(0).at(0).value<PointerButton>(), PointerButton::Left);
            QCOMPARE(buttons.at(0).at(1).toPoint(), CLICK_POINT);
        }
        hooks.stop();
        QVERIFY(!hooks.running());
    }
};

QTEST_MAIN(TestInputHooksX11)
#include "test_input_hooks_x11.moc"
