#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "support/fake_ffmpeg.h"
#include "support/process_scan.h"
#include "tooling/device_listing.h"
#include "tooling/ffmpeg_tools.h"
#include "tooling/source_probe.h"
#include "tooling/stderr_tail.h"

using namespace brimsnap;
using brimsnap::testing::fixture;
using brimsnap::testing::processes_with_environment;

namespace {

QString read_fixture(const QString& name) {
    QFile file(fixture(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(name));
    }
    return QString::fromLocal8Bit(file.readAll());
}

void write_program(const QString& path, const QByteArray& body) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Runs a block with environment variables set and the working folder changed, restoring all.
class Scope {
  public:
    Scope(const QString& cwd, const QList<QPair<QByteArray, QByteArray>>& env)
        : old_cwd_(QDir::currentPath()) {
        for (const auto& [name, value] : env) {
            saved_.append({name, qgetenv(name.constData()), qEnvironmentVariableIsSet(name)});
            qputenv(name.constData(), value);
        }
        QDir::setCurrent(cwd);
    }
    ~Scope() {
        QDir::setCurrent(old_cwd_);
        for (const Saved& s : saved_) {
            if (s.was_set) {
                qputenv(s.name.constData(), s.value);
            } else {
                qunsetenv(s.name.constData());
            }
        }
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    struct Saved {
        QByteArray name;
        QByteArray value;
        bool was_set;
    };
    QString old_cwd_;
    QList<Saved> saved_;
};

}  // namespace

class TestTooling : public QObject {
    Q_OBJECT

  private slots:
    void dshow_listings_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("video heading first; monikers are no devices")
            << "dshow_video_first.txt"
            << QStringList{"Microphone Array (Realtek(R) Audio)", "Stereo Mix (Realtek(R) Audio)"};
        QTest::newRow("audio first, no video heading; two quoted texts; repeated name")
            << "dshow_audio_only.txt"
            << QStringList{"Headset Microphone (USB Audio)",
                           "Line In (High Definition Audio Device)", "virtual-audio-capturer"};
        QTest::newRow("video section never collected")
            << "dshow_audio_then_video.txt"
            << QStringList{"Microphone (Realtek High Definition Audio)"};
        QTest::newRow("no audio heading") << "dshow_no_audio_heading.txt" << QStringList{};
        QTest::newRow("one tagged line a device")
            << "dshow_tagged_lines.txt"
            << QStringList{"Microphone Array (Intel Smart Sound)",
                           "Headset (Jabra Evolve2 65) (audio)"};
    }
    void dshow_listings() {
        QFETCH(QString, file);
        QFETCH(QStringList, names);
        QCOMPARE(parse_dshow_audio_devices(read_fixture("listings/" + file)), names);
    }

    void pulse_listings() {
        QCOMPARE(parse_pulse_sources(read_fixture("listings/pulse_sources.txt")),
                 (QStringList{"brim_null.monitor", "alsa_input.pci-0000_00_1f.3.analog-stereo",
                              "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"}));
        QCOMPARE(parse_pulse_sources(read_fixture("listings/pulse_no_server.txt")), QStringList{});
        QCOMPARE(parse_pulse_sources(QString()), QStringList{});
    }

    void undecodable_output_is_replaced() {
        const QString text = run_probe({"cat", fixture("listings/undecodable.txt")});
        QVERIFY(text.startsWith("abc"));
        QVERIFY(text.contains(QChar::ReplacementCharacter));
        QCOMPARE(parse_dshow_audio_devices(text), QStringList{});
    }

    void run_probe_joins_streams_and_ignores_exit_code() {
        const QString text = run_probe({"sh", "-c", "printf out; printf err >&2; exit 3"});
        QCOMPARE(text, QString("outerr"));
        QVERIFY_THROWS_EXCEPTION(ProbeError, run_probe({"/nonexistent/brimsnap-no-such-tool"}));
    }

