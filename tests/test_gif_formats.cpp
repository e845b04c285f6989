#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QMovie>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "gif/gif_command.h"
#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "support/gif_clips.h"
#include "support/gif_quality.h"
#include "ui/gif_view.h"

using namespace brimsnap;
using namespace brimsnap::testing;

Q_DECLARE_METATYPE(brimsnap::ExportFormat)

namespace {

constexpr int EXPORT_TIMEOUT_MS = 120000;

QString real_tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

bool run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr) {
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(120000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (out != nullptr) {
        *out = process.readAllStandardOutput();
    }
    return ok;
}

int audio_streams(const QString& path) {
    QByteArray out;
    run(real_tool("ffprobe"),
        {"-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of", "json",
         path},
        &out);
    return static_cast<int>(
        QJsonDocument::fromJson(out).object().value("streams").toArray().size());
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 big_endian(const QByteArray& data, qsizetype at) {
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<quint8>(data.at(at + i));
    }
    return value;
}

// An APNG's acTL chunk: frame count and plays (0 = forever); -1s without one.
QPair<int, int> apng_control(const QString& path) {
    const QByteArray data = read_all(path);
    const qsizetype at = data.indexOf("acTL");
    if (at < 0 || at + 12 > data.size()) {
        return {-1, -1};
    }
    return {static_cast<int>(big_endian(data, at + 4)), static_cast<int>(big_endian(data, at + 8))};
}

double rate_of(const QString& fraction) {
    const QStringList parts = fraction.split('/');
    return parts.size() == 2 && parts.at(1).toDouble() > 0
               ? parts.at(0).toDouble() / parts.at(1).toDouble()
               : 0.0;
}

GifExportResult export_and_wait(GifExporter& exporter, const GifRequest& request) {
    QSignalSpy finished(&exporter, &GifExporter::finished);
    if (!exporter.start(real_tool("ffmpeg"), request)) {
        return {};
    }
    if (!finished.wait(EXPORT_TIMEOUT_MS) || finished.isEmpty()) {
        return {};
    }
    return finished.first().first().value<GifExportResult>();
}

// An export of `seconds` of the clip from its start, `width` wide, into folder.
GifRequest request_for(const QString& source, const QString& folder, const QString& name,
                       double seconds, qint64 width) {
    GifRequest request;
    request.source = source;
    request.folder = folder;
    request.name = name;
    request.settings.trim_duration = seconds;
    request.settings.gif_width = width;
    return request;
}

QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

}  // namespace

class GifFormatsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void format_names_data();
    void format_names();
    void exports_each_format_data();
    void exports_each_format();
    void cancel_leaves_nothing_data();
    void cancel_leaves_nothing();
    void lossy_off_is_todays_gif();
    void each_content_data();
    void each_content();
    void camera_content_is_closer_on_the_test_picture();
    void lossy_makes_a_smaller_gif();
    void format_choice_greys_out_and_is_remembered();

  private:
    GifTestClips clips_;
};

void GifFormatsTest::initTestCase() {
    qRegisterMetaType<GifExportResult>();
    if (real_tool("ffmpeg").isEmpty() || real_tool("ffprobe").isEmpty()) {
        QSKIP("ffmpeg and ffprobe are needed");
    }
    QVERIFY(clips_.make(3.0));
    QVERIFY2(QImageReader::supportedImageFormats().contains("webp"),
             "Qt's WebP image plugin is needed to read WebP");
}

void GifFormatsTest::format_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("extension");
    QTest::newRow("gif") << "GIF" << ExportFormat::Gif << "gif";
    QTest::newRow("webp") << "WebP" << ExportFormat::Webp << "webp";
    QTest::newRow("apng") << "APNG" << ExportFormat::Apng << "png";
    QTest::newRow("mp4") << "MP4" << ExportFormat::Mp4 << "mp4";
    QTest::newRow("webm") << "WebM" << ExportFormat::Webm << "webm";
    QTest::newRow("unknown") << "AVI" << ExportFormat::Gif << "gif";
}

