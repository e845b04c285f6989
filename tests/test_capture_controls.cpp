// The controls around a recording: the countdown before it (the component, its looks on the
// overlay and the mini toolbar, every way of cancelling it), the pointer option reaching the
// grabber, the clip's size on the toolbar and the "Make GIF" offer after it, against stand-in
// ffmpeg scripts.
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "recording/clip_parts.h"
#include "recording/clip_status.h"
#include "recording/countdown.h"
#include "support/app_fixture.h"
#include "support/recording_support.h"
#include "ui/mini_toolbar.h"
#include "ui/region_overlay.h"

using brimsnap::Countdown;
using brimsnap::CountdownState;
using brimsnap::RecordingState;
using brimsnap::testing::AppFixture;
using brimsnap::testing::fixture;
using brimsnap::testing::log_record_arguments;
using brimsnap::testing::status_text;
using brimsnap::testing::use_ffmpeg;

namespace {

constexpr int SHORT_STEP_MS = 20;

QList<int> ticks(const QSignalSpy& spy) {
    QList<int> values;
    for (const QList<QVariant>& call : spy) {
        values << call.at(0).toInt();
    }
    return values;
}

// "512 KB", "1.5 MB" or "2.00 GB" back to bytes, to compare sizes shown one after another.
double shown_bytes(const QString& text) {
    const QRegularExpressionMatch match = QRegularExpression("^([0-9.]+) (KB|MB|GB)$").match(text);
    if (!match.hasMatch()) {
        return -1.0;
    }
    const QString unit = match.captured(2);
    const double scale = unit == "KB"   ? 1024.0
                         : unit == "MB" ? 1024.0 * 1024.0
                                        : 1024.0 * 1024.0 * 1024.0;
    return match.captured(1).toDouble() * scale;
}

enum class CancelWay {
    ToolbarCancel,
    ToolbarEscape,
    OverlayEscape,
    PanelEscape,
    PanelStop,
    PanelDelete
};

// Takes the file addresses the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> opened;

  public slots:
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

Q_DECLARE_METATYPE(CancelWay)

class CaptureControlsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void countdown_ticks_down_to_zero();
    void countdown_guards_its_actions_data();
    void countdown_guards_its_actions();
    void countdown_cancel_stops_the_clock();

    void countdown_choices_and_seconds_data();
    void countdown_choices_and_seconds();
    void countdown_shows_and_then_records();
    void countdown_cancel_leaves_no_file_data();
    void countdown_cancel_leaves_no_file();
    void countdown_into_a_recorder_that_fails();
    void show_pointer_reaches_the_grabber_data();
    void show_pointer_reaches_the_grabber();

    void clip_size_text_data();
    void clip_size_text();
    void toolbar_size_grows_while_recording();
    void make_gif_is_offered_until_the_next_action();
    void clip_length_text_data();
    void clip_length_text();
    void saved_clip_is_named_and_can_be_opened();

  private:
    QString clips() const { return dir_->filePath("clips"); }
    bool recorder_ran() const { return QFileInfo::exists(log_); }
    void arm(AppFixture& f, const QString& countdown, bool show_pointer = true);
    static void stop_and_wait(AppFixture& f);

    std::unique_ptr<QTemporaryDir> dir_;
    QString log_;
};

void CaptureControlsTest::initTestCase() {
    QVERIFY2(QFileInfo(fixture("fake_ffmpeg_record.sh")).isExecutable(), "BRIMSNAP_FIXTURES unset");
}

void CaptureControlsTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    log_ = log_record_arguments(*dir_);
    qputenv("FAKE_RECORD_MODE", "ok");
    use_ffmpeg(fixture("fake_ffmpeg_record.sh"));
}

void CaptureControlsTest::cleanup() {
    dir_.reset();
}

