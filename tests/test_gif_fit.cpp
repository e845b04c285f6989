#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "base/bound_value.h"
#include "base/persisted_value.h"
#include "gif/gif_command.h"
#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "gif/size_fit.h"
#include "support/gif_clips.h"

using namespace brimsnap;
using namespace brimsnap::testing;

namespace {

constexpr int EXPORT_TIMEOUT_MS = 120000;
constexpr double CLIP_SECONDS = 8.0;

QString real_tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

GifExportResult export_and_wait(const GifRequest& request) {
    GifExporter exporter;
    QSignalSpy finished(&exporter, &GifExporter::finished);
    if (!exporter.start(real_tool("ffmpeg"), request) || !finished.wait(EXPORT_TIMEOUT_MS)) {
        return {};
    }
    return finished.first().first().value<GifExportResult>();
}

// An export of a test clip into folder, at the initial settings.
GifRequest request_for(const QString& clip, const QString& folder, const QString& name) {
    GifRequest request;
    request.source = clip;
    request.source_duration = CLIP_SECONDS;
    request.folder = folder;
    request.name = name;
    return request;
}

FitSteps steps(qint64 width, qint64 frame_ms, qint64 colors) {
    return {width, frame_ms, colors};
}

GifSettings asked_settings(qint64 width, qint64 frame_ms, qint64 colors, const QString& format) {
    RawGifSettings raw;
    raw.gif_width = width;
    raw.frame_ms = frame_ms;
    raw.gif_colors = colors;
    raw.format = format;
    return bound_gif_settings(raw);
}

}  // namespace

Q_DECLARE_METATYPE(brimsnap::testing::ClipKind)

class GifFitTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void parses_data();
    void parses();
    void refuses_data();
    void refuses();
    void text_data();
    void text();
    void models();
    void remembered();
    void chooses_data();
    void chooses();
    void fits_under_data();
    void fits_under();
    void an_unreachable_size_fails();
    void cancel_while_fitting_leaves_nothing();

  private:
    GifTestClips clips_;
};

void GifFitTest::initTestCase() {
    qRegisterMetaType<GifExportResult>();
    if (real_tool("ffmpeg").isEmpty()) {
        QSKIP("ffmpeg is needed");
    }
    QVERIFY(clips_.make(CLIP_SECONDS));
}

void GifFitTest::parses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("off") << "Off" << qint64(0);
    QTest::newRow("off, any case") << "off" << qint64(0);
    QTest::newRow("empty") << "  " << qint64(0);
    QTest::newRow("listed") << "8 MB" << qint64(8000000);
    QTest::newRow("bare number") << "25" << qint64(25000000);
    QTest::newRow("fraction") << "7.5 mb" << qint64(7500000);
    QTest::newRow("comma") << "2,5MB" << qint64(2500000);
    QTest::newRow("M") << "5 M" << qint64(5000000);
    QTest::newRow("kilobytes") << "900 KB" << qint64(900000);
    QTest::newRow("k") << "64k" << qint64(64000);
}

void GifFitTest::parses() {
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    QCOMPARE(parse_fit_under(text), bytes);
}

void GifFitTest::refuses_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("words") << "small";
    QTest::newRow("zero") << "0 MB";
    QTest::newRow("negative") << "-3 MB";
    QTest::newRow("gigabytes") << "8 GB";
    QTest::newRow("two numbers") << "8 10";
}

void GifFitTest::refuses() {
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(ValueError, parse_fit_under(text));
    // A form with such a text exports nothing and estimates nothing.
    GifForm form;
    form.fit_under().set(text);
    QVERIFY(!form.sample_request());
}

void GifFitTest::text_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("off") << qint64(0) << "Off";
    QTest::newRow("whole") << qint64(8000000) << "8 MB";
    QTest::newRow("fraction") << qint64(7500000) << "7.5 MB";
    QTest::newRow("kilobytes") << qint64(900000) << "900 KB";
    QTest::newRow("tiny") << qint64(12) << "1 KB";
}