void GifFormatsTest::format_names() {
    QFETCH(QString, name);
    QFETCH(ExportFormat, format);
    QFETCH(QString, extension);
    QCOMPARE(export_format_from_name(name), format);
    QCOMPARE(export_format_extension(format), extension);
    if (format != ExportFormat::Gif || name == "GIF") {
        QCOMPARE(export_format_name(format), name);
        QVERIFY(export_format_names().contains(name));
    }
}

void GifFormatsTest::exports_each_format_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("screen_like");
    QTest::addColumn<bool>("loop_forever");
    QTest::addColumn<qint64>("frame_ms");
    QTest::addColumn<qint64>("width");
    for (const bool screen_like : {false, true}) {
        const char* clip = screen_like ? "screen" : "test";
        QTest::addRow("gif %s", clip) << "GIF" << screen_like << true << qint64(100) << qint64(240);
        QTest::addRow("webp %s", clip)
            << "WebP" << screen_like << true << qint64(100) << qint64(240);
        QTest::addRow("apng %s", clip)
            << "APNG" << screen_like << true << qint64(100) << qint64(240);
        if (!screen_like) {
            QTest::addRow("webp once %s", clip)
                << "WebP" << screen_like << false << qint64(50) << qint64(200);
            QTest::addRow("apng once %s", clip)
                << "APNG" << screen_like << false << qint64(100) << qint64(240);
        }
        // An odd width comes out even: yuv420p needs both sides even.
        QTest::addRow("mp4 %s", clip) << "MP4" << screen_like << true << qint64(40) << qint64(245);
        QTest::addRow("webm %s", clip)
            << "WebM" << screen_like << true << qint64(100) << qint64(241);
    }
}

void GifFormatsTest::exports_each_format() {
    QFETCH(QString, format);
    QFETCH(bool, screen_like);
    QFETCH(bool, loop_forever);
    QFETCH(qint64, frame_ms);
    QFETCH(qint64, width);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    GifRequest request =
        request_for(clips_.of(screen_like ? ClipKind::Screen : ClipKind::TestPicture), out.path(),
                    "clip", 1.5, width);
    request.settings.trim_start = 0.5;
    request.settings.frame_ms = frame_ms;
    request.settings.loop_forever = loop_forever;
    request.settings.format = format;
    const GifSettings settings = bound_gif_settings(request.settings);
    const int source_height = screen_like ? 360 : 240;
    const int source_width = screen_like ? 640 : 320;
    const GifEstimate estimate = estimate_gif(settings, source_width, source_height, 3.0);

    GifExporter exporter;
    const GifExportResult result = export_and_wait(exporter, request);
    QCOMPARE(result.outcome, GifExportResult::Outcome::Saved);
    QVERIFY2(result.path.endsWith("." + export_format_extension(settings.format)),
             qPrintable(result.path));
    QCOMPARE(files_in(out.path()), QStringList{QFileInfo(result.path).fileName()});
    QVERIFY(result.message.startsWith(format + " created successfully:"));
    QCOMPARE(result.size, QSize(int(estimate.width), int(estimate.height)));
    QVERIFY2(
        std::abs(result.frames - estimate.frames) <= 1,
        qPrintable(QString("%1 frames, %2 estimated").arg(result.frames).arg(estimate.frames)));
    QCOMPARE(result.bytes, QFileInfo(result.path).size());

    // What the file itself says, read by another decoder than the one that checked it.
    const ExportFormat kind = settings.format;
    if (kind == ExportFormat::Gif || kind == ExportFormat::Webp) {
        QImageReader reader(result.path, kind == ExportFormat::Gif ? "gif" : "webp");
        QVERIFY(reader.canRead());
        QCOMPARE(reader.size(), result.size);
        QCOMPARE(reader.imageCount(), result.frames);
        QVERIFY(!reader.read().isNull());
        QCOMPARE(reader.nextImageDelay(), int(frame_ms));
        if (loop_forever) {
            QCOMPARE(reader.loopCount(), -1);
        } else {
            QCOMPARE(reader.loopCount(), 0);
        }
    } else {
        const QJsonObject stream = probe_video_stream(result.path);
        QCOMPARE(stream.value("width").toInt(), result.size.width());
        QCOMPARE(stream.value("height").toInt(), result.size.height());
        QCOMPARE(stream.value("nb_read_frames").toString().toInt(), result.frames);
        QVERIFY2(std::abs(rate_of(stream.value("r_frame_rate").toString()) - settings.rate) < 0.01,
                 qPrintable(stream.value("r_frame_rate").toString()));
        QCOMPARE(audio_streams(result.path), 0);
        if (kind == ExportFormat::Apng) {
            QCOMPARE(stream.value("codec_name").toString(), QString("apng"));
            const auto [frames, plays] = apng_control(result.path);
            QCOMPARE(frames, result.frames);
            QCOMPARE(plays, loop_forever ? 0 : 1);
        } else {
            QCOMPARE(stream.value("pix_fmt").toString(), QString("yuv420p"));
            QCOMPARE(stream.value("codec_name").toString(),
                     QString(kind == ExportFormat::Mp4 ? "h264" : "vp9"));
            QCOMPARE(result.size.width() % 2, 0);
            QCOMPARE(result.size.height() % 2, 0);
        }
    }

    // The preview plays it: the file itself, or the GIF of its frames.
    QVERIFY(QFileInfo::exists(result.preview));
    GifForm form;
    GifView view(form);
    view.resize(600, 900);
    view.show_preview(result.path, result.preview);
    QCOMPARE(view.preview_path(), result.path);
    auto* picture = view.findChild<QLabel*>("preview_picture");
    QVERIFY(picture != nullptr && picture->movie() != nullptr);
    QVERIFY(picture->movie()->isValid());
    QCOMPARE(picture->movie()->frameCount(), result.frames);
    const QString line = view.findChild<QLabel*>("preview_line")->text();
    QVERIFY2(line.startsWith(QFileInfo(result.path).fileName()), qPrintable(line));
    view.clear_preview();
}

