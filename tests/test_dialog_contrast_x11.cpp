#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <functional>

#include "app/dialogs.h"
#include "base/constants.h"
#include "support/app_fixture.h"
#include "support/contrast.h"
#include "support/fake_ffmpeg.h"

using brimsnap::testing::AppFixture;
using brimsnap::testing::measure_text;
using brimsnap::testing::TextPatch;
using brimsnap::testing::use_ffmpeg;

namespace {

constexpr double MIN_RATIO = 4.5;

struct Measured {
    QString what;
    TextPatch patch;
    bool label = false;
    QColor window;  // the box's own background, at its top-left corner
};

// Where a button draws its text: icon and text are centred together, the icon first. Only
// that part is measured, so a bright icon can't stand in for a text that can't be read.
QRect text_area(const QAbstractButton* button) {
    const QFontMetrics metrics(button->font());
    const int text_width = metrics.horizontalAdvance(QString(button->text()).remove('&'));
    const int icon_width = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    const int left = (button->width() - icon_width - text_width) / 2 + icon_width;
    const QRect text(left - 1, (button->height() - metrics.height()) / 2, text_width + 2,
                     metrics.height());
    // Inside the button's border and focus ring.
    return text.intersected(button->rect().adjusted(3, 3, -3, -3));
}

// Every visible label and button with a text in the window, measured on the grabbed pixels of
// the window as the X server shows it.
std::vector<Measured> measure_window(QWidget* window) {
    window->repaint();
    const QImage shot = window->screen()
                            ->grabWindow(window->winId())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    std::vector<Measured> found;
    const QColor window_colour = shot.pixelColor(2, 2);
    const auto add = [&](QWidget* widget, const QString& text, const QRect& local) {
        if (!widget->isVisible() || text.trimmed().isEmpty()) {
            return;
        }
        const QRect area(widget->mapTo(window, local.topLeft()), local.size());
        found.push_back({QStringLiteral("%1 \"%2\"")
                             .arg(QString::fromLatin1(widget->metaObject()->className()),
                                  QString(text).remove(QLatin1Char('&')).left(40)),
                         measure_text(shot, area), qobject_cast<QLabel*>(widget) != nullptr,
                         window_colour});
    };
    for (QLabel* label : window->findChildren<QLabel*>()) {
        add(label, label->text(), label->contentsRect());
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        add(button, button->text(), text_area(button));
    }
    return found;
}

// Runs open (which shows a modal box or chooser and waits for it), measures the box once it is
// on screen, then closes it with close_box.
std::vector<Measured> measure_modal(const std::function<void()>& open,
                                    const std::function<void(QWidget*)>& close_box,
                                    QString& title) {
    std::vector<Measured> found;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || !box->isVisible() || box->windowHandle() == nullptr ||
            !box->windowHandle()->isExposed()) {
            return;
        }
        poll.stop();
        // Let the first paint reach the server before grabbing.
        QTest::qWait(300);
        title = box->windowTitle();
        found = measure_window(box);
        close_box(box);
    });
    poll.start();
    open();
    return found;
}

void click_button(QWidget* box, const QString& text) {
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            button->click();
            return;
        }
    }
    qobject_cast<QDialog*>(box)->reject();
}

}  // namespace

// Message boxes and the folder chooser, built by Qt from plain widgets, read clearly in the
// program's theme: every label's and button's text stands out from its own background.
class TestDialogContrast : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString fake =
            QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath("fake_ffmpeg_record.sh");
        QVERIFY2(QFileInfo(fake).isExecutable(), "BRIMSNAP_FIXTURES unset");
        use_ffmpeg(fake);
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("Clips/2026")));
    }

    void boxes_and_chooser_are_legible_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("information") << "info" << QStringList{"OK", "GIF saved to the folder."};
        QTest::newRow("error") << "error"
                               << QStringList{"OK", "Show Details...",
                                              "Choose a valid source video before creating a GIF."};
        QTest::newRow("question") << "question"
                                  << QStringList{"Yes", "No",
                                                 "Stop this recording and delete the clip file?"};
        QTest::newRow("folder chooser") << "folder" << QStringList{"Choose", "Cancel"};
    }

    void boxes_and_chooser_are_legible() {
        QFETCH(QString, kind);
        QFETCH(QStringList, expected);
        AppFixture f;
        f.parts.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.parts.panel));
        brimsnap::QtDialogs dialogs(&f.parts.panel);

        bool answer = true;
        std::function<void()> open;
        std::function<void(QWidget*)> close_box = [](QWidget* box) { click_button(box, "OK"); };
        if (kind == "info") {
            open = [&] { dialogs.show_info(QStringLiteral("GIF saved to the folder.")); };
        } else if (kind == "error") {
            open = [&] {
                dialogs.show_error(
                    QStringLiteral("Choose a valid source video before creating a GIF."),
                    QStringLiteral("ffmpeg said: no such file"));
            };
        } else if (kind == "question") {
            open = [&] {
                answer = dialogs.ask_yes_no(
                    QStringLiteral("Stop this recording and delete the clip file?"),
                    brimsnap::DefaultAnswer::No);
            };
            close_box = [](QWidget* box) { click_button(box, "No"); };
        } else {
            open = [&] {
                QCOMPARE(dialogs.choose_folder(QStringLiteral("Choose clip folder"), dir_.path()),
                         QString());
            };
            close_box = [](QWidget* box) { qobject_cast<QDialog*>(box)->reject(); };
        }
        QString title;
        const std::vector<Measured> found = measure_modal(open, close_box, title);
        QVERIFY2(!found.empty(), "no box came up");
        QStringList seen;
        QStringList failures;
        for (const Measured& m : found) {
            seen << m.what;
            qInfo("%s: %s text %s on %s, %.2f:1", qPrintable(kind), qPrintable(m.what),
                  qPrintable(m.patch.text.name()), qPrintable(m.patch.background.name()),
                  m.patch.ratio);
            // A text that left no pixels of its own would pass nothing.
            // A label lies on the box's own colour, not on a band of another.
            if (m.label && m.patch.background != m.window) {
                failures << QStringLiteral("%1 lies on %2 in a %3 box")
                                .arg(m.what, m.patch.background.name(), m.window.name());
            }
            if (m.patch.text_pixels < 10 || m.patch.ratio < MIN_RATIO) {
                failures << QStringLiteral("%1: %2 on %3 is %4:1")
                                .arg(m.what, m.patch.text.name(), m.patch.background.name())
                                .arg(m.patch.ratio, 0, 'f', 2);
            }
        }
        for (const QString& text : expected) {
            const bool present = std::any_of(seen.cbegin(), seen.cend(), [&](const QString& s) {
                return s.contains(QLatin1Char('"') + text.left(40) + QLatin1Char('"'));
            });
            QVERIFY2(present, qPrintable(text + " not measured in: " + seen.join(", ")));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
        if (kind != "folder") {
            QCOMPARE(title, QString::fromUtf8(brimsnap::APP_NAME));
        }
        if (kind == "question") {
            QVERIFY2(!answer, "the box was answered No");
        }
    }

  private:
    QTemporaryDir dir_;
};

QTEST_MAIN(TestDialogContrast)
#include "test_dialog_contrast_x11.moc"
