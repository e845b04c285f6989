// The global shortcuts on a real X server with a window manager: another X client has the
// focus, xdotool types the combinations, and the real ffmpeg records.
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "platform/global_shortcuts.h"
#include "support/recording_support.h"
#include "support/x11_tools.h"
#include "ui/control_panel.h"

using brimsnap::CaptureRegion;
using brimsnap::GlobalShortcut;
using brimsnap::GlobalShortcuts;
using brimsnap::RecordingState;
using brimsnap::testing::AppFixture;
using brimsnap::testing::run_tool;
using brimsnap::testing::status_text;
using brimsnap::testing::use_ffmpeg;
using brimsnap::testing::xdotool;

namespace {

constexpr int X_TIMEOUT_MS = brimsnap::testing::X_TOOL_TIMEOUT_MS;
constexpr unsigned STATE_CAPS_LOCK = 0x02;
constexpr unsigned STATE_CONTROL = 0x04;
constexpr unsigned STATE_ALT = 0x08;
constexpr unsigned STATE_NUM_LOCK = 0x10;

double clip_duration(const QString& file) {
    const QString out =
        run_tool(QStringLiteral("ffprobe"),
                 {"-v", "error", "-show_entries", "format=duration", "-of", "json", file});
    return QJsonDocument::fromJson(out.toUtf8())
        .object()["format"]
        .toObject()["duration"]
        .toString()
        .toDouble();
}

// The other X client (tests/fixtures/key_holder.cpp), its output read line by line.
class KeyHolder {
  public:
    explicit KeyHolder(const QStringList& args) {
        process_.start(QDir(qEnvironmentVariable("BRIMSNAP_TEST_BIN")).filePath("key_holder"),
                       args);
    }
    ~KeyHolder() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;

    QStringList& lines() {
        process_.waitForReadyRead(10);
        while (process_.canReadLine()) {
            lines_ << QString::fromLocal8Bit(process_.readLine()).trimmed();
        }
        return lines_;
    }
    // The first line that starts with prefix, "" until there is one.
    QString line(const QString& prefix) {
        for (const QString& line : lines()) {
            if (line.startsWith(prefix)) {
                return line;
            }
        }
        return {};
    }
    // The states of the key presses this client received.
    QList<unsigned> press_states() {
        QList<unsigned> states;
        for (const QString& line : lines()) {
            if (line.startsWith("press ")) {
                states << line.section(' ', 2, 2).toUInt();
            }
        }
        return states;
    }
    QString window() { return line("window ").section(' ', 1); }

  private:
    QProcess process_;
    QStringList lines_;
};

// Presses the client received with Ctrl and Alt already held: a letter typed with both.
int ctrl_alt_presses(KeyHolder& holder) {
    int count = 0;
    for (const unsigned state : holder.press_states()) {
        count += (state & (STATE_CONTROL | STATE_ALT)) == (STATE_CONTROL | STATE_ALT) ? 1 : 0;
    }
    return count;
}

}  // namespace

class TestGlobalShortcutsX11 : public QObject {
    Q_OBJECT

    QProcess window_manager_;
    QStringList locks_on_;

