#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>

namespace brimsnap::testing {

// A message box, shown, lies within its screen's available area, also with its details open.
// Call through QVERIFY(fits_screen(box, why)).
inline bool fits_screen(QMessageBox& box, QString& why) {
    box.show();
    if (!QTest::qWaitForWindowExposed(&box)) {
        why = QStringLiteral("the box was never shown");
        return false;
    }
    const QRect screen = box.screen()->availableGeometry();
    const auto within = [&](const char* when) {
        const QRect frame = box.frameGeometry();
        if (screen.contains(frame)) {
            return true;
        }
        why = QStringLiteral("%1: box %2x%3 at %4,%5 on a screen of %6x%7")
                  .arg(QString::fromLatin1(when))
                  .arg(frame.width())
                  .arg(frame.height())
                  .arg(frame.x())
                  .arg(frame.y())
                  .arg(screen.width())
                  .arg(screen.height());
        return false;
    };
    if (!within("closed") || box.sizeHint().height() > screen.height()) {
        return false;
    }
    for (QAbstractButton* button : box.buttons()) {
        // "Show Details..." is the one button with the action role.
        if (box.buttonRole(button) == QMessageBox::ActionRole) {
            button->click();
            QApplication::processEvents();
            return within("details open");
        }
    }
    if (!box.detailedText().isEmpty()) {
        why = QStringLiteral("details but no button to show them");
        return false;
    }
    return true;
}

}  // namespace brimsnap::testing
