#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <memory>

#include "base/helpers.h"
#include "gif/gif_command.h"
#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "gif/size_estimate.h"
#include "support/app_fixture.h"
#include "support/fake_ffmpeg.h"
#include "support/gif_clips.h"
#include "ui/gif_view.h"
#include "ui/widgets.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;
using brimsnap::testing::use_ffmpeg;

Q_DECLARE_METATYPE(brimsnap::RawGifSettings)

namespace {

constexpr int EXPORT_TIMEOUT_MS = 120000;

QString real_tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

QString fixture(const char* name) {
    return qEnvironmentVariable("BRIMSNAP_FIXTURES") + QLatin1Char('/') + QLatin1String(name);
}

bool run(const QString& program, const QStringList& arguments, int* exit_code = nullptr) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    const bool ended =
        process.waitForFinished(EXPORT_TIMEOUT_MS) && process.exitStatus() == QProcess::NormalExit;
    if (exit_code != nullptr) {
        *exit_code = ended ? process.exitCode() : -1;
    }
    return ended && process.exitCode() == 0;
}

bool run(const QStringList& command, int* exit_code = nullptr) {
    return run(command.first(), command.mid(1), exit_code);
}

bool make_clip(const QString& path, double seconds, const QString& size,
               const QStringList& extra = {}) {
    return run(
        real_tool("ffmpeg"),
        QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                    QStringLiteral("testsrc2=duration=%1:size=%2:rate=25").arg(seconds).arg(size)} +
            extra + QStringList{"-pix_fmt", "yuv420p", "-preset", "ultrafast", path});
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int counted_frames(const QString& gif) {
    QProcess process;
    process.start(real_tool("ffprobe"),
                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=nb_read_frames", "-of", "json", gif});
    process.waitForFinished(60000);
    const QJsonArray streams = QJsonDocument::fromJson(process.readAllStandardOutput())
                                   .object()
                                   .value("streams")
                                   .toArray();
    return streams.isEmpty()
               ? -1
               : streams.first().toObject().value("nb_read_frames").toString().toInt();
}

bool process_exists(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

QPushButton* gif_button(const AppFixture& f, const QString& text) {
    for (QPushButton* button : f.parts.panel.gif_view()->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QLineEdit* source_entry(const AppFixture& f) {
    for (QLineEdit* edit : f.parts.panel.gif_view()->findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == QLatin1String("Source Video")) {
            return edit;
        }
    }
    return nullptr;
}

// Types a path into Source Video and presses Enter, as a user pasting one would, and waits
// while the video is read.
void type_source(const AppFixture& f, const QString& path) {
    QLineEdit* edit = source_entry(f);
    QVERIFY(edit != nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, path);
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&f] { return !f.parts.gif.probing(); }, 30000));
}

ValueSlider* slider(const AppFixture& f, const QString& name) {
    for (ValueSlider* found : f.parts.panel.gif_view()->findChildren<ValueSlider*>()) {
        if (found->accessibleName() == name) {
            return found;
        }
    }
    return nullptr;
}

QString label_text(const AppFixture& f, const char* name) {
    auto* label = f.parts.panel.gif_view()->findChild<QLabel*>(QLatin1String(name));
    return label != nullptr ? label->text() : QStringLiteral("<no label>");
}

std::unique_ptr<AppFixture> fixture_with(const QString& ffmpeg) {
    use_ffmpeg(ffmpeg);
    return std::make_unique<AppFixture>();
}

// Picks a list entry as a screen reader's user does: the box's menu opened by its accessible
// action, the entry found by name in the list the box gives, reached by arrow keys and taken
// by Enter (Qt's list items offer no action that picks them).
void pick_by_accessibility(QAccessibleInterface* box, const QString& entry) {
    auto* combo = qobject_cast<QComboBox*>(box->object());
    QVERIFY(combo != nullptr);
    QAccessibleActionInterface* actions = box->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    QVERIFY(QTest::qWaitFor([combo] { return combo->view()->isVisible(); }, 10000));
    QAccessibleInterface* list = box->child(0);
    QVERIFY(list != nullptr && list->tableInterface() != nullptr);
    for (int row = 0; row < list->tableInterface()->rowCount(); ++row) {
        QAccessibleInterface* item = list->tableInterface()->cellAt(row, 0);
        if (item != nullptr && item->text(QAccessible::Name) == entry) {
            for (int at = combo->currentIndex(); at < row; ++at) {
                QTest::keyClick(combo->view(), Qt::Key_Down);
            }
            QTest::keyClick(combo->view(), Qt::Key_Return);
            return;
        }
    }
    QFAIL(qPrintable("no entry " + entry));
}