void CaptureControlsTest::arm(AppFixture& f, const QString& countdown, bool show_pointer) {
    QTRY_VERIFY(f.parts.panel.expanded() &&
                f.parts.panel.current_x() == f.parts.panel.expanded_x());
    f.parts.capture.output_dir().set(clips());
    f.parts.overlay.set_region({100, 60, 320, 240});
    QComboBox* combo = nullptr;
    for (QComboBox* box : f.parts.panel.capture_view()->findChildren<QComboBox*>()) {
        if (box->accessibleName() == "Countdown") {
            combo = box;
        }
    }
    QVERIFY(combo != nullptr);
    // Chosen the way the list does it, so the binding is tested too.
    const int index = combo->findText(countdown);
    QVERIFY2(index >= 0, qPrintable(countdown));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    QCOMPARE(f.parts.capture.countdown().text(), countdown);
    f.parts.capture.show_pointer().set(show_pointer);
}

void CaptureControlsTest::stop_and_wait(AppFixture& f) {
    f.parts.toolbar.stop_button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Idle, 20000);
}

void CaptureControlsTest::countdown_ticks_down_to_zero() {
    Countdown countdown(nullptr, SHORT_STEP_MS);
    QSignalSpy tick(&countdown, &Countdown::tick);
    QSignalSpy finished(&countdown, &Countdown::finished);
    QSignalSpy cancelled(&countdown, &Countdown::cancelled);
    QVERIFY(countdown.start(3));
    QCOMPARE(countdown.state(), CountdownState::Counting);
    QCOMPARE(countdown.seconds_left(), 3);
    QCOMPARE(ticks(tick), QList<int>({3}));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(ticks(tick), QList<int>({3, 2, 1}));
    QCOMPARE(countdown.state(), CountdownState::Idle);
    QCOMPARE(countdown.seconds_left(), 0);
    QCOMPARE(cancelled.size(), 0);
    // Over means over: no further tick, and a new count may begin.
    QTest::qWait(5 * SHORT_STEP_MS);
    QCOMPARE(tick.size(), 3);
    QCOMPARE(finished.size(), 1);
    QVERIFY(countdown.start(1));
    QTRY_COMPARE(finished.size(), 2);
}

void CaptureControlsTest::countdown_guards_its_actions_data() {
    QTest::addColumn<bool>("counting");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("start while idle") << false << "start 5" << true;
    QTest::newRow("start of nothing") << false << "start 0" << false;
    QTest::newRow("start of less than nothing") << false << "start -2" << false;
    QTest::newRow("cancel while idle") << false << "cancel" << false;
    QTest::newRow("start while counting") << true << "start 5" << false;
    QTest::newRow("cancel while counting") << true << "cancel" << true;
}

void CaptureControlsTest::countdown_guards_its_actions() {
    QFETCH(bool, counting);
    QFETCH(QString, action);
    QFETCH(bool, accepted);
    Countdown countdown(nullptr, 60000);
    if (counting) {
        QVERIFY(countdown.start(3));
    }
    const CountdownState before = countdown.state();
    const int left_before = countdown.seconds_left();
    QSignalSpy tick(&countdown, &Countdown::tick);
    QSignalSpy cancelled(&countdown, &Countdown::cancelled);
    if (!accepted) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Countdown: .* refused while "));
    }
    const bool result =
        action == "cancel" ? countdown.cancel() : countdown.start(action.section(' ', 1).toInt());
    QCOMPARE(result, accepted);
    if (!accepted) {
        QCOMPARE(countdown.state(), before);
        QCOMPARE(countdown.seconds_left(), left_before);
        QCOMPARE(tick.size() + cancelled.size(), 0);
    } else if (action == "cancel") {
        QCOMPARE(countdown.state(), CountdownState::Idle);
        QCOMPARE(cancelled.size(), 1);
    } else {
        QCOMPARE(countdown.state(), CountdownState::Counting);
        QCOMPARE(ticks(tick), QList<int>({5}));
    }
}

void CaptureControlsTest::countdown_cancel_stops_the_clock() {
    Countdown countdown(nullptr, SHORT_STEP_MS);
    QSignalSpy tick(&countdown, &Countdown::tick);
    QSignalSpy finished(&countdown, &Countdown::finished);
    QSignalSpy cancelled(&countdown, &Countdown::cancelled);
    QVERIFY(countdown.start(2));
    QVERIFY(countdown.cancel());
    QCOMPARE(countdown.state(), CountdownState::Idle);
    QCOMPARE(countdown.seconds_left(), 0);
    QTest::qWait(6 * SHORT_STEP_MS);
    QCOMPARE(ticks(tick), QList<int>({2}));
    QCOMPARE(finished.size(), 0);
    QCOMPARE(cancelled.size(), 1);
}

