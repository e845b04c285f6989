#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

#include "gif/gif_form.h"
#include "support/app_fixture.h"
#include "support/fake_ffmpeg.h"
#include "support/process_scan.h"

using namespace brimsnap;
using brimsnap::testing::AppFixture;
using brimsnap::testing::processes_with_environment;
using brimsnap::testing::use_ffmpeg;

namespace {

QString real_tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

bool make_clip(const QString& path, double seconds) {
    QProcess process;
    process.start(real_tool("ffmpeg"),
                  {"-v", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("testsrc=duration=%1:size=64x48:rate=10").arg(seconds),
                   "-pix_fmt", "yuv420p", path});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool write_file(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The fake ffmpeg of the fixtures has no ffprobe beside it; the real one has.
std::unique_ptr<AppFixture> fixture_without_ffprobe() {
    use_ffmpeg((qEnvironmentVariable("BRIMSNAP_FIXTURES") + "/fake_ffmpeg_gif"));
    return std::make_unique<AppFixture>();
}

std::unique_ptr<AppFixture> fixture_with_ffprobe() {
    use_ffmpeg(real_tool("ffmpeg"));
    return std::make_unique<AppFixture>();
}

bool have_ffprobe_beside_ffmpeg() {
    const QString ffmpeg = real_tool("ffmpeg");
    return !ffmpeg.isEmpty() && QFileInfo::exists(QFileInfo(ffmpeg).path() + "/ffprobe");
}

// The Source Video card's Browse (the GIF folder's row has one too).
void browse_source(const AppFixture& f) {
    for (QPushButton* button : f.parts.panel.gif_view()->findChildren<QPushButton*>()) {
        if (button->text() == "Browse" && button->accessibleDescription() == "Source Video") {
            button->click();
            return;
        }
    }
    QFAIL("no Browse button for the source video");
}

// A chosen source is probed on the event loop.
void wait_for_probe(const GifForm& form) {
    QVERIFY(QTest::qWaitFor([&form] { return !form.probing(); }, 30000));
}

QString fake_ffprobe() {
    return qEnvironmentVariable("BRIMSNAP_FIXTURES") + "/fake_ffprobe_slow.sh";
}

// A folder holding the GIF test's fake ffmpeg with the fake ffprobe beside it.
bool make_fake_tools(const QTemporaryDir& dir) {
    const QString fixtures = qEnvironmentVariable("BRIMSNAP_FIXTURES");
    return QFile::copy(fixtures + "/fake_ffmpeg_gif", dir.filePath("ffmpeg")) &&
           QFile::copy(fake_ffprobe(), dir.filePath("ffprobe"));
}

QString start_label(const AppFixture& f) {
    return f.parts.panel.gif_view()->findChild<QLabel*>("value_Start")->text();
}

}  // namespace

class TestGifSource : public QObject {
    Q_OBJECT

  private slots:
    void chooser_title_folder_and_filters() {
        auto f = fixture_without_ffprobe();
        f->parts.capture.output_dir().set("/clips/here");
        const size_t before = f->script->calls.size();
        browse_source(*f);
        QCOMPARE(f->script->calls.size(), before + 1);
        const auto& call = f->script->calls.back();
        QCOMPARE(call.kind, QString("file"));
        QCOMPARE(call.text, QString("Select source video"));
        QCOMPARE(call.start_dir, QString("/clips/here"));
        QCOMPARE(call.filters,
                 (QStringList{"Video files (*.mp4 *.mov *.mkv *.avi *.webm)", "All files (*.*)"}));
    }

    void cancel_changes_nothing() {
        if (!have_ffprobe_beside_ffmpeg()) {
            QSKIP("ffmpeg with ffprobe beside it is needed");
        }
        auto f = fixture_with_ffprobe();
        GifForm& form = f->parts.gif;
        form.use_source("/clips/old.mp4", 9.0);
        form.gif_name().set("old");
        form.trim_start().set(3.0);
        form.trim_duration().set(6.0);
        int writes = 0;
        for (BoundValue* value : {&form.selected_video(), &form.gif_name(), &form.trim_start(),
                                  &form.trim_duration()}) {
            connect(value, &BoundValue::changed, this, [&writes] { ++writes; });
        }
        f->script->file_answers.emplace_back("");
        browse_source(*f);
        QCOMPARE(f->script->count("file"), 1);
        QCOMPARE(writes, 0);
        QCOMPARE(form.selected_video().text(), QString("/clips/old.mp4"));
        QCOMPARE(form.gif_name().text(), QString("old"));
        QCOMPARE(form.trim_start().real(), 3.0);
        QCOMPARE(form.trim_duration().real(), 6.0);
        QCOMPARE(form.video_duration(), 9.0);
    }

    void duration_suggests_the_length_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("length");
        QTest::newRow("2.5 s") << 2.5 << 2.5;
        QTest::newRow("0.3 s") << 0.3 << 0.5;
        QTest::newRow("60 s") << 60.0 << 15.0;
    }
    void duration_suggests_the_length() {
        QFETCH(double, seconds);
        QFETCH(double, length);
        if (!have_ffprobe_beside_ffmpeg()) {
            QSKIP("ffmpeg with ffprobe beside it is needed");
        }
        QTemporaryDir dir;
        const QString clip = dir.filePath("take.final.mp4");
        QVERIFY(make_clip(clip, seconds));
        auto f = fixture_with_ffprobe();
        GifForm& form = f->parts.gif;
        form.trim_start().set(7.5);
        form.trim_duration().set(9.0);
        f->script->file_answers.push_back(clip);
        browse_source(*f);
        wait_for_probe(form);
        QCOMPARE(form.selected_video().text(), clip);
        QCOMPARE(form.gif_name().text(), QString("take.final"));
        QVERIFY2(qAbs(form.video_duration() - seconds) < 0.05,
                 qPrintable(QString::number(form.video_duration())));
        QCOMPARE(form.trim_start().real(), 0.0);
        QVERIFY2(qAbs(form.trim_duration().real() - length) < 0.05,
                 qPrintable(QString::number(form.trim_duration().real())));
        QCOMPARE(f->script->count("error"), 0);
    }

    // A choice made while an earlier one is still being read is the one taken; the earlier
    // probe is ended and what it would have found never arrives.
    void a_later_choice_wins_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<double>("duration");
        QTest::newRow("slow, then quick") << "slow-9.mp4"
                                          << "quick-3.mp4" << 3.0;
        QTest::newRow("slow, then slow") << "slow-9.mp4"
                                         << "slow-4.5.mp4" << 4.5;
        QTest::newRow("quick, then slow") << "quick-9.mp4"
                                          << "slow-4.mp4" << 4.0;
        QTest::newRow("slow, then unreadable") << "slow-9.mp4"
                                               << "broken-1.mp4" << 0.0;
    }
    void a_later_choice_wins() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(double, duration);
        QTemporaryDir dir;
        const QByteArray marker = "BRIMSNAP_PROBE_MARK=" + dir.path().toLocal8Bit();
        qputenv("BRIMSNAP_PROBE_MARK", dir.path().toLocal8Bit());
        qputenv("FAKE_PROBE_DELAY", "1");
        GifForm form;
        QSignalSpy changed(&form, &GifForm::source_changed);
        QSignalSpy probing(&form, &GifForm::probing_changed);
        form.choose_source(fake_ffprobe(), dir.filePath(first));
        QVERIFY(form.probing());
        QCOMPARE(form.selected_video().text(), dir.filePath(first));
        form.choose_source(fake_ffprobe(), dir.filePath(second));
        QVERIFY(form.probing());
        QCOMPARE(form.selected_video().text(), dir.filePath(second));
        wait_for_probe(form);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(form.selected_video().text(), dir.filePath(second));
        QCOMPARE(form.gif_name().text(), QFileInfo(second).completeBaseName());
        QCOMPARE(form.video_duration(), duration);
        // No probe is left that could still answer.
        QTRY_COMPARE(processes_with_environment(marker), QList<qint64>{});
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(probing.count(), 2);
        QCOMPARE(probing.at(0).at(0).toBool(), true);
        QCOMPARE(probing.at(1).at(0).toBool(), false);
        qunsetenv("FAKE_PROBE_DELAY");
        qunsetenv("BRIMSNAP_PROBE_MARK");
    }

    // A pipe or a folder is never opened: no probe runs, and the form says why it can't be used.
    void special_files_are_refused_unread_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("folder") << "folder";
    }
    void special_files_are_refused_unread() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("clip.mp4");
        if (kind == "pipe") {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        const QByteArray marker = "BRIMSNAP_PROBE_MARK=" + dir.path().toLocal8Bit();
        qputenv("BRIMSNAP_PROBE_MARK", dir.path().toLocal8Bit());
        GifForm form;
        form.choose_source(fake_ffprobe(), path);
        QVERIFY(!form.probing());
        QCOMPARE(processes_with_environment(marker), QList<qint64>{});
        QCOMPARE(form.selected_video().text(), path);
        const auto read = form.read();
        QVERIFY(!read.value.has_value());
        QVERIFY2(read.error.contains("is not a regular file"), qPrintable(read.error));
        QVERIFY(read.error.contains(QDir::toNativeSeparators(path)));
        qunsetenv("BRIMSNAP_PROBE_MARK");
    }

    // A source taken directly while a chosen one is read ends that probe too.
    void a_source_taken_meanwhile_ends_the_probe() {
        QTemporaryDir dir;
        const QByteArray marker = "BRIMSNAP_PROBE_MARK=" + dir.path().toLocal8Bit();
        qputenv("BRIMSNAP_PROBE_MARK", dir.path().toLocal8Bit());
        qputenv("FAKE_PROBE_DELAY", "30");
        GifForm form;
        form.choose_source(fake_ffprobe(), dir.filePath("slow-9.mp4"));
        QTRY_VERIFY(!processes_with_environment(marker).isEmpty());
        QSignalSpy changed(&form, &GifForm::source_changed);
        form.use_source("/v/clip.mp4", 5.0);
        QVERIFY(!form.probing());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(processes_with_environment(marker), QList<qint64>{});
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(form.video_duration(), 5.0);
        QCOMPARE(form.selected_video().text(), QString("/v/clip.mp4"));
        qunsetenv("FAKE_PROBE_DELAY");
        qunsetenv("BRIMSNAP_PROBE_MARK");
    }

    // While the chosen video is read, the studio says so beside Create GIF, which waits; the
    // window's event loop runs on meanwhile.
    void the_studio_reads_the_video_without_waiting_for_it() {
        QTemporaryDir dir;
        QVERIFY(make_fake_tools(dir));
        const QString source = dir.filePath("slow-6.mp4");
        QVERIFY(write_file(source, "stand-in\n"));
        use_ffmpeg(dir.filePath("ffmpeg"));
        qputenv("FAKE_PROBE_DELAY", "1");
        auto f = std::make_unique<AppFixture>();
        GifForm& form = f->parts.gif;
        auto* estimate = f->parts.panel.gif_view()->findChild<QLabel*>("gif_estimate");
        QPushButton* create = nullptr;
        for (QPushButton* button : f->parts.panel.gif_view()->findChildren<QPushButton*>()) {
            if (button->text() == "Create GIF") {
                create = button;
            }
        }
        QVERIFY(estimate != nullptr && create != nullptr);
        const QString before = estimate->text();
        QVERIFY(before != "Reading the video...");
        QVERIFY(create->isEnabled());

        int ticks = 0;
        qint64 last_tick = 0;
        qint64 longest_gap = 0;
        QElapsedTimer clock;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            longest_gap = std::max(longest_gap, clock.elapsed() - last_tick);
            last_tick = clock.elapsed();
        });
        f->script->file_answers.push_back(source);
        clock.start();
        ticker.start(20);
        browse_source(*f);
        QVERIFY(form.probing());
        QCOMPARE(estimate->text(), QString("Reading the video..."));
        QCOMPARE(estimate->accessibleName(), QString("Reading the video..."));
        QVERIFY(!create->isEnabled());
        QCOMPARE(form.selected_video().text(), source);
        QCOMPARE(form.read().value.has_value(), false);
        wait_for_probe(form);
        const qint64 elapsed = clock.elapsed();
        ticker.stop();

        QVERIFY(estimate->text() != "Reading the video...");
        QVERIFY(!estimate->text().isEmpty());
        QVERIFY(create->isEnabled());
        QCOMPARE(form.video_duration(), 6.0);
        QCOMPARE(form.gif_name().text(), QString("slow-6"));
        // The fake answers after a second; a loop that waited for it would have ticked once.
        QVERIFY2(elapsed >= 900, qPrintable(QString::number(elapsed)));
        QVERIFY2(ticks >= elapsed / 20 / 4,
                 qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
        QVERIFY2(longest_gap < elapsed / 2,
                 qPrintable(QString("longest gap %1 ms of %2 ms").arg(longest_gap).arg(elapsed)));
        QCOMPARE(f->script->count("error"), 0);
        qunsetenv("FAKE_PROBE_DELAY");
    }

    // What a probe gives, applied to the form: the rule without the clip.
    void use_source_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("length");
        QTest::newRow("2.5 s") << 2.5 << 2.5;
        QTest::newRow("0.3 s") << 0.3 << 0.5;
        QTest::newRow("60 s") << 60.0 << 15.0;
        QTest::newRow("4 s") << 4.0 << 4.0;
        QTest::newRow("9 s, the whole clip") << 9.0 << 9.0;
        QTest::newRow("unreadable") << 0.0 << 6.5;
    }
    void use_source() {
        QFETCH(double, duration);
        QFETCH(double, length);
        GifForm form;
        form.trim_start().set(5.0);
        form.trim_duration().set(6.5);
        form.use_source("/v/clip.mp4", duration);
        QCOMPARE(form.video_duration(), duration);
        QCOMPARE(form.trim_start().real(), 0.0);
        QCOMPARE(form.trim_duration().real(), length);
    }

    void unreadable_duration_resets_start_only() {
        if (!have_ffprobe_beside_ffmpeg()) {
            QSKIP("ffmpeg with ffprobe beside it is needed");
        }
        QTemporaryDir dir;
        const QString notes = dir.filePath("notes.mp4");
        QVERIFY(write_file(notes, "not a video\n"));
        auto f = fixture_with_ffprobe();
        GifForm& form = f->parts.gif;
        form.use_source("/clips/earlier.mp4", 12.0);
        form.trim_start().set(5.0);
        form.trim_duration().set(6.5);
        f->script->file_answers.push_back(notes);
        browse_source(*f);
        wait_for_probe(form);
        QCOMPARE(form.selected_video().text(), notes);
        QCOMPARE(form.gif_name().text(), QString("notes"));
        QCOMPARE(form.video_duration(), 0.0);
        QCOMPARE(form.trim_start().real(), 0.0);
        QCOMPARE(form.trim_duration().real(), 6.5);
    }

    void without_ffprobe_only_the_name_follows() {
        auto f = fixture_without_ffprobe();
        GifForm& form = f->parts.gif;
        form.trim_start().set(20.0);
        form.trim_duration().set(6.5);
        f->script->file_answers.emplace_back("/videos/My Clip (final).mp4");
        browse_source(*f);
        QCOMPARE(form.selected_video().text(), QString("/videos/My Clip (final).mp4"));
        QCOMPARE(form.gif_name().text(), QString("My-Clip-(final)"));
        QCOMPARE(form.video_duration(), 0.0);
        QCOMPARE(form.trim_start().real(), 20.0);
        QCOMPARE(form.trim_duration().real(), 6.5);
        QCOMPARE(form.format_start_label(20.0), QString("00:20.00"));
        QCOMPARE(start_label(*f), QString("00:20.00"));
    }

    void names_from_the_file_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces and brackets") << "/v/My Clip (final).mp4"
                                             << "My-Clip-(final)";
        QTest::newRow("only the last extension goes") << "/v/take.final.mov"
                                                      << "take.final";
        QTest::newRow("no extension") << "/v/raw"
                                      << "raw";
        QTest::newRow("letters of any script")
            << QString::fromUtf8("/v/日本.mkv") << QString::fromUtf8("日本");
        QTest::newRow("nothing usable") << "/v/***.mkv"
                                        << "output";
    }
    void names_from_the_file() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        GifForm form;
        form.use_source(path, std::nullopt);
        QCOMPARE(form.selected_video().text(), path);
        QCOMPARE(form.gif_name().text(), name);
    }

    void start_label_clamps_for_display_only() {
        auto f = fixture_without_ffprobe();
        GifForm& form = f->parts.gif;
        form.use_source("/v/ten.mp4", 10.0);
        form.trim_start().set(20.0);
        QCOMPARE(form.format_start_label(form.trim_start().real()), QString("00:10.00"));
        QCOMPARE(start_label(*f), QString("00:10.00"));
        QCOMPARE(form.trim_start().real(), 20.0);
        QCOMPARE(form.format_start_label(-4.0), QString("00:00.00"));
        QCOMPARE(form.format_start_label(65.5), QString("00:10.00"));
        QCOMPARE(form.format_start_label(3.25), QString("00:03.25"));
        form.use_source("/v/unknown.mp4", 0.0);
        QCOMPARE(form.format_start_label(65.5), QString("01:05.50"));
    }
};

QTEST_MAIN(TestGifSource)
#include "test_gif_source.moc"
