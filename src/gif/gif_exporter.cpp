#include "gif/gif_exporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

#include "base/helpers.h"
#include "gif/gif_command.h"
#include "platform/child_process.h"
#include "tooling/ffmpeg_errors.h"
#include "tooling/process_stop.h"

namespace brimsnap {

namespace {

// Shares of the whole export: the GIF run decodes and filters the same frames as the palette
// run, and dithers them as well.
constexpr double PALETTE_WEIGHT = 2.0;
constexpr double GIF_WEIGHT = 3.0;
// gifsicle -O3 over a finished GIF takes about as long as the palette run.
constexpr double OPTIMIZER_WEIGHT = 2.0;
// The other formats: one encoding run, then (APNG, MP4, WebM) the decoding run into the preview,
// which is quicker.
constexpr double ENCODE_WEIGHT = 3.0;
constexpr double PREVIEW_WEIGHT = 1.0;

// ffmpeg's words on why it failed; a stand-in may have used stdout.
QString ffmpeg_words(const JobResult& result) {
    QString text = result.error_output.trimmed();
    if (text.isEmpty()) {
        text = result.other_output.trimmed();
    }
    return text;
}

}  // namespace

GifFileInfo read_image_info(const QString& path, const QByteArray& format) {
    GifFileInfo info;
    info.bytes = QFileInfo(path).size();
    QImageReader reader(path, format);
    if (info.bytes <= 0 || !reader.canRead()) {
        return info;
    }
    info.size = reader.size();
    // The GIF handler counts the image blocks; a file cut short before its first one has none.
    info.frames = std::max(0, reader.imageCount());
    if (info.frames > 0 && reader.read().isNull()) {
        info.frames = 0;
    }
    return info;
}

GifFileInfo read_gif_info(const QString& path) {
    return read_image_info(path, "gif");
}

QByteArray preview_image_format(const QString& preview) {
    return preview.endsWith(QStringLiteral(".webp"), Qt::CaseInsensitive) ? QByteArray("webp")
                                                                          : QByteArray("gif");
}

GifFileInfo read_export_info(const QString& path, ExportFormat format, const QString& preview) {
    if (format == ExportFormat::Gif || format == ExportFormat::Webp) {
        return read_image_info(path, preview_image_format(path));
    }
    GifFileInfo info = read_gif_info(preview);
    info.bytes = QFileInfo(path).size();
    return info;
}

GifExporter::GifExporter(QObject* parent)
    : QObject(parent),
      job_(new FfmpegJob(this)),
      gifsicle_(QStandardPaths::findExecutable(QStringLiteral("gifsicle"))) {
    setObjectName(QStringLiteral("gif_exporter"));
    qRegisterMetaType<GifExportResult>();
    connect(job_, &FfmpegJob::progress, this, &GifExporter::on_progress);
    connect(job_, &FfmpegJob::finished, this, &GifExporter::on_finished);
}

GifExporter::~GifExporter() {
    // The job kills its ffmpeg and removes the partial GIF; the palette and gifsicle are ours.
    job_->disconnect(this);
    delete job_;
    remove_palette();
    remove_preview();
    if (optimizer_ != nullptr) {
        optimizer_->disconnect(this);
        kill_now(*optimizer_);
        QFile::remove(optimizer_command_.last());
        QFile::remove(output_path_);
    }
}

bool GifExporter::start(const QString& ffmpeg, const GifRequest& request) {
    if (running_) {
        return false;
    }
    const GifSettings settings = bound_gif_settings(request.settings);
    const bool gif = settings.format == ExportFormat::Gif;
    const bool previewed = !gif && settings.format != ExportFormat::Webp;
    // Two exports within one second (here or in another Brimsnap) get the same stamped name:
    // the name is taken by creating the file, and ffmpeg's -y then writes over that empty file.
    QString output;
    QString palette;
    try {
        output = reserve_file(request.folder,
                              timestamp_name(request.name, export_format_extension(settings.format),
                                             QDateTime::currentDateTime()));
        if (gif) {
            palette = reserve_file(request.folder, QFileInfo(output).completeBaseName() +
                                                       QStringLiteral("-palette.png"));
        }
    } catch (const FileError& error) {
        remove_empty_file(output);
        emit refused(error.message());
        return false;
    }
    const auto length_us = static_cast<qint64>(std::llround(settings.duration * 1e6));

    remove_preview();
    QString preview;
    if (previewed) {
        // Outside the output folder, so that the folder holds only what was asked for.
        preview = QDir::temp().filePath(
            QFileInfo(output).completeBaseName() +
            QStringLiteral("-preview-%1.gif").arg(QCoreApplication::applicationPid()));
    }

    optimizer_command_.clear();
    job_share_ = 1.0;
    if (gif && (settings.screen_content || settings.lossy > 0) && !gifsicle_.isEmpty()) {
        // Written beside the GIF and moved over it once complete, so a failed pass leaves the
        // GIF ffmpeg made.
        optimizer_command_ =
            gifsicle_command(gifsicle_, output, output + QStringLiteral(".opt"), settings.lossy);
        job_share_ =
            (PALETTE_WEIGHT + GIF_WEIGHT) / (PALETTE_WEIGHT + GIF_WEIGHT + OPTIMIZER_WEIGHT);
    }
    QList<JobStep> steps;
    if (gif) {
        steps = {JobStep{gif_palette_command(ffmpeg, request.source, settings, palette), length_us,
                         PALETTE_WEIGHT},
                 JobStep{gif_paletteuse_command(ffmpeg, request.source, palette, settings, output),
                         length_us, GIF_WEIGHT}};
    } else {
        steps = {JobStep{encode_command(ffmpeg, request.source, settings, output), length_us,
                         ENCODE_WEIGHT}};
        if (previewed) {
            steps << JobStep{preview_command(ffmpeg, output, preview), length_us, PREVIEW_WEIGHT};
        }
    }
    QList<QStringList> commands;
    for (const JobStep& step : steps) {
        commands << step.command;
    }
    if (!job_->start(steps, output)) {
        remove_empty_file(output);
        remove_empty_file(palette);
        return false;
    }
    output_path_ = output;
    palette_path_ = palette;
    preview_path_ = preview;
    format_ = settings.format;
    commands_ = commands;
    if (!optimizer_command_.isEmpty()) {
        commands_ << optimizer_command_;
    }
    cancel_requested_ = false;
    percent_ = -1;
    running_ = true;
    emit running_changed(true);
    emit status_changed(gif ? QCoreApplication::translate("brimsnap", "Creating GIF...")
                            : tr("Creating %1...").arg(noun()));
    return true;
}

void GifExporter::cancel() {
    if (optimizer_ != nullptr) {
        cancel_requested_ = true;
        kill_child(*optimizer_);
        return;
    }
    job_->cancel();
}

void GifExporter::on_progress(double fraction) {
    report(fraction * job_share_);
}

void GifExporter::report(double fraction) {
    emit progress(fraction);
    const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
    if (percent != percent_) {
        percent_ = percent;
        emit status_changed(
            format_ == ExportFormat::Gif
                ? QCoreApplication::translate("brimsnap", "Creating GIF... %1%").arg(percent)
                : tr("Creating %1... %2%").arg(noun()).arg(percent));
    }
}

void GifExporter::on_finished(const JobResult& result) {
    remove_palette();
    if (result.outcome == JobResult::Outcome::Succeeded && !optimizer_command_.isEmpty() &&
        read_gif_info(result.output_path).frames > 0) {
        start_optimizer(result);
        return;
    }
    conclude(result);
}

void GifExporter::start_optimizer(const JobResult& result) {
    job_result_ = result;
    optimizer_ = new QProcess(this);
    prepare_child_process(*optimizer_);
    optimizer_->setStandardInputFile(QProcess::nullDevice());
    optimizer_->setProcessChannelMode(QProcess::MergedChannels);
    connect(optimizer_, &QProcess::finished, this, &GifExporter::on_optimizer_finished);
    connect(optimizer_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            on_optimizer_finished();
        }
    });
    optimizer_->start(optimizer_command_.first(), optimizer_command_.mid(1));
}

