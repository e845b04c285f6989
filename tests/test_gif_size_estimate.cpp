#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "gif/gif_command.h"
#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "gif/size_estimate.h"
#include "support/gif_clips.h"

using namespace brimsnap;
using namespace brimsnap::testing;

namespace {

constexpr int EXPORT_TIMEOUT_MS = 120000;
constexpr double CLIP_SECONDS = 8.0;

QString real_tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

}  // namespace

class GifSizeEstimateTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void plans_data();
    void plans();
    void extrapolates_data();
    void extrapolates();
    void text();
    void estimate_is_near_the_export_data();
    void estimate_is_near_the_export();
    void a_newer_request_supersedes();

  private:
    GifTestClips clips_;
};

void GifSizeEstimateTest::initTestCase() {
    qRegisterMetaType<GifExportResult>();
    if (real_tool("ffmpeg").isEmpty()) {
        QSKIP("ffmpeg is needed");
    }
    QVERIFY(clips_.make(CLIP_SECONDS));
}

void GifSizeEstimateTest::plans_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("length");
    QTest::addColumn<qint64>("frame_ms");
    QTest::addColumn<double>("source");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<double>("short_length");
    // 4 % of 15 s is 0.6 s; from the middle of the stretch.
    QTest::newRow("long") << 0.0 << 15.0 << qint64(50) << 0.0 << false << 0.6;
    // The floor: 0.3 s, or three frames at a slow rate.
    QTest::newRow("floor") << 1.0 << 4.0 << qint64(50) << 30.0 << false << 0.3;
    QTest::newRow("slow") << 0.0 << 6.0 << qint64(200) << 0.0 << false << 0.6;
    // The clip ends first: what is left after Start is the stretch.
    QTest::newRow("clip ends") << 9.5 << 15.0 << qint64(50) << 10.0 << true << 0.5;
    QTest::newRow("short") << 0.0 << 0.8 << qint64(50) << 0.0 << true << 0.8;
}

void GifSizeEstimateTest::plans() {
    QFETCH(double, start);
    QFETCH(double, length);
    QFETCH(qint64, frame_ms);
    QFETCH(double, source);
    QFETCH(bool, whole);
    QFETCH(double, short_length);
    RawGifSettings raw;
    raw.trim_start = start;
    raw.trim_duration = length;
    raw.frame_ms = frame_ms;
    const GifSettings settings = bound_gif_settings(raw);
    const SamplePlan plan = plan_samples(settings, source);
    QCOMPARE(plan.whole, whole);
    QCOMPARE(plan.short_length, short_length);
    if (whole) {
        QCOMPARE(plan.start, start);
        QCOMPARE(plan.long_length, short_length);
    } else {
        QCOMPARE(plan.long_length, 2 * short_length);
        // Centred in the stretch, inside it.
        const double stretch = source > 0 ? std::min(length, source - start) : length;
        QVERIFY(qFuzzyCompare(plan.start - start, start + stretch - plan.start - plan.long_length));
    }
}

void GifSizeEstimateTest::extrapolates_data() {
    QTest::addColumn<qint64>("short_bytes");
    QTest::addColumn<qint64>("short_frames");
    QTest::addColumn<qint64>("long_bytes");
    QTest::addColumn<qint64>("long_frames");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<qint64>("expected");
    // 1000 bytes once, 100 per frame.
    QTest::newRow("line") << qint64(1300) << qint64(3) << qint64(1600) << qint64(6) << qint64(100)
                          << qint64(11000);
    // A falling line: the long sample's average per frame.
    QTest::newRow("falls") << qint64(2000) << qint64(3) << qint64(1800) << qint64(6) << qint64(60)
                           << qint64(18000);
    QTest::newRow("same frames") << qint64(500) << qint64(4) << qint64(500) << qint64(4)
                                 << qint64(8) << qint64(1000);
}

void GifSizeEstimateTest::extrapolates() {
    QFETCH(qint64, short_bytes);
    QFETCH(qint64, short_frames);
    QFETCH(qint64, long_bytes);
    QFETCH(qint64, long_frames);
    QFETCH(qint64, frames);
    QFETCH(qint64, expected);
    QCOMPARE(extrapolate_bytes(short_bytes, short_frames, long_bytes, long_frames, frames),
             expected);
}