bool have_real_tools() {
    const QString ffmpeg = real_tool("ffmpeg");
    return !ffmpeg.isEmpty() && QFileInfo::exists(QFileInfo(ffmpeg).path() + "/ffprobe");
}

// Records the URLs QDesktopServices is asked to open, instead of opening them.
class UrlCatcher : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> urls;

  public slots:
    void open(const QUrl& url) { urls << url; }
};

}  // namespace

class TestGifStudio : public QObject {
    Q_OBJECT

    QTemporaryDir clips_;
    QString clip_;  // 10 s, 320x240

  private slots:
    void initTestCase() {
        if (!real_tool("ffmpeg").isEmpty()) {
            clip_ = clips_.filePath("ten.mp4");
            QVERIFY(make_clip(clip_, 10.0, "320x240"));
        }
    }

    // The two runs seek at the input; the one-pass command trims after decoding. Both must give
    // the same bytes, and the same end, at every start, up to and past the clip's end.
    void fast_seek_gives_the_one_pass_gif_data() {
        QTest::addColumn<RawGifSettings>("raw");
        const auto settings = [](double start, double length, qint64 width, double fade_in,
                                 double fade_out, bool loop) {
            RawGifSettings raw;
            raw.trim_start = start;
            raw.trim_duration = length;
            raw.gif_width = width;
            raw.fade_in = fade_in;
            raw.fade_out = fade_out;
            raw.loop_forever = loop;
            raw.frame_ms = 40;
            raw.gif_colors = 64;
            return raw;
        };
        QTest::newRow("from the start") << settings(0.0, 1.5, 200, 0.0, 0.0, true);
        QTest::newRow("between frames, fades") << settings(2.37, 1.0, 240, 0.3, 0.4, true);
        QTest::newRow("late, loop off, odd width") << settings(7.9, 2.0, 161, 0.0, 1.0, false);
        QTest::newRow("cut by the end") << settings(9.5, 4.0, 320, 0.5, 0.5, true);
        QTest::newRow("past the end") << settings(12.0, 2.0, 200, 0.0, 0.0, false);
        RawGifSettings screen = settings(4.0, 1.0, 200, 0.0, 0.0, true);
        screen.screen_content = true;
        QTest::newRow("screen content graph") << screen;
    }
    void fast_seek_gives_the_one_pass_gif() {
        QFETCH(RawGifSettings, raw);
        if (clip_.isEmpty()) {
            QSKIP("ffmpeg is needed");
        }
        QTemporaryDir dir;
        const GifSettings settings = bound_gif_settings(raw);
        const QString ffmpeg = real_tool("ffmpeg");
        const QString palette = dir.filePath("palette.png");
        const QString two_runs = dir.filePath("two.gif");
        const QString one_run = dir.filePath("one.gif");
        int palette_exit = -2;
        int gif_exit = -2;
        int one_exit = -2;
        run(gif_palette_command(ffmpeg, clip_, settings, palette), &palette_exit);
        run(gif_paletteuse_command(ffmpeg, clip_, palette, settings, two_runs), &gif_exit);
        run(gif_export_command(ffmpeg, clip_, settings, one_run), &one_exit);
        QCOMPARE(palette_exit, 0);
        QCOMPARE(gif_exit, one_exit);
        const QByteArray expected = read_all(one_run);
        QCOMPARE(read_all(two_runs), expected);
        if (raw.trim_start < 10.0) {
            QVERIFY(expected.startsWith("GIF89a"));
            QVERIFY(read_gif_info(two_runs).frames > 0);
        } else {
            // ffmpeg exits 0 with nothing written; the exporter must not call that a GIF.
            QCOMPARE(expected.size(), 0);
            QCOMPARE(read_gif_info(two_runs).frames, 0);
        }
    }

