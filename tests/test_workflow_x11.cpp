// Both workflows the way a user runs them: every step is a click or a key press on the real
// panel, overlay and mini toolbar on the X server, with the real ffmpeg doing the work.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/app_fixture.h"
#include "support/fake_ffmpeg.h"
#include "ui/mini_toolbar.h"
#include "ui/region_overlay.h"

using brimsnap::testing::AppFixture;
using brimsnap::testing::use_ffmpeg;

namespace {

template <typename T>
T* find_named(QWidget* root, const QString& name) {
    for (T* widget : root->findChildren<T*>()) {
        if (widget->accessibleName() == name) {
            return widget;
        }
    }
    return nullptr;
}

QPushButton* find_button(QWidget* root, const QString& text, const QString& row = QString()) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text && (row.isEmpty() || button->accessibleDescription() == row)) {
            return button;
        }
    }
    return nullptr;
}

void click(QWidget* widget) {
    QVERIFY(widget != nullptr);
    QTRY_VERIFY(widget->isVisible());
    // A check box only reacts on its box and text, which sit at its left end.
    const bool check_box = qobject_cast<QCheckBox*>(widget) != nullptr;
    QTest::mouseClick(widget, Qt::LeftButton, {},
                      check_box ? QPoint(8, widget->height() / 2) : QPoint());
}

QJsonObject probe(const QString& file) {
    QProcess ffprobe;
    ffprobe.start(
        QStandardPaths::findExecutable("ffprobe"),
        {"-v", "error", "-count_frames", "-show_entries",
         "stream=codec_name,width,height,nb_read_frames:format=duration", "-of", "json", file});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) {
        return {};
    }
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

QString status(const AppFixture& f) {
    return f.parts.panel.findChild<QLabel*>("status_text")->text();
}

QJsonObject first_stream(const QJsonObject& info) {
    return info["streams"].toArray().at(0).toObject();
}

}  // namespace