void CaptureControlsTest::countdown_choices_and_seconds_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("seconds");
    QTest::newRow("off") << "Off" << 0;
    QTest::newRow("3 s") << "3 s" << 3;
    QTest::newRow("5 s") << "5 s" << 5;
    QTest::newRow("10 s") << "10 s" << 10;
    QTest::newRow("not offered") << "7 s" << 0;
}

void CaptureControlsTest::countdown_choices_and_seconds() {
    QFETCH(QString, choice);
    QFETCH(int, seconds);
    brimsnap::CaptureForm form;
    QCOMPARE(brimsnap::CaptureForm::countdown_choices(),
             QStringList({"Off", "3 s", "5 s", "10 s"}));
    // The defaults: no countdown, the pointer shown.
    QCOMPARE(form.countdown().text(), QString("Off"));
    QCOMPARE(form.countdown_seconds(), 0);
    QVERIFY(form.show_pointer().flag());
    form.countdown().set(choice);
    QCOMPARE(form.countdown_seconds(), seconds);
}

void CaptureControlsTest::countdown_shows_and_then_records() {
    AppFixture f;
    arm(f, "3 s");
    QSignalSpy states(&f.parts.recorder, &brimsnap::Recorder::state_changed);
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.script->count("error"), 0);

    // Counting: the number on the box, "Starting in 3" with only Cancel on the bar, no recording:
    // the recorder only holds its first part ready, suspended.
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QCOMPARE(states.size(), 0);
    QTRY_VERIFY(brimsnap::testing::holds_suspended_part(f.parts.recorder));
    QVERIFY(f.parts.overlay.isVisible());
    QCOMPARE(f.parts.overlay.countdown(), 3);
    auto* number = f.parts.overlay.findChild<QLabel*>("countdown_number");
    QVERIFY(number != nullptr);
    QVERIFY(number->isVisible());
    QCOMPARE(number->text(), QString("3"));
    QCOMPARE(number->geometry().center(), f.parts.overlay.rect().center());
    // Large: half the box's shorter side.
    QVERIFY2(number->fontMetrics().height() >= 240 / 3,
             qPrintable(QString::number(number->fontMetrics().height())));
    // The area to be recorded can't be dragged away meanwhile.
    QCOMPARE(f.parts.overlay.zone_for_point(160, 120), brimsnap::DragZone::None);
    QVERIFY(f.parts.toolbar.isVisible());
    QCOMPARE(f.parts.toolbar.state_label()->text(), QString("Starting in 3"));
    QVERIFY(f.parts.toolbar.cancel_button()->isVisible());
    QCOMPARE(f.parts.toolbar.cancel_button()->text(), QString("Cancel"));
    for (QPushButton* button : {f.parts.toolbar.pause_button(), f.parts.toolbar.stop_button(),
                                f.parts.toolbar.delete_button()}) {
        QVERIFY2(!button->isVisible(), qPrintable(button->text()));
    }
    QVERIFY(!f.parts.toolbar.size_label()->isVisible());
    QTRY_VERIFY(!f.parts.panel.expanded());

    QTRY_COMPARE_WITH_TIMEOUT(f.parts.toolbar.state_label()->text(), QString("Starting in 2"),
                              3000);
    QCOMPARE(number->text(), QString("2"));
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.toolbar.state_label()->text(), QString("Starting in 1"),
                              3000);
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);

    // Zero: the recorder starts with the request read at Start, the looks become the recording's.
    QTRY_COMPARE_WITH_TIMEOUT(f.parts.recorder.state(), RecordingState::Recording, 5000);
    QTRY_VERIFY(recorder_ran());
    QCOMPARE(f.parts.overlay.countdown(), 0);
    QVERIFY(!number->isVisible());
    QCOMPARE(f.parts.overlay.recording_state(), RecordingState::Recording);
    QVERIFY(f.parts.toolbar.isVisible());
    QVERIFY(f.parts.toolbar.state_label()->text().startsWith("REC "));
    QVERIFY(!f.parts.toolbar.cancel_button()->isVisible());
    QVERIFY(f.parts.toolbar.stop_button()->isVisible());
    QVERIFY(f.parts.toolbar.size_label()->isVisible());
    QVERIFY(QFileInfo(f.parts.recorder.output_path()).absolutePath() ==
            QFileInfo(clips()).absoluteFilePath());
    stop_and_wait(f);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
}