void GifFitTest::text() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(fit_under_text(bytes), text);
    // What it writes, it reads back.
    if (bytes >= 1000 && bytes % 100000 == 0) {
        QCOMPARE(parse_fit_under(text), bytes);
    }
}

void GifFitTest::models() {
    const FitSteps measured = steps(480, 50, 64);
    QCOMPARE(model_fit_bytes(measured, measured, 1000.0, true), 1000.0);
    // Half the width: a quarter of the pixels.
    QCOMPARE(model_fit_bytes(steps(240, 50, 64), measured, 1000.0, true), 250.0);
    // Half the rate: a little more than half the bytes.
    const double slower = model_fit_bytes(steps(480, 100, 64), measured, 1000.0, true);
    QVERIFY(slower > 500.0 && slower < 600.0);
    // Half the colours: one bit a pixel fewer of six.
    QCOMPARE(model_fit_bytes(steps(480, 50, 32), measured, 1200.0, true), 1000.0);
    QCOMPARE(model_fit_bytes(steps(480, 50, 32), measured, 1200.0, false), 1200.0);

    // Learnt from two samples: the width's exponent when only the width changed...
    FitModel learnt = learn_fit_model({}, measured, 1000.0, steps(240, 50, 64), 500.0, true);
    QCOMPARE(learnt.width_exponent, 1.0);
    QCOMPARE(learnt.rate_exponent, FitModel{}.rate_exponent);
    QCOMPARE(model_fit_bytes(steps(120, 50, 64), measured, 1000.0, true, learnt), 250.0);
    // ...the rate's when the delay changed, the width taken as learnt.
    learnt = learn_fit_model(learnt, steps(240, 50, 64), 500.0, steps(120, 100, 64), 125.0, true);
    QCOMPARE(learnt.width_exponent, 1.0);
    QCOMPARE(learnt.rate_exponent, 1.0);
    // Within bounds; nothing learnt from steps too close to tell.
    QCOMPARE(learn_fit_model({}, measured, 1000.0, steps(240, 50, 64), 990.0, true).width_exponent,
             0.6);
    const FitModel same = learn_fit_model({}, measured, 1000.0, steps(470, 50, 64), 10.0, true);
    QCOMPARE(same.width_exponent, FitModel{}.width_exponent);
}

void GifFitTest::remembered() {
    GifForm form;
    QCOMPARE(form.fit_under().text(), QString("Off"));
    QCOMPARE(form.fit_under().label(), QString("Fit under"));
    bool found = false;
    for (const PersistedValue& persisted : form.persisted()) {
        if (persisted.key == "gif/fit_under") {
            found = true;
            QCOMPARE(persisted.value, &form.fit_under());
            QVERIFY(persisted.fits(QString("5 MB")));
            QVERIFY(persisted.fits(QString("Off")));
            QVERIFY(!persisted.fits(QString("big")));
        }
    }
    QVERIFY(found);
    // The exported settings carry it in bytes.
    form.use_source(clips_.test_picture(), CLIP_SECONDS);
    form.fit_under().set("5 MB");
    const std::optional<GifRequest> request = form.sample_request();
    QVERIFY(request);
    QCOMPARE(bound_gif_settings(request->settings).fit_under, qint64(5000000));
    QCOMPARE(request->source_duration, CLIP_SECONDS);
}