    void a_gif_without_frames_is_a_failure_data() {
        QTest::addColumn<bool>("real");
        QTest::newRow("real ffmpeg, start past the end") << true;
        QTest::newRow("an ffmpeg that writes nothing and exits 0") << false;
    }
    void a_gif_without_frames_is_a_failure() {
        QFETCH(bool, real);
        if (real && clip_.isEmpty()) {
            QSKIP("ffmpeg is needed");
        }
        QTemporaryDir dir;
        GifExporter exporter;
        QSignalSpy statuses(&exporter, &GifExporter::status_changed);
        QSignalSpy finished(&exporter, &GifExporter::finished);
        RawGifSettings raw;
        raw.trim_start = 14.0;  // the 10 s clip's length is not known to the exporter
        const QString ffmpeg = real ? real_tool("ffmpeg") : fixture("fake_ffmpeg_gif");
        QVERIFY(exporter.start(ffmpeg, GifRequest{clip_.isEmpty() ? ffmpeg : clip_, dir.path(),
                                                  real ? "past" : "empty", raw}));
        QVERIFY(finished.wait(EXPORT_TIMEOUT_MS));
        const auto result = finished.at(0).at(0).value<GifExportResult>();
        QCOMPARE(int(result.outcome), int(GifExportResult::Outcome::Failed));
        QVERIFY2(result.message.startsWith("GIF export failed:"), qPrintable(result.message));
        QVERIFY2((result.message + result.details).contains("Error writing trailer"),
                 qPrintable(result.message + " | " + result.details));
        QVERIFY(!result.message.contains("successfully"));
        QCOMPARE(statuses.last().at(0).toString(), QString("GIF export failed"));
        // The empty GIF and the palette are gone.
        QCOMPARE(QDir(dir.path()).entryList({"*.gif", "*.png"}, QDir::Files), QStringList());
    }