void GifSizeEstimateTest::text() {
    QCOMPARE(size_estimate_text(-1), QString());
    QCOMPARE(size_estimate_text(100), QString("about 1 KB"));
    QCOMPARE(size_estimate_text(qint64(412) * 1024), QString("about 412 KB"));
    QCOMPARE(size_estimate_text(2516582), QString("about 2.4 MB"));
}

void GifSizeEstimateTest::estimate_is_near_the_export_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("screen_like");
    for (const bool screen_like : {false, true}) {
        for (const QString& format : export_format_names()) {
            QTest::addRow("%s %s", qPrintable(format), screen_like ? "screen" : "test")
                << format << screen_like;
        }
    }
}

void GifSizeEstimateTest::estimate_is_near_the_export() {
    QFETCH(QString, format);
    QFETCH(bool, screen_like);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    GifRequest request;
    request.source = clips_.of(screen_like ? ClipKind::Screen : ClipKind::TestPicture);
    request.folder = out.path();
    request.name = "full";
    request.settings.trim_start = 1.0;
    request.settings.trim_duration = 6.0;
    request.settings.frame_ms = 100;
    request.settings.gif_width = 240;
    request.settings.format = format;
    request.settings.screen_content = screen_like;

    SizeEstimator estimator;
    estimator.set_ffmpeg(real_tool("ffmpeg"));
    QSignalSpy changed(&estimator, &SizeEstimator::estimate_changed);
    estimator.request(request, CLIP_SECONDS);
    QVERIFY(estimator.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!estimator.busy(), EXPORT_TIMEOUT_MS);
    const qint64 estimate = estimator.bytes();
    QVERIFY(estimate > 0);
    // The samples leave nothing behind, their previews neither.
    QCOMPARE(QDir::temp().entryList(
                 {QString("sample*-preview-%1.gif").arg(QCoreApplication::applicationPid())},
                 QDir::Files),
             QStringList());

    GifExporter exporter;
    QSignalSpy finished(&exporter, &GifExporter::finished);
    QVERIFY(exporter.start(real_tool("ffmpeg"), request));
    QVERIFY(finished.wait(EXPORT_TIMEOUT_MS));
    const auto result = finished.first().first().value<GifExportResult>();
    QCOMPARE(result.outcome, GifExportResult::Outcome::Saved);
    const double ratio = static_cast<double>(estimate) / static_cast<double>(result.bytes);
    QVERIFY2(ratio >= 0.8 && ratio <= 1.2,
             qPrintable(QString("estimate %1, export %2 bytes").arg(estimate).arg(result.bytes)));
}

void GifSizeEstimateTest::a_newer_request_supersedes() {
    GifRequest request;
    request.source = clips_.test_picture();
    request.name = "sample";
    request.settings.trim_duration = 6.0;
    request.settings.gif_width = 240;
    SizeEstimator estimator;
    estimator.set_ffmpeg(real_tool("ffmpeg"));
    QSignalSpy changed(&estimator, &SizeEstimator::estimate_changed);
    estimator.request(request, CLIP_SECONDS);
    // Let the first samples start, then ask for another width.
    QTest::qWait(SizeEstimator::DEBOUNCE_MS + 100);
    request.settings.gif_width = 480;
    estimator.request(request, CLIP_SECONDS);
    QCOMPARE(estimator.bytes(), qint64(-1));
    QTRY_VERIFY_WITH_TIMEOUT(!estimator.busy(), EXPORT_TIMEOUT_MS);
    const qint64 wide = estimator.bytes();
    QVERIFY(wide > 0);
    // The only size given is the wider one's: more than the narrow one's on its own.
    for (const QList<QVariant>& emitted : changed) {
        const qint64 bytes = emitted.first().toLongLong();
        QVERIFY(bytes == -1 || bytes == wide);
    }
    request.settings.gif_width = 240;
    estimator.request(request, CLIP_SECONDS);
    QTRY_VERIFY_WITH_TIMEOUT(!estimator.busy(), EXPORT_TIMEOUT_MS);
    QVERIFY(estimator.bytes() < wide);
    // Nothing to export: no estimate and nothing running.
    estimator.request(std::nullopt, 0);
    QCOMPARE(estimator.bytes(), qint64(-1));
    QVERIFY(!estimator.busy());
}

QTEST_MAIN(GifSizeEstimateTest)
#include "test_gif_size_estimate.moc"
