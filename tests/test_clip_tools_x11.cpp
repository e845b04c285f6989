// What a recording holds and where it goes next, with the real ffmpeg on the X server: the
// pointer is in the clip only when Show Pointer is on, and "Make GIF" takes the clip just
// recorded into the GIF Studio, from which a GIF of it is exported.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <memory>

#include "support/app_fixture.h"
#include "support/recording_support.h"
#include "ui/mini_toolbar.h"
#include "ui/region_overlay.h"

using brimsnap::RecordingState;
using brimsnap::testing::AppFixture;
using brimsnap::testing::status_text;
using brimsnap::testing::use_ffmpeg;

namespace {

const QRect AREA(320, 240, 320, 240);
const QPoint MIDDLE(AREA.width() / 2, AREA.height() / 2);
const QColor DESKTOP(40, 120, 200);

// A plain desktop of one colour under everything the program shows.
std::unique_ptr<QWidget> show_desktop() {
    auto desktop = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    QPalette colours = desktop->palette();
    colours.setColor(QPalette::Window, DESKTOP);
    desktop->setPalette(colours);
    desktop->setAutoFillBackground(true);
    desktop->setGeometry(0, 0, 1000, 800);
    desktop->show();
    return desktop;
}

bool move_pointer(QPoint global) {
    return QProcess::execute(
               QStandardPaths::findExecutable("xdotool"),
               {"mousemove", QString::number(global.x()), QString::number(global.y())}) == 0;
}

// The frame at `seconds`, decoded by ffmpeg.
QImage frame_at(const QString& file, double seconds, QSize size) {
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable("ffmpeg"),
                 {"-v", "error", "-ss", QString::number(seconds), "-i", file, "-frames:v", "1",
                  "-s", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "-f",
                  "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        return {};
    }
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    if (bytes.size() != size.width() * size.height() * 3) {
        return {};
    }
    return QImage(reinterpret_cast<const uchar*>(bytes.constData()), size.width(), size.height(),
                  size.width() * 3, QImage::Format_RGB888)
        .copy();
}

// How many pixels of `rect` are plainly not the desktop's colour (beyond the encoder's noise).
int off_desktop(const QImage& image, const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::max({std::abs(pixel.red() - DESKTOP.red()),
                                           std::abs(pixel.green() - DESKTOP.green()),
                                           std::abs(pixel.blue() - DESKTOP.blue())});
            count += distance > 40 ? 1 : 0;
        }
    }
    return count;
}

QJsonObject probe_stream(const QString& file) {
    QProcess ffprobe;
    ffprobe.start(QStandardPaths::findExecutable("ffprobe"),
                  {"-v", "error", "-count_frames", "-show_entries",
                   "stream=codec_name,width,height,nb_read_frames", "-of", "json", file});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) {
        return {};
    }
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput())
        .object()["streams"]
        .toArray()
        .at(0)
        .toObject();
}

}  // namespace

class ClipToolsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void pointer_is_in_the_clip_only_when_shown();
    void make_gif_exports_the_clip_just_recorded();
    void escape_key_cancels_the_countdown();

  private:
    // Records about `seconds` of AREA; returns the saved clip, "" when it failed.
    QString record(AppFixture& f, double seconds);

    QTemporaryDir dir_;
};

void ClipToolsTest::initTestCase() {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    QVERIFY2(!ffmpeg.isEmpty(), "ffmpeg must be installed");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool must be installed");
    QVERIFY(dir_.isValid());
    use_ffmpeg(ffmpeg);
}

