#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QtTest>

#include "support/app_fixture.h"
#include "support/fake_ffmpeg.h"
#include "ui/capture_view.h"
#include "ui/control_panel.h"
#include "ui/gif_view.h"
#include "ui/widgets.h"

using brimsnap::PanelView;
using brimsnap::testing::AppFixture;
using brimsnap::testing::use_ffmpeg;

namespace {

QLineEdit* entry_named(QWidget* root, const QString& name) {
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == name) {
            return edit;
        }
    }
    return nullptr;
}

// Which characters of the entry's text are in view: the first and the last under its left and
// right inner edges.
struct Shown {
    int first = 0;
    int last = 0;
};

Shown shown_range(QLineEdit* edit) {
    // The scroll offset is worked out as the field is painted.
    edit->grab();
    const int y = edit->height() / 2;
    return {edit->cursorPositionAt(QPoint(8, y)),
            edit->cursorPositionAt(QPoint(edit->width() - 8, y))};
}

QString long_path(const QString& name) {
    return QDir::cleanPath(QDir::tempPath() +
                           "/projects/client-campaign-2026/raw-footage/"
                           "second-shoot/day-three/afternoon-session/" +
                           name);
}

// The end of the path is in view: its last part wholly, its start scrolled out of the field;
// a folder field not being edited shows both ends instead, leaving out the middle.
void verify_end_in_view(QLineEdit* edit, const QString& path) {
    QCOMPARE(edit->text(), path);
    QCOMPARE(edit->toolTip(), path);
    if (auto* folder = qobject_cast<brimsnap::PathEdit*>(edit); folder && !folder->hasFocus()) {
        const QString painted = folder->shown_text();
        const qsizetype gap = painted.indexOf(QChar(0x2026));
        QVERIFY2(gap > 0, qPrintable(painted));
        QVERIFY2(path.startsWith(painted.left(gap)), qPrintable(painted));
        QVERIFY2(path.endsWith(painted.mid(gap + 1)), qPrintable(painted));
        QVERIFY2(painted.endsWith(QFileInfo(path).fileName()), qPrintable(painted));
        QVERIFY(folder->fontMetrics().horizontalAdvance(painted) <= folder->width());
        return;
    }
    const Shown shown = shown_range(edit);
    const auto name_start = static_cast<int>(path.size() - QFileInfo(path).fileName().size());
    QVERIFY2(shown.first > 0, "the field shows the path from its start");
    QVERIFY2(
        shown.first <= name_start,
        qPrintable(
            QStringLiteral("shows from %1: \"%2\"").arg(shown.first).arg(path.mid(shown.first))));
    // The field's inner right edge lies on or just after the last character.
    QVERIFY(shown.last >= path.size() - 1);
}

}  // namespace

// Folder and Source Video fields show a long path's end, the folder or file name, and the whole
// path in the tooltip.
class TestLongPaths : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        const QString fake =
            QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath("fake_ffmpeg_record.sh");
        QVERIFY2(QFileInfo(fake).isExecutable(), "BRIMSNAP_FIXTURES unset");
        use_ffmpeg(fake);
    }

    void long_path_shows_its_end_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("how");
        for (const char* how : {"value", "setText"}) {
            QTest::addRow("clip folder, %s", how) << "capture"
                                                  << "Clip Folder" << how;
            QTest::addRow("GIF folder, %s", how) << "gif"
                                                 << "GIF Folder" << how;
            QTest::addRow("source video, %s", how) << "gif"
                                                   << "Source Video" << how;
        }
    }

    void long_path_shows_its_end() {
        QFETCH(QString, view);
        QFETCH(QString, field);
        QFETCH(QString, how);
        AppFixture f;
        const bool gif = view == "gif";
        f.parts.panel.show_view(gif ? PanelView::Gif : PanelView::Capture);
        f.parts.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.parts.panel));
        QWidget* root = gif ? static_cast<QWidget*>(f.parts.panel.gif_view())
                            : static_cast<QWidget*>(f.parts.panel.capture_view());
        QLineEdit* edit = entry_named(root, field);
        QVERIFY(edit != nullptr);
        QVERIFY(edit->isVisible());
        const QString path =
            long_path(field == "Source Video" ? "Holiday clip final.mp4" : "exports-final");
        QVERIFY2(edit->fontMetrics().horizontalAdvance(path) > edit->width(),
                 "the path fits the field: no test");
        if (how == "value") {
            brimsnap::BoundValue& value = field == "Source Video" ? f.parts.gif.selected_video()
                                          : gif                   ? f.parts.gif.gif_dir()
                                                                  : f.parts.capture.output_dir();
            value.set(path);
        } else {
            edit->setText(path);
        }
        verify_end_in_view(edit, path);

        // The user looks at the start while editing; leaving the field shows the end again.
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(edit, &in);
        edit->setCursorPosition(0);
        QCOMPARE(shown_range(edit).first, 0);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(edit, &out);
        verify_end_in_view(edit, path);
    }

    void short_path_shows_whole() {
        AppFixture f;
        f.parts.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.parts.panel));
        QLineEdit* edit = entry_named(f.parts.panel.capture_view(), "Clip Folder");
        QVERIFY(edit != nullptr);
        f.parts.capture.output_dir().set("/srv/clips");
        QCOMPARE(edit->toolTip(), QString("/srv/clips"));
        QCOMPARE(shown_range(edit).first, 0);
    }
};

QTEST_MAIN(TestLongPaths)
#include "test_long_paths.moc"
