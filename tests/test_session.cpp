#include <QApplication>
#include <QCheckBox>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/session_kind.h"
#include "support/app_fixture.h"
#include "support/recording_support.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;
using brimsnap::testing::use_ffmpeg;

class TestSession : public QObject {
    Q_OBJECT

  private slots:
    void detected_from_the_environment_data() {
        QTest::addColumn<QString>("session_type");  // "-": not set
        QTest::addColumn<QString>("wayland_display");
        QTest::addColumn<bool>("wayland");
        QTest::newRow("x11") << "x11"
                             << "-" << false;
        QTest::newRow("nothing set") << "-"
                                     << "-" << false;
        QTest::newRow("wayland type") << "wayland"
                                      << "-" << true;
        QTest::newRow("type in capitals") << "Wayland"
                                          << "-" << true;
        QTest::newRow("wayland display") << "-"
                                         << "wayland-0" << true;
        QTest::newRow("x11 type, wayland display") << "x11"
                                                   << "wayland-0" << true;
        QTest::newRow("empty display") << "x11"
                                       << "" << false;
        QTest::newRow("tty") << "tty"
                             << "-" << false;
    }
    void detected_from_the_environment() {
        QFETCH(QString, session_type);
        QFETCH(QString, wayland_display);
        QFETCH(bool, wayland);
        QProcessEnvironment env;
        if (session_type != "-") {
            env.insert("XDG_SESSION_TYPE", session_type);
        }
        if (wayland_display != "-") {
            env.insert("WAYLAND_DISPLAY", wayland_display);
        }
        QCOMPARE(detect_session_kind(env) == SessionKind::Wayland, wayland);
    }

    void wayland_is_told_and_asked_once_per_run() {
        QTemporaryDir tmp;
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        use_ffmpeg(testing::fixture("fake_ffmpeg_record.sh"));
        {
            AppFixture f;
            QCOMPARE(testing::status_text(f),
                     QString("Wayland session: only X11 windows can be recorded, the rest comes "
                             "out black."));
            QCOMPARE(f.script->calls.size(), size_t{0});
            f.parts.capture.output_dir().set(tmp.path());
            // No: nothing is recorded, and the next start asks again.
            testing::click(f, "Start Recording");
            QCOMPARE(f.script->count("yes_no"), 1);
            QVERIFY(f.script->last_text("yes_no").startsWith(
                "No screen-sharing portal answered on this desktop;"));
            QVERIFY(f.script->last_text("yes_no").contains("Only X11 windows can be recorded."));
            QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
            // Yes: the recording goes ahead.
            f.script->yes_no_answers.push_back(true);
            testing::click(f, "Start Recording");
            QCOMPARE(f.script->count("yes_no"), 2);
            QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 20000);
            testing::click(f, "Stop");
            QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, 20000);
            // Once agreed, not asked again in this run.
            testing::click(f, "Start Recording");
            QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 20000);
            QCOMPARE(f.script->count("yes_no"), 2);
            testing::click(f, "Stop");
            QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, 20000);
            QCOMPARE(f.script->count("error"), 0);
        }
        qputenv("XDG_SESSION_TYPE", "x11");
        qunsetenv("WAYLAND_DISPLAY");
    }

    void x11_starts_without_a_box() {
        QTemporaryDir tmp;
        use_ffmpeg(testing::fixture("fake_ffmpeg_record.sh"));
        AppFixture f;
        QVERIFY(!testing::status_text(f).contains("Wayland"));
        f.parts.capture.output_dir().set(tmp.path());
        testing::click(f, "Start Recording");
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 20000);
        QCOMPARE(f.script->count("yes_no"), 0);
        testing::click(f, "Stop");
        QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, 20000);
    }

    // Where other programs' clicks and keys can't be heard, their three boxes are greyed out
    // and say why whatever is set; elsewhere Show All Keys waits for Show Keys.
    void clicks_and_keys_follow_the_session_data() {
        QTest::addColumn<bool>("wayland");
        QTest::newRow("x11") << false;
        QTest::newRow("wayland") << true;
    }

    void clicks_and_keys_follow_the_session() {
        QFETCH(bool, wayland);
        if (wayland) {
            qputenv("XDG_SESSION_TYPE", "wayland");
            qputenv("WAYLAND_DISPLAY", "wayland-0");
        }
        use_ffmpeg(testing::fixture("fake_ffmpeg_record.sh"));
        {
            AppFixture f;
            const auto box = [&f](const QString& text) -> QCheckBox* {
                for (QCheckBox* check : f.parts.panel.findChildren<QCheckBox*>()) {
                    if (check->text() == text) {
                        return check;
                    }
                }
                return nullptr;
            };
            QCheckBox* clicks = box("Show Clicks");
            QCheckBox* keys = box("Show Keys");
            QCheckBox* all_keys = box("Show All Keys");
            QVERIFY(clicks != nullptr && keys != nullptr && all_keys != nullptr);
            const QString why = wayland ? QString(
                                              "In a Wayland session other programs' clicks "
                                              "and keys can't be heard, so they can't be "
                                              "shown in the clip.")
                                        : QString();
            const struct {
                bool clicks;
                bool keys;
            } settings[] = {{false, false}, {true, false}, {false, true}, {true, true}};
            for (const auto& setting : settings) {
                f.parts.capture.show_clicks().set(setting.clicks);
                f.parts.capture.show_keys().set(setting.keys);
                for (const QCheckBox* check : {clicks, keys, all_keys}) {
                    QCOMPARE(check->toolTip(), why);
                }
                QCOMPARE(clicks->isEnabled(), !wayland);
                QCOMPARE(keys->isEnabled(), !wayland);
                QCOMPARE(all_keys->isEnabled(), !wayland && setting.keys);
                QCOMPARE(clicks->isChecked(), setting.clicks);
                QCOMPARE(keys->isChecked(), setting.keys);
            }
            f.parts.capture.show_clicks().set(false);
            f.parts.capture.show_keys().set(false);
        }
        qputenv("XDG_SESSION_TYPE", "x11");
        qunsetenv("WAYLAND_DISPLAY");
    }
};

QTEST_MAIN(TestSession)
#include "test_session.moc"