class TestWorkflow : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY2(!ffmpeg.isEmpty(), "ffmpeg must be installed");
        use_ffmpeg(ffmpeg);
    }

    void gif_from_the_gif_studio_view() {
        QTemporaryDir tmp;
        const QString clip = tmp.filePath("Holiday clip (raw).mp4");
        QProcess make;
        make.start(QStandardPaths::findExecutable("ffmpeg"),
                   {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2",
                    "-pix_fmt", "yuv420p", clip});
        QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);

        AppFixture f;
        QWidget* root = &f.parts.panel;
        QWidget* gif_view = f.parts.panel.gif_view();
        QWidget* capture_view = f.parts.panel.capture_view();
        f.script->file_answers.push_back(clip);
        f.script->folder_answers.push_back(tmp.path());

        click(find_button(root, "GIF Studio"));
        QTRY_VERIFY(gif_view->isVisible());
        click(find_button(gif_view, "Browse", "Source Video"));
        QCOMPARE(f.script->last_text("file"), QString("Select source video"));
        QTRY_VERIFY(!f.parts.gif.probing());
        QCOMPARE(f.parts.gif.selected_video().text(), clip);
        QCOMPARE(find_named<QLineEdit>(gif_view, "Name")->text(), QString("Holiday-clip-(raw)"));
        QCOMPARE(f.parts.gif.trim_duration().real(), 2.0);
        QCOMPARE(root->findChild<QLabel*>("value_Length")->text(), QString("2.00s"));

        click(find_button(gif_view, "Browse", "GIF Folder"));
        QCOMPARE(f.parts.gif.gif_dir().text(), tmp.path());
        // Keyboard on the sliders: narrowest width, longest frame delay.
        auto* width = find_named<QSlider>(gif_view, "Width");
        auto* delay = find_named<QSlider>(gif_view, "Frame Delay");
        QVERIFY(width && delay);
        QTest::keyClick(width, Qt::Key_Home);
        QTest::keyClick(delay, Qt::Key_End);
        QCOMPARE(root->findChild<QLabel*>("value_Width")->text(), QString("200 px"));
        QCOMPARE(root->findChild<QLabel*>("value_Frame Delay")->text(), QString("200 ms"));
        click(find_named<QCheckBox>(gif_view, "Loop Forever"));
        QVERIFY(!f.parts.gif.loop_forever().flag());

        click(find_button(gif_view, "Create GIF"));
        QTRY_COMPARE_WITH_TIMEOUT(f.script->count("info") + f.script->count("error"), 1, 60000);
        const QString box = f.script->last_text("info");
        QVERIFY2(box.startsWith("GIF created successfully:\n"), qPrintable(box));
        const QString gif = box.section('\n', 1);
        QVERIFY(QFileInfo(gif).fileName().startsWith("Holiday-clip-(raw)-"));
        QTRY_VERIFY(status(f).startsWith("GIF saved to Holiday-clip-(raw)-"));
        const QJsonObject stream = first_stream(probe(gif));
        QCOMPARE(stream["codec_name"].toString(), QString("gif"));
        QCOMPARE(stream["width"].toInt(), 200);
        // Two seconds at 5 frames a second.
        QVERIFY2(qAbs(stream["nb_read_frames"].toString().toInt() - 10) <= 1,
                 qPrintable(stream["nb_read_frames"].toString()));
    }

    void recording_from_the_panel_and_the_mini_toolbar() {
        QTemporaryDir tmp;
        AppFixture f;
        QWidget* root = &f.parts.panel;
        QWidget* gif_view = f.parts.panel.gif_view();
        QWidget* capture_view = f.parts.panel.capture_view();
        f.script->folder_answers.push_back(tmp.path());

        click(find_button(root, "Capture"));
        click(find_button(capture_view, "Browse", "Clip Folder"));
        QCOMPARE(f.parts.capture.output_dir().text(), tmp.path());
        auto* prefix = find_named<QLineEdit>(capture_view, "Prefix");
        prefix->selectAll();
        QTest::keyClicks(prefix, "desk demo");
        QCOMPARE(f.parts.capture.record_name().text(), QString("desk demo"));

        click(find_button(capture_view, "720p"));
        QTRY_VERIFY(f.parts.overlay.isVisible());
        QCOMPARE(root->findChild<QLabel*>("region_text")->text(),
                 QString("X 80   Y 80   W 1280   H 720"));
        // Escape hides the box; "Show Overlay" brings it back where it was.
        QTRY_VERIFY(f.parts.overlay.isActiveWindow());
        QTest::keyClick(&f.parts.overlay, Qt::Key_Escape);
        QTRY_VERIFY(!f.parts.overlay.isVisible());
        click(find_button(capture_view, "Show Overlay"));
        QTRY_VERIFY(f.parts.overlay.isVisible());
        QCOMPARE(f.parts.overlay.geometry(), QRect(80, 80, 1280, 720));

        click(find_button(capture_view, "Start Recording"));
        QTRY_COMPARE(f.parts.recorder.state(), brimsnap::RecordingState::Recording);
        QVERIFY2(f.script->count("error") == 0, qPrintable(f.script->last_text("error")));
        QVERIFY(status(f).startsWith("Recording to desk-demo-"));
        QCOMPARE(root->findChild<QLabel*>("edge_status")->text(), QString("REC"));
        QVERIFY(f.parts.toolbar.isVisible());
        QTRY_VERIFY(!f.parts.panel.expanded());
        QTest::qWait(1500);

        click(f.parts.toolbar.pause_button());
        QCOMPARE(status(f), QString("Recording paused"));
        QCOMPARE(root->findChild<QLabel*>("edge_status")->text(), QString("PAUSE"));
        QCOMPARE(f.parts.toolbar.pause_button()->text(), QString("Resume"));
        QTest::qWait(500);
        click(f.parts.toolbar.pause_button());
        QCOMPARE(status(f), QString("Recording resumed"));
        QTest::qWait(1000);

        const QString clip = f.parts.recorder.output_path();
        click(f.parts.toolbar.stop_button());
        QTRY_VERIFY2_WITH_TIMEOUT(
            status(f).startsWith("Saved " + QFileInfo(clip).fileName() + " ("),
            qPrintable(status(f)), 15000);
        QVERIFY(!f.parts.toolbar.isVisible());
        QTRY_VERIFY(f.parts.panel.expanded());
        const QJsonObject info = probe(clip);
        QCOMPARE(first_stream(info)["codec_name"].toString(), QString("h264"));
        QCOMPARE(first_stream(info)["width"].toInt(), 1280);
        QCOMPARE(first_stream(info)["height"].toInt(), 720);
        QVERIFY(info["format"].toObject()["duration"].toString().toDouble() > 1.0);

        // A second clip, thrown away from the panel's own Delete button.
        click(find_button(capture_view, "Start Recording"));
        QTRY_COMPARE(f.parts.recorder.state(), brimsnap::RecordingState::Recording);
        const QString second = f.parts.recorder.output_path();
        QVERIFY(second != clip);
        QTest::qWait(800);
        f.script->yes_no_answers.push_back(true);
        f.parts.panel.expand();
        click(find_button(capture_view, "Delete"));
        QCOMPARE(f.script->last_text("yes_no"),
                 QString("Stop this recording and delete the clip file?"));
        QTRY_COMPARE_WITH_TIMEOUT(status(f), QString("Recording deleted"), 15000);
        QVERIFY(!QFileInfo::exists(second));
        QVERIFY(QFileInfo::exists(clip));
        QCOMPARE(f.script->count("error"), 0);
    }
};

QTEST_MAIN(TestWorkflow)
#include "test_workflow_x11.moc"
