// The shortcuts' texts, the Capture Settings row that lists them, and the program without a
// desktop to grab keys from (the offscreen platform).
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "platform/global_shortcuts.h"
#include "support/recording_support.h"

using brimsnap::GlobalShortcut;
using brimsnap::GlobalShortcuts;
using brimsnap::testing::AppFixture;
using brimsnap::testing::use_ffmpeg;

Q_DECLARE_METATYPE(GlobalShortcut)

class TestGlobalShortcuts : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        use_ffmpeg(brimsnap::testing::fixture("fake_ffmpeg_listing.sh"));
    }

    void key_texts_data() {
        QTest::addColumn<GlobalShortcut>("shortcut");
        QTest::addColumn<QString>("text");
        QTest::newRow("record") << GlobalShortcut::Record << "Ctrl+Alt+R";
        QTest::newRow("pause") << GlobalShortcut::Pause << "Ctrl+Alt+P";
        QTest::newRow("delete") << GlobalShortcut::Delete << "Ctrl+Alt+D";
    }
    void key_texts() {
        QFETCH(GlobalShortcut, shortcut);
        QFETCH(QString, text);
        QCOMPARE(GlobalShortcuts::key_text(shortcut), text);
    }

    void taken_texts_data() {
        QTest::addColumn<QStringList>("combinations");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << QStringList{"Ctrl+Alt+R"}
                             << "Shortcut Ctrl+Alt+R is taken by another program";
        QTest::newRow("another one")
            << QStringList{"Ctrl+Alt+D"} << "Shortcut Ctrl+Alt+D is taken by another program";
        QTest::newRow("two") << QStringList{"Ctrl+Alt+R", "Ctrl+Alt+P"}
                             << "Shortcuts Ctrl+Alt+R, Ctrl+Alt+P are taken by other programs";
    }
    void taken_texts() {
        QFETCH(QStringList, combinations);
        QFETCH(QString, text);
        QCOMPARE(GlobalShortcuts::taken_text(combinations), text);
    }

    // Nothing to grab from: no shortcut, no report, and nothing else changes.
    void unavailable_without_a_desktop() {
        GlobalShortcuts shortcuts;
        QSignalSpy taken(&shortcuts, &GlobalShortcuts::taken);
        QVERIFY(!shortcuts.grab());
        QVERIFY(shortcuts.active().isEmpty());
        shortcuts.release();
        QCOMPARE(taken.count(), 0);

        AppFixture f;
        auto* in_app = f.app->findChild<GlobalShortcuts*>();
        QVERIFY(in_app != nullptr);
        QVERIFY(in_app->active().isEmpty());
        QCOMPARE(brimsnap::testing::status_text(f),
                 QString("Ready to capture clips and forge GIFs."));
    }

    void capture_settings_list_the_shortcuts() {
        AppFixture f;
        auto* keys = f.parts.panel.capture_view()->findChild<QLabel*>("shortcut_keys");
        QVERIFY(keys != nullptr);
        QCOMPARE(
            keys->text(),
            QString("Ctrl+Alt+R start or stop, Ctrl+Alt+P pause or resume, Ctrl+Alt+D delete"));
        QCOMPARE(keys->accessibleName(), QString("Shortcuts"));
        // The row sits in the Capture Settings card, next to its label.
        QLabel* label = nullptr;
        for (auto* candidate : keys->parentWidget()->findChildren<QLabel*>()) {
            if (candidate->text() == "Shortcuts") {
                label = candidate;
            }
        }
        QVERIFY(label != nullptr);
        bool in_settings = false;
        for (auto* title : keys->parentWidget()->findChildren<QLabel*>()) {
            in_settings = in_settings || title->text() == "Capture Settings";
        }
        QVERIFY(in_settings);
    }
};

QTEST_MAIN(TestGlobalShortcuts)
#include "test_global_shortcuts.moc"