void CaptureControlsTest::countdown_cancel_leaves_no_file_data() {
    QTest::addColumn<CancelWay>("way");
    QTest::newRow("toolbar Cancel") << CancelWay::ToolbarCancel;
    QTest::newRow("Escape on the toolbar") << CancelWay::ToolbarEscape;
    QTest::newRow("Escape on the overlay") << CancelWay::OverlayEscape;
    QTest::newRow("Escape on the panel") << CancelWay::PanelEscape;
    QTest::newRow("panel Stop") << CancelWay::PanelStop;
    QTest::newRow("panel Delete") << CancelWay::PanelDelete;
}

void CaptureControlsTest::countdown_cancel_leaves_no_file() {
    QFETCH(CancelWay, way);
    AppFixture f;
    arm(f, "3 s");
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.parts.toolbar.state_label()->text(), QString("Starting in 3"));
    switch (way) {
        case CancelWay::ToolbarCancel:
            f.parts.toolbar.cancel_button()->click();
            break;
        case CancelWay::ToolbarEscape:
            QTest::keyClick(&f.parts.toolbar, Qt::Key_Escape);
            break;
        case CancelWay::OverlayEscape:
            QTest::keyClick(&f.parts.overlay, Qt::Key_Escape);
            break;
        case CancelWay::PanelEscape:
            QTest::keyClick(&f.parts.panel, Qt::Key_Escape);
            break;
        case CancelWay::PanelStop:
            brimsnap::testing::click(f, "Stop");
            break;
        case CancelWay::PanelDelete:
            brimsnap::testing::click(f, "Delete");
            break;
    }
    QCOMPARE(status_text(f), QString("Countdown cancelled"));
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QVERIFY(!f.parts.toolbar.isVisible());
    QCOMPARE(f.parts.overlay.countdown(), 0);
    QVERIFY(!f.parts.overlay.findChild<QLabel*>("countdown_number")->isVisible());
    // The box stays for the next try, movable again.
    QVERIFY(f.parts.overlay.isVisible());
    QCOMPARE(f.parts.overlay.zone_for_point(160, 120), brimsnap::DragZone::Move);
    QTRY_VERIFY(f.parts.panel.expanded());
    // No question: there is no clip to delete yet.
    QCOMPARE(f.script->calls.size(), size_t(0));
    // Past where zero would have been: still nothing recorded, nothing written.
    QTest::qWait(3500);
    // The part held ready for zero has ended, and nothing of it is left.
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    QVERIFY(brimsnap::testing::recorder_process(f.parts.recorder) == nullptr);
    QCOMPARE(QDir(clips()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(status_text(f), QString("Countdown cancelled"));

    // And the next Start counts again from the top.
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.parts.toolbar.state_label()->text(), QString("Starting in 3"));
    f.parts.toolbar.cancel_button()->click();
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
}