void GifFitTest::chooses_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<qint64>("frame_ms");
    QTest::addColumn<qint64>("colors");
    // Under the budget already: the asked settings.
    QTest::newRow("fits") << "GIF" << qint64(4000000) << qint64(5000000) << true << qint64(50)
                          << qint64(96);
    // A little over: only the width gives way.
    QTest::newRow("a little over")
        << "GIF" << qint64(6000000) << qint64(5000000) << true << qint64(50) << qint64(96);
    QTest::newRow("WebP a little over")
        << "WebP" << qint64(6000000) << qint64(5000000) << true << qint64(50) << qint64(96);
    // Far over: fewer frames or colours beat a tiny picture.
    QTest::newRow("far over") << "GIF" << qint64(40000000) << qint64(5000000) << true << qint64(100)
                              << qint64(96);
    // Beyond reach: the smallest steps, said to be out of reach.
    QTest::newRow("out of reach") << "GIF" << qint64(40000000) << qint64(10000) << false
                                  << qint64(200) << qint64(16);
    QTest::newRow("WebP out of reach")
        << "WebP" << qint64(40000000) << qint64(10000) << false << qint64(200) << qint64(96);
}

void GifFitTest::chooses() {
    QFETCH(QString, format);
    QFETCH(qint64, bytes);
    QFETCH(qint64, budget);
    QFETCH(bool, reachable);
    QFETCH(qint64, frame_ms);
    QFETCH(qint64, colors);
    const GifSettings asked = asked_settings(480, 50, 96, format);
    const FitChoice choice = choose_fit(asked, fit_steps_of(asked), bytes, budget);
    QCOMPARE(choice.reachable, reachable);
    QCOMPARE(choice.steps.frame_ms, frame_ms);
    QCOMPARE(choice.steps.colors, colors);
    QVERIFY(choice.steps.width <= 480 && choice.steps.width >= 120);
    QCOMPARE(choice.bytes, model_fit_bytes(choice.steps, fit_steps_of(asked), double(bytes),
                                           format_has_palette(asked.format)));
    if (reachable) {
        QVERIFY(choice.bytes <= double(budget));
        // The width is solved for the budget, not stepped down past it.
        if (choice.steps.width < 480) {
            QVERIFY2(choice.bytes > 0.97 * double(budget),
                     qPrintable(QString::number(choice.bytes)));
        }
    } else {
        QCOMPARE(choice.steps.width, qint64(120));
    }
    // From another measured point the same budget gives about the same steps.
    const FitSteps other = steps(300, 100, format_has_palette(asked.format) ? 64 : 96);
    const double at_other = model_fit_bytes(other, fit_steps_of(asked), double(bytes),
                                            format_has_palette(asked.format));
    const FitChoice again = choose_fit(asked, other, std::llround(at_other), budget);
    QCOMPARE(again.steps.frame_ms, choice.steps.frame_ms);
    QCOMPARE(again.steps.colors, choice.steps.colors);
    QVERIFY(std::abs(again.steps.width - choice.steps.width) <= 2);
}

void GifFitTest::fits_under_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<ClipKind>("kind");
    for (const ClipKind kind : {ClipKind::TestPicture, ClipKind::Screen}) {
        for (const QString format : {"GIF", "WebP"}) {
            QTest::addRow("%s %s", qPrintable(format),
                          kind == ClipKind::Screen ? "screen" : "test picture")
                << format << kind;
        }
    }
}