    void screen_content_runs_gifsicle_last_data() {
        QTest::addColumn<bool>("screen");
        QTest::addColumn<QString>("gifsicle");
        QTest::addColumn<int>("runs");
        QTest::newRow("screen content, gifsicle installed") << true << "gifsicle" << 3;
        QTest::newRow("screen content, no gifsicle") << true << "" << 2;
        QTest::newRow("default, gifsicle installed") << false << "gifsicle" << 2;
    }
    void screen_content_runs_gifsicle_last() {
        QFETCH(bool, screen);
        QFETCH(QString, gifsicle);
        QFETCH(int, runs);
        const QString optimizer = gifsicle.isEmpty() ? QString() : real_tool("gifsicle");
        if (!gifsicle.isEmpty() && optimizer.isEmpty()) {
            QSKIP("gifsicle is needed");
        }
        QTemporaryDir dir;
        GifExporter exporter;
        exporter.set_gifsicle(optimizer);
        QList<double> fractions;
        connect(&exporter, &GifExporter::progress, this,
                [&fractions](double fraction) { fractions << fraction; });
        QSignalSpy finished(&exporter, &GifExporter::finished);
        RawGifSettings raw;
        raw.screen_content = screen;
        QVERIFY(exporter.start(fixture("fake_ffmpeg_gif"),
                               GifRequest{fixture("fake_ffmpeg_gif"), dir.path(), "flat", raw}));
        QCOMPARE(exporter.commands().size(), runs);
        if (runs == 3) {
            QCOMPARE(exporter.commands().last(), gifsicle_command(optimizer, exporter.output_path(),
                                                                  exporter.output_path() + ".opt"));
        }
        QVERIFY(finished.wait(EXPORT_TIMEOUT_MS));
        const auto result = finished.at(0).at(0).value<GifExportResult>();
        QCOMPARE(int(result.outcome), int(GifExportResult::Outcome::Saved));
        QCOMPARE(result.frames, 1);
        QCOMPARE(result.size, QSize(1, 1));
        QCOMPARE(read_gif_info(result.path).frames, 1);
        // One progress from 0 to 1 over every pass; ffmpeg's runs end short of 1 when gifsicle
        // follows.
        QVERIFY(!fractions.isEmpty());
        for (qsizetype i = 1; i < fractions.size(); ++i) {
            QVERIFY(fractions.at(i) > fractions.at(i - 1));
        }
        QCOMPARE(fractions.last(), 1.0);
        QCOMPARE(fractions.size(), runs == 3 ? 3 : 2);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 (QStringList{"fake-ffmpeg-gif.log", QFileInfo(result.path).fileName()}));
    }

    void cancel_during_the_gifsicle_pass() {
        QTemporaryDir dir;
        GifExporter exporter;
        exporter.set_gifsicle(fixture("fake_gifsicle_slow"));
        QSignalSpy finished(&exporter, &GifExporter::finished);
        RawGifSettings raw;
        raw.screen_content = true;
        QVERIFY(exporter.start(fixture("fake_ffmpeg_gif"),
                               GifRequest{fixture("fake_ffmpeg_gif"), dir.path(), "flat", raw}));
        const QString pid_file = dir.filePath("fake-gifsicle.pid");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pid_file), EXPORT_TIMEOUT_MS);
        const qint64 pid = read_all(pid_file).trimmed().toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(exporter.running());
        exporter.cancel();
        QVERIFY(finished.wait(EXPORT_TIMEOUT_MS));
        const auto result = finished.at(0).at(0).value<GifExportResult>();
        QCOMPARE(int(result.outcome), int(GifExportResult::Outcome::Cancelled));
        QTRY_VERIFY(!process_exists(pid));
        QCOMPARE(QDir(dir.path()).entryList({"*.gif", "*.opt", "*.png"}, QDir::Files),
                 QStringList());
        QVERIFY(!exporter.running());
    }

    void ranges_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("start_high");
        QTest::addColumn<double>("length_high");
        QTest::newRow("unknown") << 0.0 << 5.0 << 30.0 << 15.0;
        QTest::newRow("two minutes, from the start") << 120.0 << 0.0 << 120.0 << 15.0;
        QTest::newRow("two minutes, 6 s left") << 120.0 << 114.0 << 120.0 << 6.0;
        QTest::newRow("10 s clip") << 10.0 << 0.0 << 10.0 << 10.0;
        QTest::newRow("at the end, the floor holds") << 10.0 << 9.8 << 10.0 << 0.5;
        QTest::newRow("a start past the end") << 10.0 << 20.0 << 10.0 << 0.5;
        QTest::newRow("a negative start counts as 0") << 10.0 << -3.0 << 10.0 << 10.0;
    }
    void ranges() {
        QFETCH(double, duration);
        QFETCH(double, start);
        QFETCH(double, start_high);
        QFETCH(double, length_high);
        QCOMPARE(gif_start_range(duration), (SliderRange{0.0, start_high}));
        QCOMPARE(gif_length_range(duration, start), (SliderRange{0.5, length_high}));
    }

    // A typed path is probed like a chosen one: the sliders then cover the whole clip, and the
    // estimate follows the settings.
    void a_typed_source_sets_ranges_and_estimate() {
        if (!have_real_tools()) {
            QSKIP("ffmpeg with ffprobe beside it is needed");
        }
        QTemporaryDir dir;
        const QString clip = dir.filePath("wide clip.mp4");
        QVERIFY(make_clip(clip, 40.0, "640x360", {"-r", "5"}));
        auto f = fixture_with(real_tool("ffmpeg"));
        GifForm& form = f->parts.gif;
        QCOMPARE(slider(*f, "Start")->high(), 30.0);
        QCOMPARE(slider(*f, "Length")->high(), 15.0);
        QSignalSpy sources(&form, &GifForm::source_changed);
        type_source(*f, clip);
        QCOMPARE(sources.size(), 1);
        QCOMPARE(form.selected_video().text(), clip);
        QCOMPARE(form.gif_name().text(), QString("wide-clip"));
        QVERIFY(qAbs(form.video_duration() - 40.0) < 0.5);
        QCOMPARE(form.video_width(), 640);
        QCOMPARE(form.video_height(), 360);
        QCOMPARE(slider(*f, "Start")->low(), 0.0);
        QCOMPARE(slider(*f, "Start")->high(), form.video_duration());
        QCOMPARE(slider(*f, "Length")->high(), 15.0);
        QCOMPARE(label_text(*f, "gif_estimate"), QString("300 frames, 480x270"));
        // Leaving the field again with the same path probes nothing.
        QTest::keyClick(source_entry(*f), Qt::Key_Return);
        QCOMPARE(sources.size(), 1);

        // Moving the handle past the old 30 s end: Start reaches it, Length follows.
        ValueSlider* start = slider(*f, "Start");
        start->setValue(start->position_of(32.0));
        const double at = form.trim_start().real();
        QVERIFY(qAbs(at - 32.0) < 0.01);
        const double left = form.video_duration() - at;
        QVERIFY(qAbs(slider(*f, "Length")->high() - left) < 1e-9);
        QCOMPARE(slider(*f, "Length")->accessibleName(), QString("Length"));
        // The whole clip's 15 s no longer fit after the new start: what is left counts.
        QCOMPARE(label_text(*f, "gif_estimate"),
                 QStringLiteral("%1 frames, 480x270").arg(std::llround(left * 20)));
        form.trim_duration().set(14.0);  // more than is left: what is left counts
        QCOMPARE(label_text(*f, "gif_estimate"),
                 QStringLiteral("%1 frames, 480x270").arg(std::llround(left * 20)));
        slider(*f, "Width")->setValue(slider(*f, "Width")->position_of(200));
        form.frame_ms().set(100);
        QCOMPARE(label_text(*f, "gif_estimate"),
                 QStringLiteral("%1 frames, 200x113").arg(std::llround(left * 10)));
    }

    void the_source_refusals_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no video stream") << "audio";
        QTest::newRow("start at the end") << "at end";
        QTest::newRow("start past the end") << "past end";
    }
    void the_source_refusals() {
        QFETCH(QString, kind);
        if (!have_real_tools()) {
            QSKIP("ffmpeg with ffprobe beside it is needed");
        }
        QTemporaryDir dir;
        QString source = dir.filePath("take.mp4");
        if (kind == "audio") {
            source = dir.filePath("voice.m4a");
            QVERIFY(run(real_tool("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                              "sine=frequency=440:duration=3", source}));
        } else {
            QVERIFY(make_clip(source, 3.0, "160x120"));
        }
        auto f = fixture_with(real_tool("ffmpeg"));
        f->parts.gif.gif_dir().set(dir.filePath("gifs"));
        type_source(*f, source);
        QString expected = "The file has no video stream.";
        if (kind != "audio") {
            const double duration = f->parts.gif.video_duration();
            QVERIFY(duration > 2.9 && duration < 3.1);
            const double start = kind == "at end" ? duration : duration + 5.0;
            f->parts.gif.trim_start().set(start);
            expected = QStringLiteral("Start (%1) is at or past the end of the video (%2).")
                           .arg(format_seconds(start), format_seconds(duration));
        }
        QPushButton* create = gif_button(*f, "Create GIF");
        QVERIFY(create != nullptr);
        create->click();
        QCOMPARE(f->script->count("error"), 1);
        QCOMPARE(f->script->last_text("error"), expected);
        // Refused before any ffmpeg ran: nothing was started, nothing written.
        QVERIFY(!f->parts.exporter.running());
        QVERIFY(f->parts.exporter.commands().isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath("gifs")));
    }

    // The preview of a real export, its line and buttons; a new export or source clears it.
    void preview_after_a_real_export() {
        if (!have_real_tools()) {
            QSKIP("ffmpeg with ffprobe beside it is needed");
        }
        QTemporaryDir dir;
        auto f = fixture_with(real_tool("ffmpeg"));
        GifForm& form = f->parts.gif;
        GifView* view = f->parts.panel.gif_view();
        auto* preview = view->findChild<QWidget*>("gif_preview");
        QVERIFY(preview != nullptr);
        QVERIFY(!preview->isVisibleTo(view));
        type_source(*f, clip_);
        form.gif_dir().set(dir.path());
        form.gif_name().set("seen");
        form.trim_start().set(3.0);
        form.trim_duration().set(1.0);
        form.frame_ms().set(100);
        form.gif_width().set(200);
        QCOMPARE(label_text(*f, "gif_estimate"), QString("10 frames, 200x150"));

        gif_button(*f, "Create GIF")->click();
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 1, EXPORT_TIMEOUT_MS);
        const QString gif = f->parts.exporter.output_path();
        QCOMPARE(f->script->last_text("info"), "GIF created successfully:\n" + gif);
        QVERIFY(preview->isVisibleTo(view));
        QCOMPARE(view->preview_path(), gif);
        const int frames = counted_frames(gif);
        QCOMPARE(frames, 10);
        const qint64 bytes = QFileInfo(gif).size();
        QVERIFY(bytes > 0 && bytes < qint64{1024} * 1024);
        QCOMPARE(label_text(*f, "preview_line"),
                 QStringLiteral("%1, %2 KB, 200x150, 10 frames")
                     .arg(QFileInfo(gif).fileName())
                     .arg(std::max<qint64>(1, (bytes + 512) / 1024)));
        auto* picture = view->findChild<QLabel*>("preview_picture");
        QVERIFY(picture->movie() != nullptr);
        QVERIFY(picture->movie()->isValid());
        QCOMPARE(picture->movie()->frameCount(), frames);
        QCOMPARE(picture->movie()->state(), QMovie::Running);
        QVERIFY(picture->movie()->scaledSize().width() <= view->width());

        gif_button(*f, "Copy Path")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(gif));
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        gif_button(*f, "Open Folder")->click();
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});

        // A new export clears it at once, a successful one shows the new GIF.
        gif_button(*f, "Create GIF")->click();
        QVERIFY(f->parts.exporter.running());
        QVERIFY(!preview->isVisibleTo(view));
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 2, EXPORT_TIMEOUT_MS);
        QVERIFY(preview->isVisibleTo(view));
        QCOMPARE(view->preview_path(), f->parts.exporter.output_path());
        QVERIFY(view->preview_path() != gif);
        // A new source clears it.
        form.use_source(clip_, 10.0);
        QVERIFY(!preview->isVisibleTo(view));
        QCOMPARE(view->preview_path(), QString());
        QCOMPARE(label_text(*f, "preview_line"), QString());
    }

    // Through the program: Fit under typed as a user types it gives a GIF under that size, and
    // the box says how.
    void fit_under_five_megabytes() {
        if (!have_real_tools()) {
            QSKIP("ffmpeg with ffprobe beside it is needed");
        }
        QTemporaryDir dir;
        // Noise keeps a GIF big: about 7 MB at the settings below.
        const QString noisy = dir.filePath("noisy.mp4");
        QVERIFY(make_clip(noisy, 3.0, "480x360", {"-vf", "noise=alls=60:allf=t+u"}));
        auto f = fixture_with(real_tool("ffmpeg"));
        GifForm& form = f->parts.gif;
        GifView* view = f->parts.panel.gif_view();
        type_source(*f, noisy);
        form.gif_dir().set(dir.path());
        form.gif_name().set("fitted");
        form.frame_ms().set(50);
        form.gif_width().set(480);
        auto* fit = view->findChild<QComboBox*>("fit_under");
        QVERIFY(fit != nullptr);
        QCOMPARE(fit->accessibleName(), QString("Fit under"));
        QCOMPARE(fit->currentText(), QString("Off"));
        QStringList listed;
        for (int i = 0; i < fit->count(); ++i) {
            listed << fit->itemText(i);
        }
        QCOMPARE(listed, QStringList({"Off", "8 MB", "10 MB", "25 MB"}));
        QVERIFY(fit->isEditable());
        fit->lineEdit()->selectAll();
        QTest::keyClicks(fit->lineEdit(), "5 MB");
        QCOMPARE(form.fit_under().text(), QString("5 MB"));

        gif_button(*f, "Create GIF")->click();
        QVERIFY(f->parts.exporter.running());
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 1, 2 * EXPORT_TIMEOUT_MS);
        const QString gif = f->parts.exporter.output_path();
        const QString message = f->script->last_text("info");
        QVERIFY2(message.startsWith("GIF created successfully:\n" + gif + "\nFitted under 5 MB: "),
                 qPrintable(message));
        const qint64 bytes = QFileInfo(gif).size();
        QVERIFY2(bytes < 5'000'000 && bytes > 3'500'000, qPrintable(QString::number(bytes)));
        static const QRegularExpression used(R"((\d+) px wide, (\d+) ms a frame, (\d+) colors\.$)");
        const QRegularExpressionMatch match = used.match(message);
        QVERIFY2(match.hasMatch(), qPrintable(message));
        QVERIFY(match.captured(1).toInt() < 480);
        // It plays: every frame of the 3 s at the delay the box names.
        QCOMPARE(counted_frames(gif),
                 static_cast<int>(std::lround(3000.0 / match.captured(2).toDouble())));
        // The folder holds the GIF alone.
        QCOMPARE(QDir(dir.path()).entryList({"fitted*"}, QDir::Files),
                 QStringList{QFileInfo(gif).fileName()});
    }

    // An assistive tool picks Content and types Fit under: the estimate and the export use both.
    void content_and_fit_under_through_accessibility() {
        if (!have_real_tools()) {
            QSKIP("ffmpeg with ffprobe beside it is needed");
        }
        QTemporaryDir dir;
        const QString clip = dir.filePath("clip.mp4");
        QVERIFY(make_clip(clip, 2.0, "480x360"));
        auto f = fixture_with(real_tool("ffmpeg"));
        GifForm& form = f->parts.gif;
        GifView* view = f->parts.panel.gif_view();
        type_source(*f, clip);
        form.gif_dir().set(dir.path());
        form.gif_name().set("told");
        auto* content = view->findChild<QComboBox*>("gif_content");
        QVERIFY(content != nullptr);
        QCOMPARE(content->accessibleName(), QString("Content"));
        QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(content);
        QVERIFY(choice != nullptr);
        QCOMPARE(choice->text(QAccessible::Value), QString("General"));
        pick_by_accessibility(choice, "Camera or gradients");
        QCOMPARE(content->currentText(), QString("Camera or gradients"));
        QCOMPARE(form.gif_content().text(), QString("Camera or gradients"));
        QVERIFY(!form.screen_content().flag());

        // The estimate is for camera content: its samples take one run each, per-frame palettes.
        SizeEstimator& estimator = form.size_estimator();
        estimator.set_enabled(true);
        QVERIFY(QTest::qWaitFor([&] { return estimator.bytes() > 0; }, EXPORT_TIMEOUT_MS));
        const qint64 estimate = estimator.bytes();
        estimator.set_enabled(false);
        const qint64 target_kb = estimate / 2 / 1024;
        QVERIFY2(target_kb >= 50, qPrintable(QString::number(estimate)));

        auto* fit = view->findChild<QComboBox*>("fit_under");
        QVERIFY(fit != nullptr);
        QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(fit->lineEdit());
        QVERIFY(entry != nullptr && entry->editableTextInterface() != nullptr);
        QCOMPARE(entry->text(QAccessible::Name), QString("Fit under"));
        const QString size = QStringLiteral("%1 KB").arg(target_kb);
        entry->editableTextInterface()->replaceText(0, entry->textInterface()->characterCount(),
                                                    size);
        QCOMPARE(form.fit_under().text(), size);

        gif_button(*f, "Create GIF")->click();
        QVERIFY(f->parts.exporter.running());
        QTRY_VERIFY_WITH_TIMEOUT(f->script->count("info") == 1, 2 * EXPORT_TIMEOUT_MS);
        const QString gif = f->parts.exporter.output_path();
        const QString message = f->script->last_text("info");
        QVERIFY2(message.contains("\nFitted under " + size + ": "), qPrintable(message));
        const qint64 bytes = QFileInfo(gif).size();
        QVERIFY2(bytes < target_kb * 1024 && bytes > target_kb * 1024 * 6 / 10,
                 qPrintable(QString("%1 under %2 KB").arg(bytes).arg(target_kb)));
        QVERIFY(f->parts.exporter.commands().first().join(' ').contains("stats_mode=single"));
        QVERIFY(testing::local_color_tables(read_all(gif)) > 1);
        QVERIFY(counted_frames(gif) > 1);
    }

    void size_text_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("a few bytes") << qint64(43) << "1 KB";
        QTest::newRow("kilobytes") << qint64(421'000) << "411 KB";
        QTest::newRow("just under a megabyte") << qint64(1024 * 1024 - 1) << "1024 KB";
        QTest::newRow("megabytes") << qint64(1'468'006) << "1.4 MB";
    }
    void size_text() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(gif_size_text(bytes), text);
    }
};

QTEST_MAIN(TestGifStudio)
#include "test_gif_studio.moc"