void CaptureControlsTest::countdown_into_a_recorder_that_fails() {
    qputenv("FAKE_RECORD_MODE", "fail");
    AppFixture f;
    arm(f, "3 s");
    brimsnap::testing::click(f, "Start Recording");
    QVERIFY(f.parts.toolbar.isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(f.script->count("error"), 1, 15000);
    QTRY_COMPARE(status_text(f), QString("Recording failed"));
    QCOMPARE(f.parts.recorder.state(), RecordingState::Idle);
    // The bar that counted goes with the recorder that never ran; the panel comes back.
    QVERIFY(!f.parts.toolbar.isVisible());
    QTRY_VERIFY(f.parts.panel.expanded());
    QCOMPARE(f.parts.overlay.recording_state(), RecordingState::Idle);
    QCOMPARE(f.parts.overlay.countdown(), 0);
    QVERIFY(!f.parts.panel.make_gif_button()->isVisible());
}

void CaptureControlsTest::show_pointer_reaches_the_grabber_data() {
    QTest::addColumn<bool>("show_pointer");
    QTest::newRow("shown") << true;
    QTest::newRow("hidden") << false;
}

void CaptureControlsTest::show_pointer_reaches_the_grabber() {
    QFETCH(bool, show_pointer);
    AppFixture f;
    arm(f, "Off", show_pointer);
    brimsnap::testing::click(f, "Start Recording");
    QTRY_COMPARE(f.parts.recorder.state(), RecordingState::Recording);
    QTRY_VERIFY(recorder_ran());
    // The stand-in writes its arguments as it starts; read them once they are all there.
    QStringList args;
    QTRY_VERIFY([&] {
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        args = QString::fromLocal8Bit(file.readAll()).split('\n');
        return !args.filter(brimsnap::parts_folder(f.parts.recorder.output_path())).isEmpty();
    }());
    const qsizetype draw = args.indexOf("-draw_mouse");
    QCOMPARE(draw >= 0, !show_pointer);
    if (!show_pointer) {
        QCOMPARE(args.at(draw + 1), QString("0"));
        QVERIFY(draw < args.indexOf("-i"));
    }
    stop_and_wait(f);
}

void CaptureControlsTest::clip_size_text_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    const qint64 kb = 1024;
    const qint64 mb = kb * kb;
    QTest::newRow("empty") << qint64(0) << "0 KB";
    QTest::newRow("under a kilobyte") << qint64(1000) << "0 KB";
    QTest::newRow("512 KB") << 512 * kb + 700 << "512 KB";
    QTest::newRow("just under 1 MB") << mb - 1 << "1023 KB";
    QTest::newRow("1 MB") << mb << "1.0 MB";
    QTest::newRow("12.4 MB") << qint64(12.4 * mb) << "12.4 MB";
    QTest::newRow("rounds to 1024 MB") << 1024 * mb - 10 * kb << "1.00 GB";
    QTest::newRow("1.25 GB") << 1280 * mb << "1.25 GB";
    QTest::newRow("negative") << qint64(-5) << "0 KB";
}

void CaptureControlsTest::clip_size_text() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(brimsnap::clip_size_text(bytes), text);
}

void CaptureControlsTest::toolbar_size_grows_while_recording() {
    use_ffmpeg(fixture("fake_ffmpeg_growing.sh"));
    AppFixture f;
    arm(f, "Off");
    brimsnap::testing::click(f, "Start Recording");
    QTRY_COMPARE(f.parts.recorder.state(), RecordingState::Recording);
    const QLabel* size = f.parts.toolbar.size_label();
    QVERIFY(size->isVisible());
    // The label sits next to the recording time.
    QCOMPARE(size->parentWidget(), f.parts.toolbar.state_label()->parentWidget());
    QVERIFY(size->x() > f.parts.toolbar.state_label()->x());

    QStringList seen{size->text()};
    const auto note = [&] {
        if (seen.last() != size->text()) {
            seen << size->text();
        }
        return seen.size() >= 3;
    };
    QTRY_VERIFY_WITH_TIMEOUT(note(), 10000);
    for (qsizetype i = 1; i < seen.size(); ++i) {
        QVERIFY2(shown_bytes(seen.at(i)) > shown_bytes(seen.at(i - 1)),
                 qPrintable(seen.join(", ")));
    }
    QCOMPARE(size->accessibleName(), size->text());
    // Read from the recording itself: never more than it holds, but for the rounding of the
    // last digit shown (1.75 MB reads "1.8 MB").
    const double last_digit = size->text().endsWith("MB") ? 0.05 * 1024.0 * 1024.0 : 0.0;
    QVERIFY2(shown_bytes(size->text()) <=
                 static_cast<double>(f.parts.recorder.recorded_bytes()) + last_digit,
             qPrintable(QString("%1 shown, %2 bytes")
                            .arg(size->text())
                            .arg(f.parts.recorder.recorded_bytes())));
    stop_and_wait(f);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
}

