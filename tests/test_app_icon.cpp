#include <QApplication>
#include <QImage>
#include <QWidget>
#include <QtTest>
#include <cstdlib>

#include "app/app_icon.h"

using namespace brimsnap;

namespace {

constexpr int SIDE = 128;  // the drawing's own size, so pixels map to its coordinates

QImage icon_image(const QIcon& icon) {
    return icon.pixmap(SIDE, SIDE).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool near(QRgb pixel, QColor expected, int tolerance = 12) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance && qAlpha(pixel) == 255;
}

}  // namespace

class TestAppIcon : public QObject {
    Q_OBJECT

  private slots:
    void icon_draws_a_card_a_dashed_selection_and_a_record_dot() {
        const QIcon icon = app_icon();
        QVERIFY2(!icon.isNull(), "the built-in icon did not load (is the SVG icon plugin there?)");
        const QImage image = icon_image(icon);
        QCOMPARE(image.size(), QSize(SIDE, SIDE));

        // Rounded corners leave the image's corners clear.
        for (const QPoint corner : {QPoint(0, 0), QPoint(SIDE - 1, 0), QPoint(0, SIDE - 1)}) {
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
        }
        // The card is dark and opaque.
        const QRgb card = image.pixel(20, 105);
        QVERIFY2(qAlpha(card) == 255 && qGray(card) < 50, qPrintable(QColor(card).name()));
        // The record dot is the program's record red.
        QVERIFY2(near(image.pixel(90, 88), QColor(QStringLiteral("#ff4d6d"))),
                 qPrintable(QColor(image.pixel(90, 88)).name()));
        // The selection's top edge is dashed: bright accent runs broken by gaps.
        int lit = 0;
        int gaps = 0;
        for (int x = 28; x < 86; ++x) {
            near(image.pixel(x, 26), QColor(QStringLiteral("#38f2c2")), 40) ? ++lit : ++gaps;
        }
        QVERIFY2(lit >= 15 && gaps >= 10,
                 qPrintable(QStringLiteral("%1 lit, %2 gaps").arg(lit).arg(gaps)));
    }

    void windows_take_the_icon_and_the_desktop_entry() {
        set_app_identity();
        QCOMPARE(QGuiApplication::desktopFileName(), QString::fromLatin1(DESKTOP_ID));
        // A window shown before the icon is given takes it too.
        QWidget shown;
        shown.show();
        set_app_icon();
        QCOMPARE(icon_image(shown.windowIcon()), icon_image(app_icon()));
        QWidget window;
        QCOMPARE(icon_image(window.windowIcon()), icon_image(app_icon()));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestAppIcon test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_icon.moc"
