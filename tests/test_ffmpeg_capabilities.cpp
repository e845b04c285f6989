#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "tooling/ffmpeg_capabilities.h"

using brimsnap::CapabilityLearning;
using brimsnap::FfmpegCapabilities;
using brimsnap::VideoEncoder;

Q_DECLARE_METATYPE(std::optional<VideoEncoder>)

namespace {

const QList<VideoEncoder> WINDOWS_ORDER{VideoEncoder::Nvenc, VideoEncoder::Qsv, VideoEncoder::Amf,
                                        VideoEncoder::MediaFoundation};

QString fixture(const QString& name) {
    return qEnvironmentVariable("BRIMSNAP_FIXTURES") + QLatin1Char('/') + name;
}

QString read_fixture(const QString& name) {
    QFile file(fixture(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Learns with the fake build and returns what finished() carried.
FfmpegCapabilities learn(CapabilityLearning& learning, const QString& ffmpeg,
                         const std::optional<FfmpegCapabilities>& known = std::nullopt,
                         int timeout_ms = brimsnap::LISTING_TIMEOUT_MS) {
    QSignalSpy finished(&learning, &CapabilityLearning::finished);
    learning.start(ffmpeg, known, timeout_ms);
    // Nothing comes from inside start().
    if (!finished.isEmpty()) {
        qWarning("finished inside start()");
        return {};
    }
    if (!finished.wait(60000) || finished.size() != 1) {
        return {};
    }
    return finished.first().first().value<FfmpegCapabilities>();
}

}  // namespace

class FfmpegCapabilitiesTest : public QObject {
    Q_OBJECT

  private slots:
    void listings_data();
    void listings();
    void candidates_data();
    void candidates();
    void trial_commands_data();
    void trial_commands();
    void stored_form();
    void learning_data();
    void learning();
    void learnt_once_per_program();
    void trial_time_limit();
    void this_machine();

  private:
    QTemporaryDir dir_;
};

void FfmpegCapabilitiesTest::listings_data() {
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("ddagrab");
    QTest::addColumn<QStringList>("encoders");
    QTest::newRow("5.1 Debian") << "ffmpeg-5.1"
                                << "5.1.9-0+deb12u1" << false
                                << QStringList{"libx264",  "libx264rgb",   "h264_nvenc", "h264_omx",
                                               "h264_qsv", "h264_v4l2m2m", "h264_vaapi"};
    QTest::newRow("6.1 Windows") << "ffmpeg-6.1-windows"
                                 << "6.1.1-full_build" << true
                                 << QStringList{"libx264", "libx264rgb", "h264_amf",
                                                "h264_mf", "h264_nvenc", "h264_qsv"};
    QTest::newRow("7.1 Windows") << "ffmpeg-7.1-windows"
                                 << "7.1-essentials_build" << true
                                 << QStringList{"libx264", "libx264rgb", "h264_amf", "h264_mf",
                                                "h264_nvenc"};
}

void FfmpegCapabilitiesTest::listings() {
    QFETCH(QString, build);
    QFETCH(QString, version);
    QFETCH(bool, ddagrab);
    QFETCH(QStringList, encoders);
    const QString base = QStringLiteral("capabilities/") + build;
    QCOMPARE(brimsnap::parse_ffmpeg_version(read_fixture(base + "-version.txt")), version);
    const QString filters = read_fixture(base + "-filters.txt");
    QVERIFY(!filters.isEmpty());
    QCOMPARE(brimsnap::lists_filter(filters, "ddagrab"), ddagrab);
    QVERIFY(brimsnap::lists_filter(filters, "testsrc2"));
    QVERIFY(!brimsnap::lists_filter(filters, "grab"));
    // The header's legend is no filter.
    QVERIFY(!brimsnap::lists_filter(filters, "="));
    QCOMPARE(brimsnap::parse_h264_encoders(read_fixture(base + "-encoders.txt")), encoders);
    QVERIFY(!brimsnap::lists_filter(read_fixture("capabilities/ffmpeg-6.1-no-ddagrab-filters.txt"),
                                    "ddagrab"));
    QCOMPARE(brimsnap::parse_ffmpeg_version("no ffmpeg here"), QString());
}

void FfmpegCapabilitiesTest::candidates_data() {
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QList<VideoEncoder>>("expected");
    QTest::newRow("all four, in the platform's order")
        << QStringList{"h264_mf", "h264_amf", "h264_qsv", "h264_nvenc", "libx264"} << WINDOWS_ORDER;
    QTest::newRow("none listed") << QStringList{"libx264"} << QList<VideoEncoder>{};
    QTest::newRow("Linux-only encoders are not Windows candidates")
        << QStringList{"h264_vaapi", "h264_amf"} << QList<VideoEncoder>{VideoEncoder::Amf};
}

void FfmpegCapabilitiesTest::candidates() {
    QFETCH(QStringList, listed);
    QFETCH(QList<VideoEncoder>, expected);
    QCOMPARE(brimsnap::trial_candidates(WINDOWS_ORDER, listed), expected);
}

void FfmpegCapabilitiesTest::trial_commands_data() {
    QTest::addColumn<VideoEncoder>("encoder");
    QTest::addColumn<QString>("expected");
    const QString input =
        "ffmpeg -hide_banner -nostdin %1-f lavfi -i testsrc2=size=320x240:rate=30 "
        "-frames:v 5 %2 -bf 0 -f null -";
    QTest::newRow("nvenc") << VideoEncoder::Nvenc
                           << input.arg("",
                                        "-c:v h264_nvenc -pix_fmt yuv420p -preset p4 -rc vbr "
                                        "-cq 23 -b:v 0 -g 250");
    QTest::newRow("qsv") << VideoEncoder::Qsv
                         << input.arg("",
                                      "-c:v h264_qsv -pix_fmt nv12 -preset veryfast "
                                      "-global_quality 23 -g 250");
    QTest::newRow("amf") << VideoEncoder::Amf
                         << input.arg("",
                                      "-c:v h264_amf -pix_fmt nv12 -quality speed -rc cqp "
                                      "-qp_i 22 -qp_p 22 -g 250");
    QTest::newRow("media foundation")
        << VideoEncoder::MediaFoundation
        << input.arg("",
                     "-c:v h264_mf -pix_fmt nv12 -hw_encoding 1 -rate_control quality "
                     "-quality 70 -g 250");
    QTest::newRow("vaapi") << VideoEncoder::Vaapi
                           << input.arg("-vaapi_device /dev/dri/renderD128 ",
                                        "-vf format=nv12,hwupload -c:v h264_vaapi -qp 22 -g 250");
}

void FfmpegCapabilitiesTest::trial_commands() {
    QFETCH(VideoEncoder, encoder);
    QFETCH(QString, expected);
    QCOMPARE(brimsnap::trial_command("ffmpeg", encoder).join(' '), expected);
}

void FfmpegCapabilitiesTest::stored_form() {
    FfmpegCapabilities learnt;
    learnt.ffmpeg = {"/opt/ffmpeg/bin/ffmpeg.exe", 1700000000123};
    learnt.version = "7.1-essentials_build";
    learnt.ddagrab = true;
    learnt.h264_encoders = QStringList{"libx264", "h264_nvenc"};
    learnt.hardware_encoder = VideoEncoder::Nvenc;
    const auto back = brimsnap::capabilities_from_map(brimsnap::capabilities_to_map(learnt));
    QVERIFY(back);
    QVERIFY(*back == learnt);
    // As a settings file gives them back: every value as text.
    const QVariantMap as_text{{"path", "/usr/bin/ffmpeg"},
                              {"modified_ms", "42"},
                              {"ddagrab", "false"},
                              {"hardware_encoder", ""}};
    const auto read = brimsnap::capabilities_from_map(as_text);
    QVERIFY(read);
    QCOMPARE(read->ffmpeg.modified_ms, 42);
    QVERIFY(!read->ddagrab);
    QVERIFY(!read->hardware_encoder);
    QVERIFY(!brimsnap::capabilities_from_map(QVariantMap{}));
    QVERIFY(!brimsnap::capabilities_from_map(QVariantMap{{"path", "/usr/bin/ffmpeg"}}));
}

void FfmpegCapabilitiesTest::learning_data() {
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("working");
    QTest::addColumn<std::optional<VideoEncoder>>("expected");
    QTest::addColumn<QStringList>("tried");
    QTest::newRow("nvenc trial fails, qsv works")
        << "ffmpeg-6.1-windows"
        << "h264_qsv libx264" << std::optional(VideoEncoder::Qsv)
        << QStringList{"h264_nvenc", "h264_qsv"};
    QTest::newRow("the first works")
        << "ffmpeg-6.1-windows"
        << "h264_nvenc h264_qsv" << std::optional(VideoEncoder::Nvenc) << QStringList{"h264_nvenc"};
    QTest::newRow("none works: x264")
        << "ffmpeg-6.1-windows"
        << "libx264" << std::optional<VideoEncoder>()
        << QStringList{"h264_nvenc", "h264_qsv", "h264_amf", "h264_mf"};
    QTest::newRow("only the listed are tried")
        << "ffmpeg-7.1-windows"
        << "h264_mf" << std::optional(VideoEncoder::MediaFoundation)
        << QStringList{"h264_nvenc", "h264_amf", "h264_mf"};
}

void FfmpegCapabilitiesTest::learning() {
    QFETCH(QString, build);
    QFETCH(QString, working);
    QFETCH(std::optional<VideoEncoder>, expected);
    QFETCH(QStringList, tried);
    const QString log = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".log");
    qputenv("FAKE_FFMPEG_LOG", log.toLocal8Bit());
    qputenv("FAKE_BUILD", build.toLocal8Bit());
    qputenv("FAKE_WORKING_ENCODERS", working.toLocal8Bit());
    CapabilityLearning learning(nullptr, WINDOWS_ORDER);
    const FfmpegCapabilities learnt = learn(learning, fixture("fake_ffmpeg_capabilities.sh"));
    QVERIFY(learnt.ddagrab);
    QVERIFY(learnt.version.startsWith(build.mid(7, 3)));
    QCOMPARE(learnt.hardware_encoder, expected);
    QCOMPARE(learnt.ffmpeg, brimsnap::ffmpeg_identity(fixture("fake_ffmpeg_capabilities.sh")));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList runs = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(runs.mid(0, 3), (QStringList{"-hide_banner -version", "-hide_banner -filters",
                                          "-hide_banner -encoders"}));
    QStringList trials;
    for (const QString& run : runs.mid(3)) {
        QVERIFY2(run.contains("-f lavfi -i testsrc2") && run.endsWith("-f null -"),
                 qPrintable(run));
        trials << run.section("-c:v ", 1).section(' ', 0, 0);
    }
    QCOMPARE(trials, tried);
}

void FfmpegCapabilitiesTest::learnt_once_per_program() {
    qputenv("FAKE_FFMPEG_LOG", dir_.filePath("once.log").toLocal8Bit());
    qputenv("FAKE_BUILD", "ffmpeg-6.1-windows");
    qputenv("FAKE_WORKING_ENCODERS", "h264_amf");
    const QString ffmpeg = fixture("fake_ffmpeg_capabilities.sh");
    CapabilityLearning first(nullptr, WINDOWS_ORDER);
    const FfmpegCapabilities learnt = learn(first, ffmpeg);
    QCOMPARE(learnt.hardware_encoder, VideoEncoder::Amf);
    QCOMPARE(first.runs(), 6);  // three listings, three trials

    // The same program: taken as known, nothing runs.
    CapabilityLearning again(nullptr, WINDOWS_ORDER);
    const FfmpegCapabilities known = learn(again, ffmpeg, learnt);
    QCOMPARE(again.runs(), 0);
    QCOMPARE(known.hardware_encoder, VideoEncoder::Amf);
    QCOMPARE(known.h264_encoders, learnt.h264_encoders);

    // A new build at the same path: learnt again.
    FfmpegCapabilities older = learnt;
    older.ffmpeg.modified_ms -= 1000;
    older.hardware_encoder = VideoEncoder::Nvenc;
    CapabilityLearning changed(nullptr, WINDOWS_ORDER);
    const FfmpegCapabilities relearnt = learn(changed, ffmpeg, older);
    QCOMPARE(changed.runs(), 6);
    QCOMPARE(relearnt.hardware_encoder, VideoEncoder::Amf);
}

void FfmpegCapabilitiesTest::trial_time_limit() {
    qputenv("FAKE_FFMPEG_LOG", dir_.filePath("hang.log").toLocal8Bit());
    qputenv("FAKE_BUILD", "ffmpeg-7.1-windows");
    qputenv("FAKE_TRIAL_HANG", "1");
    CapabilityLearning learning(nullptr, WINDOWS_ORDER);
    const FfmpegCapabilities learnt =
        learn(learning, fixture("fake_ffmpeg_capabilities.sh"), std::nullopt, 300);
    qunsetenv("FAKE_TRIAL_HANG");
    // Each stuck trial is ended at its limit and counts as failed.
    QCOMPARE(learning.runs(), 6);
    QVERIFY(!learnt.hardware_encoder);
    QVERIFY(learnt.ddagrab);
}

void FfmpegCapabilitiesTest::this_machine() {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) {
        QSKIP("no ffmpeg on PATH");
    }
    CapabilityLearning learning;  // this platform's order
    const FfmpegCapabilities learnt = learn(learning, ffmpeg);
    QVERIFY(!learnt.version.isEmpty());
    QVERIFY(learnt.h264_encoders.contains("libx264"));
    QVERIFY(!learnt.ddagrab);
    // No render node here: VAAPI's trial fails and recordings stay with x264.
    if (!QFile::exists(brimsnap::VAAPI_DEVICE)) {
        QVERIFY(!learnt.hardware_encoder);
    }
}

QTEST_GUILESS_MAIN(FfmpegCapabilitiesTest)
#include "test_ffmpeg_capabilities.moc"