void CaptureControlsTest::make_gif_is_offered_until_the_next_action() {
    AppFixture f;
    QPushButton* make_gif = f.parts.panel.make_gif_button();
    QVERIFY(make_gif != nullptr);
    QCOMPARE(make_gif->text(), QString("Make GIF"));
    QVERIFY(!make_gif->isVisible());
    arm(f, "Off");
    brimsnap::testing::click(f, "Start Recording");
    QTRY_COMPARE(f.parts.recorder.state(), RecordingState::Recording);
    QVERIFY(!make_gif->isVisible());
    stop_and_wait(f);
    QVERIFY2(brimsnap::testing::is_saved_status(status_text(f)), qPrintable(status_text(f)));
    QVERIFY(make_gif->isVisible());
    // Beside the status.
    QCOMPARE(make_gif->parentWidget(),
             f.parts.panel.findChild<QLabel*>("status_text")->parentWidget());
    // The next action takes the offer away: a start, even one that only counts down yet...
    arm(f, "3 s");
    brimsnap::testing::click(f, "Start Recording");
    QCOMPARE(f.parts.toolbar.state_label()->text(), QString("Starting in 3"));
    QVERIFY(!make_gif->isVisible());
    f.parts.toolbar.cancel_button()->click();
    QVERIFY(!make_gif->isVisible());
    // ... or any other action's status.
    arm(f, "Off");
    brimsnap::testing::click(f, "Start Recording");
    QTRY_COMPARE(f.parts.recorder.state(), RecordingState::Recording);
    stop_and_wait(f);
    QVERIFY(make_gif->isVisible());
    brimsnap::testing::click(f, "Stop");
    QCOMPARE(status_text(f), QString("Ready"));
    QVERIFY(!make_gif->isVisible());
}

void CaptureControlsTest::clip_length_text_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << qint64{0} << "0 s";
    QTest::newRow("rounded") << qint64{12499} << "12 s";
    QTest::newRow("just short of a minute") << qint64{59600} << "1:00";
    QTest::newRow("minutes") << qint64{65000} << "1:05";
    QTest::newRow("hours") << qint64{3723000} << "1:02:03";
}

void CaptureControlsTest::clip_length_text() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(brimsnap::clip_length_text(ms), text);
}

// After Stop the status names the clip, its length and its size, and offers to open it or
// show it in its folder.
void CaptureControlsTest::saved_clip_is_named_and_can_be_opened() {
    AppFixture f;
    UrlCatcher desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
    arm(f, "Off");
    brimsnap::testing::click(f, "Start Recording");
    QTRY_COMPARE(f.parts.recorder.state(), RecordingState::Recording);
    const QString clip = f.parts.recorder.output_path();
    QTRY_VERIFY_WITH_TIMEOUT(f.parts.recorder.recorded_ms() >= 1200, 10000);
    stop_and_wait(f);
    const QFileInfo saved(clip);
    QVERIFY(saved.size() > 0);
    QCOMPARE(status_text(f),
             QString("Saved %1 (1 s, %2 bytes)").arg(saved.fileName()).arg(saved.size()));
    QPushButton* open = f.parts.panel.open_clip_button();
    QPushButton* show = f.parts.panel.show_clip_button();
    QVERIFY(open->isVisible() && show->isVisible());
    QCOMPARE(open->text(), QString("Open"));
    QCOMPARE(show->text(), QString("Show in Folder"));
    QTest::mouseClick(open, Qt::LeftButton);
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(desktop.opened,
             QList<QUrl>({QUrl::fromLocalFile(clip), QUrl::fromLocalFile(saved.absolutePath())}));
    QCOMPARE(f.script->count("error"), 0);
    // Both stay on offer until the next action.
    QVERIFY(open->isVisible() && show->isVisible());
    brimsnap::testing::click(f, "Stop");
    QVERIFY(!open->isVisible() && !show->isVisible());
}

QTEST_MAIN(CaptureControlsTest)
#include "test_capture_controls.moc"