void GifExporter::on_optimizer_finished() {
    QProcess* process = optimizer_;
    if (process == nullptr) {
        return;
    }
    optimizer_ = nullptr;
    process->disconnect(this);
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0 &&
                    process->error() != QProcess::FailedToStart;
    process->deleteLater();  // we may be inside one of its signals
    const QString optimized = optimizer_command_.last();
    JobResult result = job_result_;
    if (cancel_requested_) {
        QFile::remove(optimized);
        QFile::remove(result.output_path);
        result.outcome = JobResult::Outcome::Cancelled;
    } else if (ok && read_gif_info(optimized).frames > 0) {
        QFile::remove(result.output_path);
        QFile::rename(optimized, result.output_path);
    } else {
        // The pass only makes a good GIF smaller; without it the GIF is still good.
        QFile::remove(optimized);
    }
    if (result.outcome == JobResult::Outcome::Succeeded) {
        report(1.0);
    }
    conclude(result);
}

void GifExporter::conclude(const JobResult& result) {
    GifExportResult done;
    done.path = result.output_path;
    const bool gif = format_ == ExportFormat::Gif;
    const QString preview = preview_path_.isEmpty() ? result.output_path : preview_path_;
    QString status;
    JobResult::Outcome outcome = result.outcome;
    if (outcome == JobResult::Outcome::Succeeded) {
        const GifFileInfo info = read_export_info(result.output_path, format_, preview);
        done.bytes = info.bytes;
        done.size = info.size;
        done.frames = info.frames;
        done.preview = preview;
        if (info.frames == 0) {
            // ffmpeg exits 0 when nothing reached the GIF (a Start past the end, say).
            QFile::remove(result.output_path);
            outcome = JobResult::Outcome::Failed;
        }
    } else if (outcome == JobResult::Outcome::Failed && !gif) {
        // A file that does not decode is no export.
        QFile::remove(result.output_path);
    }
    if (outcome != JobResult::Outcome::Succeeded) {
        remove_preview();
        done.preview.clear();
    }
    switch (outcome) {
        case JobResult::Outcome::Succeeded:
            done.outcome = GifExportResult::Outcome::Saved;
            done.message = noun() + QStringLiteral(" created successfully:\n") + result.output_path;
            status =
                noun() + QStringLiteral(" saved to ") + QFileInfo(result.output_path).fileName();
            break;
        case JobResult::Outcome::Failed: {
            QString text = ffmpeg_words(result);
            if (text.isEmpty()) {
                text = result.outcome != JobResult::Outcome::Succeeded
                           ? QCoreApplication::translate("brimsnap", "Unknown FFmpeg error")
                       : gif ? tr("The GIF holds no frames.")
                             : tr("The file holds no frames.");
            }
            done.outcome = GifExportResult::Outcome::Failed;
            done.message = failure_message(noun() + QStringLiteral(" export failed:"),
                                           summarize_ffmpeg_output(text));
            done.details = done.message.endsWith(text) ? QString() : text;
            status = noun() + QStringLiteral(" export failed");
            break;
        }
        case JobResult::Outcome::Cancelled:
            done.outcome = GifExportResult::Outcome::Cancelled;
            status = noun() + QStringLiteral(" export cancelled");
            break;
    }
    running_ = false;
    emit status_changed(status);
    emit running_changed(false);
    emit finished(done);
}

void GifExporter::remove_preview() {
    if (!preview_path_.isEmpty()) {
        QFile::remove(preview_path_);
        preview_path_.clear();
    }
}

QString GifExporter::noun() const {
    return export_format_name(format_);
}

void GifExporter::remove_palette() {
    if (!palette_path_.isEmpty()) {
        QFile::remove(palette_path_);
        palette_path_.clear();
    }
}

}  // namespace brimsnap