void GifFormatsTest::cancel_leaves_nothing_data() {
    QTest::addColumn<QString>("format");
    for (const QString& name : export_format_names()) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

void GifFormatsTest::cancel_leaves_nothing() {
    QFETCH(QString, format);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    GifRequest request = request_for(clips_.test_picture(), out.path(), "cancelled", 3.0, 900);
    request.settings.frame_ms = 20;
    request.settings.format = format;
    GifExporter exporter;
    QSignalSpy finished(&exporter, &GifExporter::finished);
    // At ffmpeg's first progress report, so that it has begun writing something to remove.
    connect(&exporter, &GifExporter::progress, &exporter, &GifExporter::cancel,
            Qt::SingleShotConnection);
    QVERIFY(exporter.start(real_tool("ffmpeg"), request));
    QVERIFY(finished.wait(EXPORT_TIMEOUT_MS));
    const auto result = finished.first().first().value<GifExportResult>();
    QCOMPARE(result.outcome, GifExportResult::Outcome::Cancelled);
    QVERIFY(result.preview.isEmpty());
    QCOMPARE(files_in(out.path()), QStringList());
    const QString stem = QFileInfo(exporter.output_path()).completeBaseName();
    QCOMPARE(QDir::temp().entryList({stem + "*"}, QDir::Files), QStringList());
}

void GifFormatsTest::lossy_off_is_todays_gif() {
    for (const bool screen_content : {false, true}) {
        QTemporaryDir out;
        QVERIFY(out.isValid());
        GifRequest request = request_for(clips_.screen(), out.path(), "today", 1.5, 320);
        request.settings.screen_content = screen_content;
        GifExporter exporter;
        const GifExportResult result = export_and_wait(exporter, request);
        QCOMPARE(result.outcome, GifExportResult::Outcome::Saved);
        const QStringList commands_run = [&] {
            QStringList all;
            for (const QStringList& command : exporter.commands()) {
                all << command.join(' ');
            }
            return all;
        }();
        QVERIFY(!commands_run.join('\n').contains("--lossy"));

        // The same GIF by today's runs, by hand.
        const GifSettings settings = bound_gif_settings(request.settings);
        const QString palette = out.filePath("hand-palette.png");
        const QString gif = out.filePath("hand.gif");
        const QStringList first =
            gif_palette_command(real_tool("ffmpeg"), request.source, settings, palette);
        const QStringList second =
            gif_paletteuse_command(real_tool("ffmpeg"), request.source, palette, settings, gif);
        QVERIFY(run(first.first(), first.mid(1)));
        QVERIFY(run(second.first(), second.mid(1)));
        QString made = gif;
        if (screen_content && !exporter.gifsicle().isEmpty()) {
            made = out.filePath("hand-opt.gif");
            QVERIFY(run(exporter.gifsicle(), {"-O3", gif, "-o", made}));
        }
        QVERIFY(read_all(made) == read_all(result.path));
    }
}

void GifFormatsTest::each_content_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("screen_like");
    for (const QString& content : gif_content_names()) {
        for (const bool screen_like : {false, true}) {
            QTest::addRow("%s, %s", qPrintable(content), screen_like ? "screen" : "test")
                << content << screen_like;
        }
    }
}

