#include "gif/gif_exporter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "gif/gif_command.h"
#include "shell/helpers.h"
#include "tooling/ffmpeg_errors.h"
#include "tooling/ffmpeg_job.h"

namespace brimsnap {

namespace {

// Shares of the whole export: the GIF run decodes and filters the same frames as the palette
// run, and dithers them as well.
constexpr double PALETTE_WEIGHT = 2.0;
constexpr double GIF_WEIGHT = 3.0;

}  // namespace

GifExporter::GifExporter(QObject* parent) : QObject(parent), job_(new FfmpegJob(this)) {
    setObjectName(QStringLiteral("gif_exporter"));
    qRegisterMetaType<GifExportResult>();
    connect(job_, &FfmpegJob::progress, this, &GifExporter::on_progress);
    connect(job_, &FfmpegJob::finished, this, &GifExporter::on_finished);
}

GifExporter::~GifExporter() {
    // The job kills its ffmpeg and removes the partial GIF; the palette is ours.
    job_->disconnect(this);
    delete job_;
    remove_palette();
}

bool GifExporter::start(const QString& ffmpeg, const GifRequest& request) {
    if (running_) {
        return false;
    }
    // Two exports within one second (here or in another Brimsnap) get the same stamped name:
    // the name is taken by creating the file, and ffmpeg's -y then writes over that empty file.
    QString output;
    QString palette;
    try {
        output = reserve_file(request.folder, timestamp_name(request.name, QStringLiteral("gif"),
                                                             QDateTime::currentDateTime()));
        palette = reserve_file(
            request.folder, QFileInfo(output).completeBaseName() + QStringLiteral("-palette.png"));
    } catch (const FileError& error) {
        remove_empty_file(output);
        emit refused(error.message());
        return false;
    }
    const GifSettings settings = bound_gif_settings(request.settings);
    const auto length_us = static_cast<qint64>(std::llround(settings.duration * 1e6));

    const QList<QStringList> commands{
        gif_palette_command(ffmpeg, request.source, settings, palette),
        gif_paletteuse_command(ffmpeg, request.source, palette, settings, output),
    };
    if (!job_->start({JobStep{commands.at(0), length_us, PALETTE_WEIGHT},
                      JobStep{commands.at(1), length_us, GIF_WEIGHT}},
                     output)) {
        remove_empty_file(output);
        remove_empty_file(palette);
        return false;
    }
    output_path_ = output;
    palette_path_ = palette;
    commands_ = commands;
    percent_ = -1;
    running_ = true;
    emit running_changed(true);
    emit status_changed(QStringLiteral("Creating GIF..."));
    return true;
}

void GifExporter::cancel() {
    job_->cancel();
}

void GifExporter::on_progress(double fraction) {
    emit progress(fraction);
    const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
    if (percent != percent_) {
        percent_ = percent;
        emit status_changed(QStringLiteral("Creating GIF... %1%").arg(percent));
    }
}

void GifExporter::on_finished(const JobResult& result) {
    remove_palette();
    GifExportResult done;
    done.path = result.output_path;
    QString status;
    switch (result.outcome) {
        case JobResult::Outcome::Succeeded:
            done.outcome = GifExportResult::Outcome::Saved;
            done.message = QStringLiteral("GIF created successfully:\n") + result.output_path;
            status = QStringLiteral("GIF saved to ") + QFileInfo(result.output_path).fileName();
            break;
        case JobResult::Outcome::Failed: {
            // ffmpeg says why on stderr; a stand-in may have used stdout.
            QString text = result.error_output.trimmed();
            if (text.isEmpty()) {
                text = result.other_output.trimmed();
            }
            if (text.isEmpty()) {
                text = QStringLiteral("Unknown FFmpeg error");
            }
            done.outcome = GifExportResult::Outcome::Failed;
            done.message = failure_message(QStringLiteral("GIF export failed:"),
                                           summarize_ffmpeg_output(text));
            done.details = done.message.endsWith(text) ? QString() : text;
            status = QStringLiteral("GIF export failed");
            break;
        }
        case JobResult::Outcome::Cancelled:
            done.outcome = GifExportResult::Outcome::Cancelled;
            status = QStringLiteral("GIF export cancelled");
            break;
    }
    running_ = false;
    emit status_changed(status);
    emit running_changed(false);
    emit finished(done);
}

void GifExporter::remove_palette() {
    if (!palette_path_.isEmpty()) {
        QFile::remove(palette_path_);
        palette_path_.clear();
    }
}

}  // namespace brimsnap
