#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include "platform/screencast_portal.h"
#include "support/fake_portal.h"

using namespace brimsnap;

class TestScreencastPortal : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qRegisterMetaType<ScreencastStart>(); }

    void refusal_names_its_cause_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<uint>("response");
        QTest::addColumn<QString>("error");
        QTest::newRow("picker cancelled")
            << QStringLiteral("Start") << 1U << screen_sharing_refused_text();
        QTest::newRow("sources refused")
            << QStringLiteral("SelectSources") << 1U << screen_sharing_refused_text();
        QTest::newRow("portal failed")
            << QStringLiteral("Start") << 2U
            << QStringLiteral("The desktop's screen-sharing portal could not share the screen.");
        QTest::newRow("no session")
            << QStringLiteral("CreateSession") << 1U << screen_sharing_refused_text();
    }

    void refusal_names_its_cause() {
        QFETCH(QString, method);
        QFETCH(uint, response);
        QFETCH(QString, error);
        testing::PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        {
            testing::FakePortal portal_service(bus.address(), method, response);
            const auto portal = make_screencast_portal(bus.address());
            QSignalSpy finished(portal.get(), &ScreencastPortal::finished);
            portal->start({.show_pointer = true, .restore_token = {}});
            QVERIFY(finished.wait(10000));
            const auto result = finished.at(0).at(0).value<ScreencastStart>();
            QVERIFY(!result.ok);
            QCOMPARE(result.error, error);
            QCOMPARE(result.pipewire_fd, -1);
            // The session the fake opened is closed again: nothing is left shared.
            if (method != QLatin1String("CreateSession")) {
                QTRY_VERIFY_WITH_TIMEOUT(portal_service.calls().contains(QStringLiteral("Close")),
                                         5000);
            }
            QCOMPARE(portal_service.calls().first(), QStringLiteral("CreateSession"));
            QCOMPARE(portal_service.calls().contains(QStringLiteral("OpenPipeWireRemote")), false);
            QCOMPARE(finished.count(), 1);
        }
        QCOMPARE(bus.daemon().state(), QProcess::Running);
    }

    void no_portal_on_the_bus() {
        testing::PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        const auto portal = make_screencast_portal(bus.address());
        QSignalSpy finished(portal.get(), &ScreencastPortal::finished);
        portal->start({});
        QVERIFY(finished.wait(10000));
        const auto result = finished.at(0).at(0).value<ScreencastStart>();
        QVERIFY(!result.ok);
        QCOMPARE(result.error, no_screencast_portal_text());
    }

    void no_bus_at_all() {
        const auto portal = make_screencast_portal(QStringLiteral("unix:abstract=brimsnap-no-bus"));
        QSignalSpy finished(portal.get(), &ScreencastPortal::finished);
        portal->start({});
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).value<ScreencastStart>().error, no_screencast_portal_text());
    }
};

QTEST_GUILESS_MAIN(TestScreencastPortal)
#include "test_screencast_portal.moc"
