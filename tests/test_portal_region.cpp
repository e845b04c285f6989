#include <QTest>

#include "recording/portal_region.h"

using namespace brimsnap;

Q_DECLARE_METATYPE(QList<QRect>)

class TestPortalRegion : public QObject {
    Q_OBJECT
  private slots:
    void monitor_holding_the_region_data() {
        QTest::addColumn<QList<QRect>>("monitors");
        QTest::addColumn<CaptureRegion>("region");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("error_word");
        const QList<QRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
        QTest::newRow("first") << two << CaptureRegion{100, 100, 640, 360} << 0 << QString();
        QTest::newRow("second") << two << CaptureRegion{2000, 50, 640, 360} << 1 << QString();
        QTest::newRow("exactly the first")
            << two << CaptureRegion{0, 0, 1920, 1080} << 0 << QString();
        QTest::newRow("across both")
            << two << CaptureRegion{1800, 100, 640, 360} << -1 << QStringLiteral("two screens");
        QTest::newRow("off every screen")
            << two << CaptureRegion{4000, 100, 640, 360} << -1 << QStringLiteral("not on a screen");
        QTest::newRow("partly off the only one")
            << QList<QRect>{{0, 0, 1920, 1080}} << CaptureRegion{1800, 100, 640, 360} << 0
            << QString();
    }

    void monitor_holding_the_region() {
        QFETCH(QList<QRect>, monitors);
        QFETCH(CaptureRegion, region);
        QFETCH(int, index);
        QFETCH(QString, error_word);
        const PortalMonitor monitor = portal_monitor(monitors, region);
        QCOMPARE(monitor.index, index);
        QCOMPARE(monitor.error.isEmpty(), error_word.isEmpty());
        QVERIFY(monitor.error.contains(error_word));
    }

    void buffer_crop_data() {
        QTest::addColumn<QRect>("monitor");
        QTest::addColumn<QSize>("buffer");
        QTest::addColumn<CaptureRegion>("region");
        QTest::addColumn<QRect>("crop");
        QTest::newRow("scale 1") << QRect(0, 0, 1920, 1080) << QSize(1920, 1080)
                                 << CaptureRegion{100, 50, 640, 360} << QRect(100, 50, 640, 360);
        QTest::newRow("scale 2") << QRect(0, 0, 1280, 720) << QSize(2560, 1440)
                                 << CaptureRegion{100, 50, 640, 360} << QRect(200, 100, 1280, 720);
        QTest::newRow("scale 1.5, odd sizes made even")
            << QRect(0, 0, 1280, 720) << QSize(1920, 1080) << CaptureRegion{101, 51, 101, 67}
            << QRect(152, 77, 150, 100);
        QTest::newRow("second monitor")
            << QRect(1920, 0, 1280, 1024) << QSize(1280, 1024) << CaptureRegion{2000, 100, 400, 300}
            << QRect(80, 100, 400, 300);
        QTest::newRow("clipped to the buffer")
            << QRect(0, 0, 1920, 1080) << QSize(1920, 1080) << CaptureRegion{1800, 1000, 300, 200}
            << QRect(1800, 1000, 120, 80);
        QTest::newRow("nothing left") << QRect(0, 0, 1920, 1080) << QSize(1920, 1080)
                                      << CaptureRegion{2000, 0, 100, 100} << QRect();
        QTest::newRow("no buffer yet")
            << QRect(0, 0, 1920, 1080) << QSize() << CaptureRegion{0, 0, 100, 100} << QRect();
    }

    void buffer_crop() {
        QFETCH(QRect, monitor);
        QFETCH(QSize, buffer);
        QFETCH(CaptureRegion, region);
        QFETCH(QRect, crop);
        QCOMPARE(portal_buffer_crop(monitor, buffer, region), crop);
    }
};

QTEST_GUILESS_MAIN(TestPortalRegion)
#include "test_portal_region.moc"