QString ClipToolsTest::record(AppFixture& f, double seconds) {
    f.parts.capture.output_dir().set(dir_.filePath("clips"));
    f.parts.overlay.set_region({AREA.x(), AREA.y(), AREA.width(), AREA.height()});
    brimsnap::testing::click(f, "Start Recording");
    if (f.script->count("error") != 0) {
        qWarning("%s", qPrintable(f.script->last_text("error")));
        return {};
    }
    if (!QTest::qWaitFor([&] { return f.parts.recorder.state() == RecordingState::Recording; },
                         10000)) {
        return {};
    }
    const QString clip = f.parts.recorder.output_path();
    // Counted from ffmpeg's first write, as a busy machine may take a while to get it going.
    if (!QTest::qWaitFor([&] { return f.parts.recorder.recorded_bytes() > 0; }, 20000)) {
        qWarning("ffmpeg wrote nothing");
    }
    QTest::qWait(static_cast<int>(seconds * 1000));
    f.parts.toolbar.stop_button()->click();
    if (!QTest::qWaitFor([&] { return brimsnap::testing::is_saved_status(status_text(f)); },
                         20000)) {
        qWarning("%s: %s", qPrintable(status_text(f)), qPrintable(f.script->last_text("error")));
        return {};
    }
    return clip;
}

void ClipToolsTest::pointer_is_in_the_clip_only_when_shown() {
    const std::unique_ptr<QWidget> desktop = show_desktop();
    QVERIFY(QTest::qWaitForWindowExposed(desktop.get()));
    AppFixture f;
    QTRY_VERIFY(f.parts.panel.expanded());
    // Parked in the middle of the area, over the plain desktop.
    QVERIFY(move_pointer(AREA.topLeft() + MIDDLE));

    f.parts.capture.show_pointer().set(true);
    const QString with_pointer = record(f, 1.5);
    QVERIFY(!with_pointer.isEmpty());
    f.parts.capture.show_pointer().set(false);
    const QString without_pointer = record(f, 1.5);
    QVERIFY(!without_pointer.isEmpty());

    const QImage shown = frame_at(with_pointer, 0.8, AREA.size());
    const QImage hidden = frame_at(without_pointer, 0.8, AREA.size());
    QVERIFY(!shown.isNull() && !hidden.isNull());
    // Around the pointer's place (its hot spot is the arrow's tip or the cross's middle).
    const QRect pointer_place(MIDDLE - QPoint(12, 12), QSize(28, 28));
    const QRect far_corner(8, 8, 40, 40);
    const int shown_pixels = off_desktop(shown, pointer_place);
    const int hidden_pixels = off_desktop(hidden, pointer_place);
    QVERIFY2(shown_pixels >= 20, qPrintable(QString::number(shown_pixels)));
    QVERIFY2(hidden_pixels == 0, qPrintable(QString::number(hidden_pixels)));
    // Away from the pointer both clips show the same plain desktop.
    QCOMPARE(off_desktop(shown, far_corner), 0);
    QCOMPARE(off_desktop(hidden, far_corner), 0);
}