// A size well under what the asked settings give: the fitted file is under it, near it, and
// holds what the success box says.
void GifFitTest::fits_under() {
    QFETCH(QString, format);
    QFETCH(ClipKind, kind);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    GifRequest request = request_for(clips_.of(kind), out.path(), "asked");
    request.settings.trim_start = 1.0;
    request.settings.trim_duration = 4.0;
    request.settings.frame_ms = 40;
    request.settings.gif_width = 320;
    request.settings.format = format;
    request.settings.screen_content = kind == ClipKind::Screen;
    const GifExportResult asked = export_and_wait(request);
    QCOMPARE(asked.outcome, GifExportResult::Outcome::Saved);

    const qint64 target = asked.bytes * 2 / 5;
    request.name = "fitted";
    request.settings.fit_under = target;
    const GifExportResult fitted = export_and_wait(request);
    QVERIFY2(fitted.outcome == GifExportResult::Outcome::Saved,
             qPrintable(fitted.message + " (asked " + QString::number(asked.bytes) + ")"));
    const double share = double(fitted.bytes) / double(target);
    QVERIFY2(
        share < 1.0 && share >= 0.7,
        qPrintable(
            QString("%1 bytes for %2 asked of %3").arg(fitted.bytes).arg(target).arg(asked.bytes)));
    qInfo("%lld bytes for %lld (%.2f), asked %lld: %s", fitted.bytes, target, share, asked.bytes,
          qPrintable(fitted.message.section('\n', -1)));
    QCOMPARE(QFileInfo(fitted.path).size(), fitted.bytes);
    // The box names the settings, and they are the file's.
    static const QRegularExpression used(
        R"(\nFitted under [0-9.]+ [KM]B: (\d+) px wide, (\d+) ms a frame(, (\d+) colors)?\.$)");
    const QRegularExpressionMatch match = used.match(fitted.message);
    QVERIFY2(match.hasMatch(), qPrintable(fitted.message));
    QCOMPARE(match.hasCaptured(4), format == "GIF");
    // Read back by the image reader (ffmpeg decodes no animated WebP), and for a GIF by ffprobe.
    QImageReader reader(fitted.path);
    QCOMPARE(reader.size().width(), match.captured(1).toInt());
    QVERIFY(reader.imageCount() > 0);
    QVERIFY(!reader.read().isNull());
    if (format == "GIF") {
        const QJsonObject stream = probe_video_stream(fitted.path);
        QCOMPARE(stream.value("width").toInt(), match.captured(1).toInt());
        QCOMPARE(stream.value("nb_read_frames").toString().toInt(), fitted.frames);
    }
    // Only the two files asked for: no sample, palette or first try is left.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 2);
}

void GifFitTest::an_unreachable_size_fails() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    GifRequest request = request_for(clips_.test_picture(), out.path(), "tiny");
    request.settings.trim_duration = 6.0;
    request.settings.fit_under = 2000;
    GifExporter exporter;
    QSignalSpy finished(&exporter, &GifExporter::finished);
    QSignalSpy statuses(&exporter, &GifExporter::status_changed);
    QVERIFY(exporter.start(real_tool("ffmpeg"), request));
    QVERIFY(exporter.running());
    QCOMPARE(statuses.first().first().toString(), QString("Fitting GIF under 2 KB..."));
    QVERIFY(finished.wait(EXPORT_TIMEOUT_MS));
    const auto result = finished.first().first().value<GifExportResult>();
    QCOMPARE(result.outcome, GifExportResult::Outcome::Failed);
    QVERIFY2(result.message.startsWith("The GIF can't fit under 2 KB: even at 120 px wide, 200 ms "
                                       "a frame, 16 colors it would be about "),
             qPrintable(result.message));
    // Decided by samples: no full export ran.
    QVERIFY(exporter.commands().isEmpty());
    QCOMPARE(statuses.last().first().toString(), QString("GIF export failed"));
    QVERIFY(!exporter.running());
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
}

void GifFitTest::cancel_while_fitting_leaves_nothing() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    GifRequest request = request_for(clips_.test_picture(), out.path(), "cancelled");
    request.settings.fit_under = 100000;
    GifExporter exporter;
    QSignalSpy finished(&exporter, &GifExporter::finished);
    QVERIFY(exporter.start(real_tool("ffmpeg"), request));
    exporter.cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<GifExportResult>().outcome,
             GifExportResult::Outcome::Cancelled);
    QVERIFY(!exporter.running());
    // The next export may start at once.
    request.settings.fit_under = 0;
    request.settings.trim_duration = 0.5;
    QVERIFY(exporter.start(real_tool("ffmpeg"), request));
    QVERIFY(finished.wait(EXPORT_TIMEOUT_MS));
    QCOMPARE(finished.last().first().value<GifExportResult>().outcome,
             GifExportResult::Outcome::Saved);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 1);
}

QTEST_MAIN(GifFitTest)
#include "test_gif_fit.moc"