    // Gives the other client the focus, as a user clicking it would, and checks it has it.
    bool focus(KeyHolder& holder) {
        const QString window = holder.window();
        if (window.isEmpty() || !xdotool({"windowactivate", "--sync", window})) {
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (run_tool("xdotool", {"getwindowfocus"}) != window) {
            if (waited.elapsed() > X_TIMEOUT_MS) {
                return false;
            }
            QTest::qWait(50);
        }
        return true;
    }
    // Types the combination while the other client has the focus.
    bool press(KeyHolder& holder, const QString& keys) {
        return focus(holder) && xdotool({"key", keys});
    }

    // Ctrl+Alt+R from the other client; the recorder has frames before this returns, as a clip
    // of none would be judged a failure.
    void start_from_keyboard(AppFixture& f, KeyHolder& holder) {
        QVERIFY(press(holder, "ctrl+alt+r"));
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording,
                                  X_TIMEOUT_MS);
        QVERIFY(status_text(f).startsWith("Recording to "));
        QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() > 500, X_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_bytes() > 0, X_TIMEOUT_MS);
    }
    void stop_from_keyboard(AppFixture& f, KeyHolder& holder) {
        QVERIFY(press(holder, "ctrl+alt+r"));
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, X_TIMEOUT_MS);
        QVERIFY2(f.script->count("error") == 0,
                 qPrintable(f.script->last_text("error") + f.script->last_details("error")));
        QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
    }

  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        for (const char* tool : {"ffmpeg", "ffprobe", "xdotool", "openbox"}) {
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        }
        use_ffmpeg(QStandardPaths::findExecutable("ffmpeg"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        // Focus moves between clients as on a desktop: through a window manager.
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

    // A lock key left on would change every later test on this display.
    void cleanup() {
        for (const QString& lock : std::as_const(locks_on_)) {
            xdotool({"key", lock});
        }
        locks_on_.clear();
    }

    void record_pause_and_delete_from_another_program_data() {
        QTest::addColumn<QStringList>("locks");
        QTest::newRow("no lock keys") << QStringList{};
        QTest::newRow("num lock") << QStringList{"Num_Lock"};
        QTest::newRow("caps lock") << QStringList{"Caps_Lock"};
        QTest::newRow("num and caps lock") << QStringList{"Num_Lock", "Caps_Lock"};
    }
    void record_pause_and_delete_from_another_program() {
        QFETCH(QStringList, locks);
        QTemporaryDir tmp;
        AppFixture f;
        f.parts.capture.output_dir().set(tmp.path());
        f.parts.overlay.set_region(CaptureRegion{80, 80, 320, 240});
        for (const QString& lock : locks) {
            QVERIFY(xdotool({"key", lock}));
            locks_on_ << lock;
        }
        KeyHolder holder({"--window"});
        QTRY_VERIFY_WITH_TIMEOUT(!holder.window().isEmpty(), X_TIMEOUT_MS);

        // A plain key reaches the other client, with the lock keys on as the row says.
        QVERIFY(press(holder, "x"));
        QTRY_COMPARE_WITH_TIMEOUT(holder.press_states().size(), 1, X_TIMEOUT_MS);
        const unsigned state = holder.press_states().front();
        QCOMPARE((state & STATE_NUM_LOCK) != 0, locks.contains("Num_Lock"));
        QCOMPARE((state & STATE_CAPS_LOCK) != 0, locks.contains("Caps_Lock"));

        start_from_keyboard(f, holder);
        const QString kept = f.parts.recorder.output_path();

        QVERIFY(press(holder, "ctrl+alt+p"));
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Paused, X_TIMEOUT_MS);
        QCOMPARE(status_text(f), QString("Recording paused"));
        QVERIFY(press(holder, "ctrl+alt+p"));
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording,
                                  X_TIMEOUT_MS);
        QCOMPARE(status_text(f), QString("Recording resumed"));

        // Delete asks the Delete button's question; No keeps the recording going.
        QVERIFY(press(holder, "ctrl+alt+d"));
        QTRY_COMPARE_WITH_TIMEOUT(f.script->count("yes_no"), 1, X_TIMEOUT_MS);
        QCOMPARE(f.script->last_text("yes_no"),
                 QString("Stop this recording and delete the clip file?"));
        QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);

        stop_from_keyboard(f, holder);
        QVERIFY(clip_duration(kept) > 0.3);

        // A second clip, thrown away from the keyboard.
        start_from_keyboard(f, holder);
        const QString thrown = f.parts.recorder.output_path();
        QVERIFY(thrown != kept);
        f.script->yes_no_answers.push_back(true);
        QVERIFY(press(holder, "ctrl+alt+d"));
        QTRY_COMPARE_WITH_TIMEOUT(status_text(f), QString("Recording deleted"), X_TIMEOUT_MS);
        QCOMPARE(f.script->count("yes_no"), 2);
        QVERIFY(!QFileInfo::exists(thrown));
        QVERIFY(QFileInfo::exists(kept));
        QCOMPARE(f.script->count("error"), 0);

        // The combinations were the program's alone: the focused client saw their modifiers
        // go down, never a key pressed with both held.
        QVERIFY2(ctrl_alt_presses(holder) == 0, qPrintable(holder.lines().join(", ")));
    }

    // A tutorial is recorded in another window: starting, pausing, resuming and stopping, from
    // the keyboard or the bar, leave that window active and holding the keyboard.
    void recording_leaves_the_focus_where_it_was() {
        QTemporaryDir tmp;
        AppFixture f;
        f.parts.capture.output_dir().set(tmp.path());
        f.parts.overlay.set_region(CaptureRegion{80, 80, 320, 240});
        KeyHolder holder({"--window"});
        QTRY_VERIFY_WITH_TIMEOUT(!holder.window().isEmpty(), X_TIMEOUT_MS);
        const QString window = holder.window();
        // The window manager's idea of the active window, and the X server's keyboard focus.
        const auto focus_is_kept = [&window](const char* step) {
            const QString active =
                run_tool("xprop", {"-root", "_NET_ACTIVE_WINDOW"}).section("# ", 1).trimmed();
            bool ok = false;
            const QString active_id = QString::number(active.toULongLong(&ok, 16));
            const QString focused = run_tool("xdotool", {"getwindowfocus"});
            if (active_id != window || focused != window) {
                qWarning("%s: active %s, focused %s, expected %s", step, qPrintable(active),
                         qPrintable(focused), qPrintable(window));
                return false;
            }
            return true;
        };
        const auto click_on_bar = [](QPushButton* button) {
            const QPoint at = button->mapToGlobal(button->rect().center());
            return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                            "click", "1"});
        };
        QVERIFY(focus(holder));

        start_from_keyboard(f, holder);
        QVERIFY(QTest::qWaitForWindowExposed(&f.parts.toolbar));
        QVERIFY(QTest::qWaitForWindowExposed(&f.parts.overlay));
        QVERIFY(focus_is_kept("started"));
        // The bar stands clear of the collapsed panel's tab, so both can be clicked.
        QTRY_VERIFY(!f.parts.toolbar.frameGeometry().intersects(f.parts.panel.tab_geometry()));
        QVERIFY(click_on_bar(f.parts.toolbar.pause_button()));
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Paused, X_TIMEOUT_MS);
        QVERIFY(focus_is_kept("paused from the bar"));
        QVERIFY(xdotool({"key", "ctrl+alt+p"}));
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording,
                                  X_TIMEOUT_MS);
        QVERIFY(focus_is_kept("resumed from the keyboard"));
        QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() > 1500, X_TIMEOUT_MS);
        QVERIFY(click_on_bar(f.parts.toolbar.stop_button()));
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, X_TIMEOUT_MS);
        QVERIFY(focus_is_kept("stopped from the bar"));
        // What was typed after Start went to the window: a key now still reaches it.
        const qsizetype presses = holder.press_states().size();
        QVERIFY(xdotool({"key", "x"}));
        QTRY_COMPARE_WITH_TIMEOUT(holder.press_states().size(), presses + 1, X_TIMEOUT_MS);
        QCOMPARE(f.script->count("error"), 0);
    }

    // Another program holds Ctrl+Alt+P: said once in the status; it keeps getting that
    // combination, and R and D still work.
    void a_taken_combination() {
        KeyHolder holder({"--grab", "p", "--window"});
        QTRY_VERIFY_WITH_TIMEOUT(!holder.window().isEmpty(), X_TIMEOUT_MS);
        QCOMPARE(holder.line("grabbed"), QString("grabbed p"));

        QTemporaryDir tmp;
        AppFixture f;
        f.parts.capture.output_dir().set(tmp.path());
        f.parts.overlay.set_region(CaptureRegion{80, 80, 320, 240});
        QCOMPARE(status_text(f), QString("Shortcut Ctrl+Alt+P is taken by another program"));
        auto* shortcuts = f.app->findChild<GlobalShortcuts*>();
        QVERIFY(shortcuts != nullptr);
        QCOMPARE(shortcuts->active(),
                 (QList<GlobalShortcut>{GlobalShortcut::Record, GlobalShortcut::Delete}));

        start_from_keyboard(f, holder);
        QVERIFY(press(holder, "ctrl+alt+p"));
        QTRY_COMPARE_WITH_TIMEOUT(ctrl_alt_presses(holder), 1, X_TIMEOUT_MS);
        // Handled in order: by the time D has asked, a pause would have been made.
        QVERIFY(press(holder, "ctrl+alt+d"));
        QTRY_COMPARE_WITH_TIMEOUT(f.script->count("yes_no"), 1, X_TIMEOUT_MS);
        QCOMPARE(f.parts.recorder.state(), RecordingState::Recording);

        stop_from_keyboard(f, holder);

        // Asked again, the shortcuts report the held combination again and only it.
        QSignalSpy taken(shortcuts, &GlobalShortcuts::taken);
        shortcuts->release();
        QVERIFY(shortcuts->active().isEmpty());
        QVERIFY(shortcuts->grab());
        QCOMPARE(taken.count(), 1);
        QCOMPARE(taken.front().front().toStringList(), QStringList{"Ctrl+Alt+P"});
        QCOMPARE(shortcuts->active().size(), 2);
    }

    // While the program runs, nobody else gets its combinations; once it is gone, they are free.
    void held_while_running_and_given_back() {
        auto f = std::make_unique<AppFixture>();
        QCOMPARE(f->app->findChild<GlobalShortcuts*>()->active().size(), 3);
        {
            KeyHolder other({"--grab", "r", "--grab", "d"});
            QTRY_COMPARE_WITH_TIMEOUT(other.lines().size(), 2, X_TIMEOUT_MS);
            QCOMPARE(other.lines(), (QStringList{"taken r", "taken d"}));
        }
        f.reset();
        KeyHolder other({"--grab", "r", "--grab", "d"});
        QTRY_COMPARE_WITH_TIMEOUT(other.lines().size(), 2, X_TIMEOUT_MS);
        QCOMPARE(other.lines(), (QStringList{"grabbed r", "grabbed d"}));
    }

    // A held combination repeats on the X server; it counts once, as one press.
    void a_held_combination_counts_once() {
        QTemporaryDir tmp;
        AppFixture f;
        f.parts.capture.output_dir().set(tmp.path());
        f.parts.overlay.set_region(CaptureRegion{80, 80, 320, 240});
        KeyHolder holder({"--window"});
        QTRY_VERIFY_WITH_TIMEOUT(!holder.window().isEmpty(), X_TIMEOUT_MS);
        start_from_keyboard(f, holder);
        QSignalSpy states(&f.parts.recorder, &brimsnap::Recorder::state_changed);
        QVERIFY(focus(holder));
        QVERIFY(xdotool({"keydown", "ctrl+alt+p"}));
        // Well past the server's auto-repeat delay (660 ms by default).
        QTest::qWait(1500);
        QVERIFY(xdotool({"keyup", "ctrl+alt+p"}));
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Paused, X_TIMEOUT_MS);
        // Handled in order: once D has asked, every repeat before it has been seen.
        QVERIFY(press(holder, "ctrl+alt+d"));
        QTRY_COMPARE_WITH_TIMEOUT(f.script->count("yes_no"), 1, X_TIMEOUT_MS);
        QCOMPARE(states.count(), 1);
        QCOMPARE(f.parts.recorder.state(), RecordingState::Paused);
        stop_from_keyboard(f, holder);
    }
};

QTEST_MAIN(TestGlobalShortcutsX11)
#include "test_global_shortcuts_x11.moc"