void ClipToolsTest::make_gif_exports_the_clip_just_recorded() {
    const std::unique_ptr<QWidget> desktop = show_desktop();
    QVERIFY(QTest::qWaitForWindowExposed(desktop.get()));
    AppFixture f;
    QTRY_VERIFY(f.parts.panel.expanded());
    // Out of the area: the GIF should show nothing but the desktop.
    QVERIFY(move_pointer({900, 700}));
    const QString clip = record(f, 2.5);
    QVERIFY(!clip.isEmpty());

    QPushButton* make_gif = f.parts.panel.make_gif_button();
    QTRY_VERIFY(make_gif->isVisible());
    QTest::mouseClick(make_gif, Qt::LeftButton);
    QCOMPARE(f.parts.panel.current_view(), brimsnap::PanelView::Gif);
    QTRY_VERIFY(f.parts.panel.gif_view()->isVisible());
    QVERIFY(!make_gif->isVisible());
    brimsnap::GifForm& gif = f.parts.gif;
    QTRY_VERIFY(!gif.probing());
    QCOMPARE(gif.selected_video().text(), clip);
    QCOMPARE(gif.gif_name().text(), QFileInfo(clip).completeBaseName());
    QCOMPARE(gif.trim_start().real(), 0.0);
    QVERIFY2(gif.video_duration() > 1.5 && gif.video_duration() < 6.0,
             qPrintable(QString::number(gif.video_duration())));
    QCOMPARE(gif.trim_duration().real(), std::min(gif.video_duration(), 4.0));
    const QString length_text = f.parts.panel.findChild<QLabel*>("value_Length")->text();

    // Exactly what Browse makes of the same file.
    const QStringList made = {gif.selected_video().text(), gif.gif_name().text(),
                              gif.trim_start().text(), gif.trim_duration().text(), length_text};
    gif.trim_start().set(1.0);
    gif.trim_duration().set(0.5);
    gif.gif_name().set("something else");
    f.script->file_answers.push_back(clip);
    QPushButton* browse = nullptr;
    for (QPushButton* button : f.parts.panel.gif_view()->findChildren<QPushButton*>()) {
        if (button->text() == "Browse" && button->accessibleDescription() == "Source Video") {
            browse = button;
        }
    }
    QVERIFY(browse != nullptr);
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(f.script->last_text("file"), QString("Select source video"));
    QTRY_VERIFY(!gif.probing());
    QCOMPARE(QStringList({gif.selected_video().text(), gif.gif_name().text(),
                          gif.trim_start().text(), gif.trim_duration().text(),
                          f.parts.panel.findChild<QLabel*>("value_Length")->text()}),
             made);

    gif.gif_dir().set(dir_.filePath("gifs"));
    QPushButton* create = brimsnap::testing::find_button(f.parts.panel, "Create GIF");
    QVERIFY(create != nullptr);
    create->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.script->count("info") + f.script->count("error"), 1, 60000);
    const QString box = f.script->last_text("info");
    QVERIFY2(box.startsWith("GIF created successfully:\n"),
             qPrintable(f.script->last_text("error")));
    const QString exported = box.section('\n', 1);
    QVERIFY(QFileInfo(exported).fileName().startsWith(QFileInfo(clip).completeBaseName()));
    const QJsonObject stream = probe_stream(exported);
    QCOMPARE(stream["codec_name"].toString(), QString("gif"));
    QVERIFY(stream["nb_read_frames"].toString().toInt() > 1);
    // The clip's picture: the plain desktop that was recorded.
    const QSize gif_size(stream["width"].toInt(), stream["height"].toInt());
    QCOMPARE(gif_size.width() * AREA.height(), gif_size.height() * AREA.width());
    const QImage first = frame_at(exported, 0.0, gif_size);
    QVERIFY(!first.isNull());
    QVERIFY2(off_desktop(first, first.rect().adjusted(4, 4, -4, -4)) == 0,
             qPrintable(QString::number(off_desktop(first, first.rect()))));
}

void ClipToolsTest::escape_key_cancels_the_countdown() {
    AppFixture f;
    QTRY_VERIFY(f.parts.panel.expanded());
    const QString folder = dir_.filePath("counted");
    f.parts.capture.output_dir().set(folder);
    f.parts.capture.countdown().set("3 s");
    f.parts.overlay.set_region({AREA.x(), AREA.y(), AREA.width(), AREA.height()});
    // Start is clicked in the panel, which keeps the keyboard: the box and the bar that come up
    // take no focus, and the user's Escape goes to the window that has it.
    f.parts.panel.activateWindow();
    QTRY_VERIFY(f.parts.panel.isActiveWindow());
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.parts.overlay.countdown(), 3);
    QVERIFY(QTest::qWaitForWindowExposed(&f.parts.overlay));
    QVERIFY(QTest::qWaitForWindowExposed(&f.parts.toolbar));
    QVERIFY(f.parts.panel.isActiveWindow());
    QVERIFY(!f.parts.overlay.isActiveWindow());
    QCOMPARE(QProcess::execute(QStandardPaths::findExecutable("xdotool"), {"key", "Escape"}), 0);
    QTRY_COMPARE(status_text(f), QString("Countdown cancelled"));
    QVERIFY(!f.parts.toolbar.isVisible());
    QTest::qWait(3500);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(ClipToolsTest)
#include "test_clip_tools_x11.moc"