void GifFormatsTest::each_content() {
    QFETCH(QString, content);
    QFETCH(bool, screen_like);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    GifRequest request =
        request_for(clips_.of(screen_like ? ClipKind::Screen : ClipKind::TestPicture), out.path(),
                    "content", 1.5, 240);
    request.settings.trim_start = 0.5;
    request.settings.frame_ms = 100;
    request.settings.content = content;
    const GifSettings settings = bound_gif_settings(request.settings);
    const GifEstimate estimate =
        estimate_gif(settings, screen_like ? 640 : 320, screen_like ? 360 : 240, 3.0);
    GifExporter exporter;
    const GifExportResult result = export_and_wait(exporter, request);
    QCOMPARE(result.outcome, GifExportResult::Outcome::Saved);
    QCOMPARE(files_in(out.path()), QStringList{QFileInfo(result.path).fileName()});
    QCOMPARE(result.size, QSize(int(estimate.width), int(estimate.height)));
    QVERIFY2(
        std::abs(result.frames - estimate.frames) <= 1,
        qPrintable(QString("%1 frames, %2 estimated").arg(result.frames).arg(estimate.frames)));
    QImageReader reader(result.path, "gif");
    QCOMPARE(reader.imageCount(), result.frames);
    QVERIFY(!reader.read().isNull());
    QCOMPARE(reader.nextImageDelay(), 100);
    QCOMPARE(probe_video_stream(result.path).value("nb_read_frames").toString().toInt(),
             result.frames);
    // Camera content: a palette in every frame after the first; the others: one palette, global
    // or in the first frame.
    const int tables = local_color_tables(read_all(result.path));
    if (settings.content == GifContent::Camera) {
        QVERIFY2(tables >= result.frames - 1 && tables > 1, qPrintable(QString::number(tables)));
        QCOMPARE(exporter.commands().size(), 1);
    } else {
        QVERIFY2(tables == 0 || tables == 1, qPrintable(QString::number(tables)));
    }
}

void GifFormatsTest::camera_content_is_closer_on_the_test_picture() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QMap<QString, double> likeness;
    for (const QString& content : gif_content_names()) {
        GifRequest request = request_for(clips_.test_picture(), out.path(), "like", 2.0, 320);
        request.settings.content = content;
        GifExporter exporter;
        const GifExportResult result = export_and_wait(exporter, request);
        QCOMPARE(result.outcome, GifExportResult::Outcome::Saved);
        likeness[content] = gif_ssim(real_tool("ffmpeg"), result.path, request.source,
                                     bound_gif_settings(request.settings));
        QVERIFY(likeness[content] > 0);
    }
    const QString text = QString("SSIM general %1, screen %2, camera %3")
                             .arg(likeness["General"])
                             .arg(likeness["Screen"])
                             .arg(likeness["Camera or gradients"]);
    QVERIFY2(likeness["Camera or gradients"] > likeness["Screen"], qPrintable(text));
    QVERIFY2(likeness["Camera or gradients"] > likeness["General"], qPrintable(text));
}