    void duration_json_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("seconds");
        QTest::newRow("number") << QByteArray(R"({"format":{"duration":12.5}})") << 12.5;
        QTest::newRow("text of a number")
            << QByteArray(R"({"format": {"duration": "2.500000"}})") << 2.5;
        QTest::newRow("text that is no number")
            << QByteArray(R"({"format":{"duration":"N/A"}})") << 0.0;
        QTest::newRow("no format") << QByteArray(R"({"streams":[]})") << 0.0;
        QTest::newRow("no duration") << QByteArray(R"({"format":{}})") << 0.0;
        QTest::newRow("not json") << QByteArray("Invalid data found") << 0.0;
        QTest::newRow("empty") << QByteArray() << 0.0;
        QTest::newRow("array") << QByteArray("[1, 2]") << 0.0;
    }
    void duration_json() {
        QFETCH(QByteArray, json);
        QFETCH(double, seconds);
        QCOMPARE(parse_duration_json(json), seconds);
    }

    void parse_duration_with_real_ffprobe() {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        const QString probe = QStandardPaths::findExecutable("ffprobe");
        QVERIFY2(!ffmpeg.isEmpty() && !probe.isEmpty(), "ffmpeg and ffprobe must be installed");
        QTemporaryDir tmp;
        const QString clip = tmp.filePath("clip.mp4");
        QProcess make;
        make.start(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                            "-t", "1.5", "-pix_fmt", "yuv420p", clip});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
        QVERIFY(qAbs(parse_duration(probe, clip) - 1.5) < 0.15);
        // Non-zero exit: nothing there.
        QCOMPARE(parse_duration(probe, tmp.filePath("missing.mp4")), 0.0);
        // Not a video.
        QFile text(tmp.filePath("notes.mp4"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("hello");
        text.close();
        QCOMPARE(parse_duration(probe, text.fileName()), 0.0);
        QCOMPARE(parse_duration(QString(), clip), 0.0);
    }

    void resolve_ffmpeg_order() {
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        QVERIFY(dir.mkpath("work") && dir.mkpath("bin") && dir.mkpath("empty"));
        const QString env_program = tmp.filePath("custom-ffmpeg");
        write_program(env_program, "exit 0");
        write_program(tmp.filePath("bin/ffmpeg"), "exit 0");
        const QByteArray path_dir = tmp.filePath("bin").toLocal8Bit();
        const QByteArray empty_dir = tmp.filePath("empty").toLocal8Bit();

        {  // An existing BRIMSNAP_FFMPEG wins over the working folder and the PATH.
            write_program(tmp.filePath("work/ffmpeg"), "exit 0");
            Scope scope(tmp.filePath("work"),
                        {{"BRIMSNAP_FFMPEG", env_program.toLocal8Bit()}, {"PATH", path_dir}});
            QCOMPARE(resolve_ffmpeg(), env_program);
        }
        {  // A missing one falls through to the working folder, run as that very file.
            Scope scope(
                tmp.filePath("work"),
                {{"BRIMSNAP_FFMPEG", tmp.filePath("gone").toLocal8Bit()}, {"PATH", path_dir}});
            QCOMPARE(resolve_ffmpeg(), QString("./ffmpeg"));
            QCOMPARE(ffprobe_path(resolve_ffmpeg()), QString());
            write_program(tmp.filePath("work/ffprobe"), "exit 0");
            QCOMPARE(ffprobe_path(resolve_ffmpeg()), QString("./ffprobe"));
        }
        QVERIFY(QFile::remove(tmp.filePath("work/ffmpeg")));
        QVERIFY(dir.mkpath("work/ffmpeg"));  // a folder of that name is no program
        {                                    // Unset: the PATH.
            Scope scope(tmp.filePath("work"), {{"BRIMSNAP_FFMPEG", ""}, {"PATH", path_dir}});
            QCOMPARE(resolve_ffmpeg(), tmp.filePath("bin/ffmpeg"));
        }
        {  // Nothing anywhere.
            Scope scope(tmp.filePath("empty"), {{"BRIMSNAP_FFMPEG", ""}, {"PATH", empty_dir}});
            QCOMPARE(resolve_ffmpeg(), QString());
            QCOMPARE(list_audio_devices(QString()), QStringList{});
        }
    }

    void list_audio_devices_runs_the_listing() {
        QTemporaryDir tmp;
        const QByteArray log = tmp.filePath("args.log").toLocal8Bit();
        const QString fake = fixture("fake_ffmpeg_listing.sh");
        {
            Scope scope(QDir::currentPath(), {{"FAKE_FFMPEG_LOG", log}});
            QCOMPARE(list_audio_devices(fake).value(0), QString("brim_null.monitor"));
        }
        QFile args(QString::fromLocal8Bit(log));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll().trimmed(), QByteArray("-hide_banner -sources pulse"));
        {
            Scope scope(QDir::currentPath(),
                        {{"FAKE_LISTING", fixture("listings/pulse_no_server.txt").toLocal8Bit()}});
            QCOMPARE(list_audio_devices(fake), QStringList{});
        }
        QCOMPARE(list_audio_devices(tmp.filePath("no-such-ffmpeg")), QStringList{});
    }

    void listing_outcomes_data() {
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("start_error");
        QTest::addColumn<int>("timeout_ms");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("error");
        const QString two = "Auto-detected sources for pulse:\n* a [A] (none)\n  b [B] (none)\n";
        using End = ListingRun::End;
        QTest::newRow("finished") << int(End::Finished) << two << "" << 5000
                                  << QStringList{"a", "b"} << "";
        QTest::newRow("finished, nothing found")
            << int(End::Finished) << read_fixture("listings/pulse_no_server.txt") << "" << 5000
            << QStringList{} << "";
        // What a crashed listing printed before it died is not trusted.
        QTest::newRow("crashed") << int(End::Crashed) << two << "" << 5000 << QStringList{}
                                 << "FFmpeg stopped unexpectedly.";
        QTest::newRow("timed out")
            << int(End::TimedOut) << ""
            << "" << 5000 << QStringList{} << "FFmpeg did not answer within 5 s.";
        QTest::newRow("timed out, short limit")
            << int(End::TimedOut) << ""
            << "" << 300 << QStringList{} << "FFmpeg did not answer within 0.3 s.";
        QTest::newRow("not started") << int(End::NotStarted) << ""
                                     << "Permission denied" << 5000 << QStringList{}
                                     << "FFmpeg could not be started (Permission denied).";
        QTest::newRow("not started, no reason")
            << int(End::NotStarted) << ""
            << "" << 5000 << QStringList{} << "FFmpeg could not be started.";
    }
    void listing_outcomes() {
        QFETCH(int, end);
        QFETCH(QString, output);
        QFETCH(QString, start_error);
        QFETCH(int, timeout_ms);
        QFETCH(QStringList, devices);
        QFETCH(QString, error);
        ListingRun run;
        run.end = static_cast<ListingRun::End>(end);
        run.output = output;
        run.start_error = start_error;
        run.timeout_ms = timeout_ms;
        const AudioListing listing = audio_listing_from(run);
        QCOMPARE(listing.devices, devices);
        QCOMPARE(listing.error, error);
        QCOMPARE(listing.listed, error.isEmpty());
        if (!error.isEmpty()) {
            QCOMPARE(audio_listing_failed_status(error),
                     "The audio inputs could not be listed: " + error);
        }
    }

    void blocking_listing_gives_up_on_a_stuck_ffmpeg() {
        QTemporaryDir tmp;
        const QByteArray flag = tmp.filePath("answer").toLocal8Bit();
        const QByteArray marker = "FAKE_LISTING_HANG_UNTIL=" + flag;
        Scope scope(QDir::currentPath(), {{"FAKE_LISTING_HANG_UNTIL", flag}});
        QCOMPARE(LISTING_TIMEOUT_MS, 5000);
        const AudioListing hung = list_audio_inputs(fixture("fake_ffmpeg_listing.sh"), 300);
        QCOMPARE(hung.devices, QStringList{});
        QCOMPARE(hung.error, QString("FFmpeg did not answer within 0.3 s."));
        QCOMPARE(processes_with_environment(marker), QList<qint64>{});
        QVERIFY_THROWS_EXCEPTION(ProbeTimeout,
                                 run_probe({fixture("fake_ffmpeg_listing.sh"), "-sources"}, 300));
        QCOMPARE(processes_with_environment(marker), QList<qint64>{});
        // Once it answers, the same call lists the sources.
        QFile(QString::fromLocal8Bit(flag)).open(QIODevice::WriteOnly);
        const AudioListing answered = list_audio_inputs(fixture("fake_ffmpeg_listing.sh"), 300);
        QCOMPARE(answered.error, QString());
        QVERIFY(answered.listed);
        QVERIFY(!hung.listed);
        QCOMPARE(answered.devices.size(), 3);
    }

    void device_listing_results_data() {
        QTest::addColumn<QByteArrayList>("env");  // NAME=value pairs for the fake
        QTest::addColumn<bool>("runnable");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("error");
        QTest::newRow("answers")
            << QByteArrayList{} << true
            << QStringList{"brim_null.monitor", "alsa_input.pci-0000_00_1f.3.analog-stereo",
                           "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"}
            << "";
        QTest::newRow("none")
            << QByteArrayList{"FAKE_LISTING=" +
                              fixture("listings/pulse_no_server.txt").toLocal8Bit()}
            << true << QStringList{} << "";
        QTest::newRow("crashes") << QByteArrayList{"FAKE_LISTING_CRASH=1"} << true << QStringList{}
                                 << "FFmpeg stopped unexpectedly.";
        QTest::newRow("can't start") << QByteArrayList{} << false << QStringList{}
                                     << "FFmpeg could not be started (Permission denied).";
        QTest::newRow("hangs") << QByteArrayList{"FAKE_LISTING_HANG_UNTIL=<never>"} << true
                               << QStringList{} << "FFmpeg did not answer within 0.3 s.";
    }
    void device_listing_results() {
        QFETCH(QByteArrayList, env);
        QFETCH(bool, runnable);
        QFETCH(QStringList, devices);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        const QString fake = tmp.filePath("ffmpeg");
        QVERIFY(QFile::copy(fixture("fake_ffmpeg_listing.sh"), fake));
        QVERIFY(QFile::setPermissions(
            fake, runnable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner));
        QList<QPair<QByteArray, QByteArray>> vars{
            {"FAKE_LISTING", fixture("listings/pulse_sources.txt").toLocal8Bit()}};
        QByteArray marker;
        for (QByteArray entry : env) {
            entry.replace("<never>", tmp.filePath("never").toLocal8Bit());
            const qsizetype at = entry.indexOf('=');
            vars.append({entry.left(at), entry.mid(at + 1)});
            marker = entry;
        }
        Scope scope(QDir::currentPath(), vars);

        DeviceListing listing;
        QSignalSpy spy(&listing, &DeviceListing::finished);
        listing.start(fake, 300);
        QCOMPARE(spy.count(), 0);  // never from inside start()
        QVERIFY(listing.running());
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.count(), 1);
        const auto result = spy.at(0).at(0).value<AudioListing>();
        QCOMPARE(result.devices, devices);
        QCOMPARE(result.error, error);
        QCOMPARE(result.listed, error.isEmpty());
        QVERIFY(!listing.running());
        if (!marker.isEmpty()) {
            QCOMPARE(processes_with_environment(marker), QList<qint64>{});
        }
        QTest::qWait(400);  // past the limit: nothing more comes
        QCOMPARE(spy.count(), 1);
    }

    void device_listing_keeps_the_event_loop_running() {
        Scope scope(QDir::currentPath(), {{"FAKE_LISTING_DELAY", "1"}});
        DeviceListing listing;
        QSignalSpy spy(&listing, &DeviceListing::finished);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        listing.start(fixture("fake_ffmpeg_listing.sh"));
        QVERIFY(spy.wait(10000));
        const int ticks_during = ticks;
        // The fake sleeps for a second before it answers; the timer kept firing meanwhile.
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(ticks_during >= 5, qPrintable(QString::number(ticks_during)));
        QCOMPARE(spy.at(0).at(0).value<AudioListing>().devices.size(), 3);
    }

    // What ffprobe found comes by signal, once, and never from inside start().
    void source_probe_results_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("probed");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        const QString fake = fixture("fake_ffprobe_slow.sh");
        QTest::newRow("answers") << fake << "/v/take-3.5.mp4" << true << 3.5 << 64 << 48;
        QTest::newRow("fails") << fake << "/v/broken-2.mp4" << false << 0.0 << 0 << 0;
        QTest::newRow("can't start") << "/nonexistent/brimsnap-no-ffprobe"
                                     << "/v/take-1.mp4" << false << 0.0 << 0 << 0;
    }
    void source_probe_results() {
        QFETCH(QString, program);
        QFETCH(QString, source);
        QFETCH(bool, probed);
        QFETCH(double, duration);
        QFETCH(int, width);
        QFETCH(int, height);
        SourceProbe probe;
        QSignalSpy spy(&probe, &SourceProbe::finished);
        probe.start(program, source);
        QCOMPARE(spy.count(), 0);
        QVERIFY(probe.running());
        QCOMPARE(probe.video_path(), source);
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.count(), 1);
        const auto found = spy.at(0).at(0).value<MediaProbe>();
        QCOMPARE(found.probed, probed);
        QCOMPARE(found.duration, duration);
        QCOMPARE(found.has_video, probed);
        QCOMPARE(found.width, width);
        QCOMPARE(found.height, height);
        QVERIFY(!probe.running());
    }

    void source_probe_reads_a_real_clip() {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
        if (ffmpeg.isEmpty() || ffprobe.isEmpty()) {
            QSKIP("ffmpeg and ffprobe are needed");
        }
        QTemporaryDir tmp;
        const QString clip = tmp.filePath("clip.mp4");
        QProcess make;
        make.start(ffmpeg,
                   {"-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=duration=1.5:size=160x120:rate=10", "-pix_fmt", "yuv420p", clip});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
        SourceProbe probe;
        QSignalSpy spy(&probe, &SourceProbe::finished);
        probe.start(ffprobe, clip);
        QVERIFY(spy.wait(30000));
        const auto found = spy.at(0).at(0).value<MediaProbe>();
        QVERIFY(found.probed);
        QVERIFY(found.has_video);
        QVERIFY2(qAbs(found.duration - 1.5) < 0.15, qPrintable(QString::number(found.duration)));
        QCOMPARE(found.width, 160);
        QCOMPARE(found.height, 120);
    }

    // A probe past its limit is ended and reports that it found nothing; one ended by its
    // owner says nothing at all.
    void source_probe_gives_up_and_is_ended() {
        QTemporaryDir tmp;
        const QByteArray marker = "BRIMSNAP_PROBE_MARK=" + tmp.path().toLocal8Bit();
        Scope scope(QDir::currentPath(), {{"FAKE_PROBE_DELAY", "30"},
                                          {"BRIMSNAP_PROBE_MARK", tmp.path().toLocal8Bit()}});
        {
            SourceProbe probe;
            QSignalSpy spy(&probe, &SourceProbe::finished);
            probe.start(fixture("fake_ffprobe_slow.sh"), "/v/slow-5.mp4", 300);
            QVERIFY(spy.wait(10000));
            QCOMPARE(spy.at(0).at(0).value<MediaProbe>().probed, false);
            QTRY_COMPARE(processes_with_environment(marker), QList<qint64>{});
        }
        int heard = 0;
        {
            SourceProbe probe;
            connect(&probe, &SourceProbe::finished, this, [&heard] { ++heard; });
            probe.start(fixture("fake_ffprobe_slow.sh"), "/v/slow-5.mp4");
            QTRY_VERIFY(!processes_with_environment(marker).isEmpty());
        }
        QCOMPARE(processes_with_environment(marker), QList<qint64>{});
        QCoreApplication::processEvents();
        QCOMPARE(heard, 0);
    }

    void source_probe_keeps_the_event_loop_running() {
        Scope scope(QDir::currentPath(), {{"FAKE_PROBE_DELAY", "1"}});
        SourceProbe probe;
        QSignalSpy spy(&probe, &SourceProbe::finished);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        QElapsedTimer clock;
        clock.start();
        probe.start(fixture("fake_ffprobe_slow.sh"), "/v/slow-2.mp4");
        QVERIFY(spy.wait(10000));
        const qint64 elapsed = clock.elapsed();
        // The fake sleeps for a second; a loop that waited for it would have ticked once.
        QVERIFY2(elapsed >= 900, qPrintable(QString::number(elapsed)));
        QVERIFY2(ticks >= elapsed / 20 / 4,
                 qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
        QCOMPARE(spy.at(0).at(0).value<MediaProbe>().duration, 2.0);
    }

    // The end of a stream, bounded: whole lines once full, the last lines on request.
    void stderr_tail_data() {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<int>("max_lines");
        QTest::addColumn<QString>("lines");
        QTest::newRow("short") << QByteArrayList{"one\n", "two\n"} << 5 << "one\ntwo";
        QTest::newRow("last two") << QByteArrayList{"a\nb\n", "c\nd"} << 2 << "c\nd";
        QTest::newRow("progress lines")
            << QByteArrayList{"frame=1\rframe=2\r", "\nError x\n"} << 2 << "frame=2\nError x";
        QTest::newRow("blank lines skipped") << QByteArrayList{"\n\n  \nlast  \n\n"} << 3 << "last";
        const QByteArray filler(StderrTail::CAPACITY, 'x');
        QTest::newRow("starts at a whole line once full")
            << QByteArrayList{"first\n", filler, "\nsecond\n", "Error: the end\n"} << 10
            << "second\nError: the end";
    }
    void stderr_tail() {
        QFETCH(QByteArrayList, chunks);
        QFETCH(int, max_lines);
        QFETCH(QString, lines);
        StderrTail tail;
        for (const QByteArray& chunk : chunks) {
            tail.append(chunk);
        }
        QVERIFY(tail.bytes().size() <= StderrTail::CAPACITY);
        QCOMPARE(tail.last_lines(max_lines), lines);
        QVERIFY(tail.text().endsWith(QString::fromLatin1(chunks.last())));
        tail.clear();
        QCOMPARE(tail.last_lines(max_lines), QString());
    }

    void ending_a_running_listing_ends_its_process() {
        QTemporaryDir tmp;
        const QByteArray flag = tmp.filePath("never").toLocal8Bit();
        Scope scope(QDir::currentPath(), {{"FAKE_LISTING_HANG_UNTIL", flag}});
        const QByteArray marker = "FAKE_LISTING_HANG_UNTIL=" + flag;
        {
            DeviceListing listing;
            listing.start(fixture("fake_ffmpeg_listing.sh"));
            QTRY_COMPARE_WITH_TIMEOUT(processes_with_environment(marker).size(), 1, 5000);
        }
        QCOMPARE(processes_with_environment(marker), QList<qint64>{});
    }
};

QTEST_GUILESS_MAIN(TestTooling)
#include "test_tooling.moc"