void GifFormatsTest::lossy_makes_a_smaller_gif() {
    if (real_tool("gifsicle").isEmpty()) {
        QSKIP("gifsicle is needed");
    }
    QTemporaryDir out;
    QVERIFY(out.isValid());
    GifRequest request = request_for(clips_.test_picture(), out.path(), "lossy", 1.5, 320);
    GifExporter exporter;
    const GifExportResult plain = export_and_wait(exporter, request);
    QCOMPARE(plain.outcome, GifExportResult::Outcome::Saved);
    request.settings.lossy = 80;
    const GifExportResult lossy = export_and_wait(exporter, request);
    QCOMPARE(lossy.outcome, GifExportResult::Outcome::Saved);
    QVERIFY(exporter.commands().last().contains("--lossy=80"));
    QVERIFY(exporter.commands().last().contains("-O3"));
    QCOMPARE(lossy.frames, plain.frames);
    QCOMPARE(lossy.size, plain.size);
    QVERIFY2(lossy.bytes < plain.bytes * 0.9,
             qPrintable(QString("%1 against %2").arg(lossy.bytes).arg(plain.bytes)));
    QCOMPARE(files_in(out.path()).size(), 2);
}

void GifFormatsTest::format_choice_greys_out_and_is_remembered() {
    GifForm form;
    GifView view(form);
    auto* combo = view.findChild<QComboBox*>("export_format");
    QVERIFY(combo != nullptr);
    QCOMPARE(combo->accessibleName(), QString("Format"));
    QVERIFY(!combo->toolTip().isEmpty());
    QCOMPARE(combo->currentText(), QString("GIF"));
    const auto enabled = [&view](const QString& name) {
        for (auto* widget : view.findChildren<QWidget*>()) {
            if (widget->accessibleName() == name) {
                return widget->isEnabled() && widget->isVisibleTo(&view);
            }
        }
        return false;
    };
    struct Case {
        const char* format;
        bool palette;
        bool quality;
        bool loop;
    };
    for (const Case& c : {Case{"GIF", true, false, true}, Case{"WebP", false, true, true},
                          Case{"APNG", false, false, true}, Case{"MP4", false, true, false},
                          Case{"WebM", false, true, false}}) {
        combo->setCurrentIndex(combo->findText(c.format));
        QCOMPARE(form.export_format().text(), QString(c.format));
        QCOMPARE(enabled("Colors"), c.palette);
        QCOMPARE(enabled("Lossy"), c.palette);
        QCOMPARE(enabled("Screen content (smaller file)"), c.palette);
        QCOMPARE(enabled("Content"), c.palette);
        QCOMPARE(enabled("Quality"), c.quality);
        QCOMPARE(enabled("Loop Forever"), c.loop);
    }
    // A value set from elsewhere (the settings, the accessibility interface) shows and is read.
    form.export_format().set(QString("WebM"));
    QCOMPARE(combo->currentText(), QString("WebM"));
    form.quality().set(qint64(40));
    form.lossy().set(qint64(30));
    QStringList keys;
    for (const PersistedValue& value : form.persisted()) {
        keys << value.key;
        if (value.key == "gif/format") {
            QVERIFY(value.fits(QString("APNG")));
            QVERIFY(!value.fits(QString("AVI")));
        }
    }
    QVERIFY(keys.contains("gif/format"));
    QVERIFY(keys.contains("gif/quality"));
    QVERIFY(keys.contains("gif/lossy"));
}

QTEST_MAIN(GifFormatsTest)
#include "test_gif_formats.moc"
