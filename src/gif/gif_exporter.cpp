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
#include "gif/size_estimate.h"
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
// Fit under: the samples aim this far under the size, as the estimate may be a little low;
// a retry knows the real size and aims closer.
constexpr double FIT_SAMPLE_SHARE = 0.9;
constexpr double FIT_RETRY_SHARE = 0.93;
// Samples close enough to the aim need no further round.
constexpr double FIT_CLOSE_SHARE = 0.85;
constexpr int FIT_SAMPLE_ROUNDS = 3;
// A fitted export this far under the size is tried once more, nearer it.
constexpr double FIT_LOW_SHARE = 0.75;
constexpr int FIT_EXPORTS = 2;

bool close_steps(const FitSteps& a, const FitSteps& b) {
    return a.frame_ms == b.frame_ms && a.colors == b.colors &&
           std::abs(a.width - b.width) <= std::max<qint64>(4, a.width * 3 / 100);
}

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
    drop_kept_fit();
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
    const GifSettings asked = bound_gif_settings(request.settings);
    if (asked.fit_under > 0) {
        if (fit_estimator_ == nullptr) {
            fit_estimator_ = new SizeEstimator(this);
            fit_estimator_->set_debounce(0);
            connect(fit_estimator_, &SizeEstimator::estimate_changed, this,
                    &GifExporter::on_fit_estimate);
            connect(fit_estimator_, &SizeEstimator::sample_failed, this,
                    &GifExporter::on_fit_sample_failed);
        }
        fit_estimator_->set_ffmpeg(ffmpeg);
        fit_ffmpeg_ = ffmpeg;
        fit_request_ = request;
        fit_rounds_ = 0;
        fit_exports_ = 0;
        fit_previous_bytes_ = 0;
        fit_model_ = FitModel{};
        format_ = asked.format;
        output_path_.clear();
        commands_.clear();
        cancel_requested_ = false;
        percent_ = -1;
        running_ = true;
        emit running_changed(true);
        emit status_changed(
            tr("Fitting %1 under %2...").arg(noun(), fit_under_text(asked.fit_under)));
        sample_fit(fit_steps_of(asked));
        return true;
    }
    if (!launch(ffmpeg, request)) {
        return false;
    }
    running_ = true;
    emit running_changed(true);
    announce_creating();
    return true;
}

bool GifExporter::launch(const QString& ffmpeg, const GifRequest& request) {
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
        if (gif && !gif_palette_per_frame(settings)) {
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
    if (gif && gif_palette_per_frame(settings)) {
        steps = {JobStep{gif_per_frame_command(ffmpeg, request.source, settings, output), length_us,
                         PALETTE_WEIGHT + GIF_WEIGHT}};
    } else if (gif) {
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
    return true;
}

void GifExporter::announce_creating() {
    emit status_changed(format_ == ExportFormat::Gif
                            ? QCoreApplication::translate("brimsnap", "Creating GIF...")
                            : tr("Creating %1...").arg(noun()));
}

qint64 GifExporter::fit_target() const {
    return fit_request_ ? bound_gif_settings(fit_request_->settings).fit_under : 0;
}

void GifExporter::sample_fit(const FitSteps& steps) {
    fit_measured_ = steps;
    fit_sampling_ = true;
    GifRequest sample = *fit_request_;
    sample.settings = with_fit_steps(sample.settings, steps);
    fit_estimator_->request(sample, sample.source_duration);
}

void GifExporter::on_fit_estimate(qint64 bytes) {
    if (bytes <= 0 || !fit_request_ || !fit_sampling_) {
        return;
    }
    ++fit_rounds_;
    const GifSettings asked = bound_gif_settings(fit_request_->settings);
    const qint64 target = asked.fit_under;
    const auto budget = static_cast<qint64>(static_cast<double>(target) * FIT_SAMPLE_SHARE);
    const bool palette = format_has_palette(asked.format);
    if (fit_previous_bytes_ > 0) {
        fit_model_ = learn_fit_model(fit_model_, fit_previous_, double(fit_previous_bytes_),
                                     fit_measured_, double(bytes), palette);
    }
    fit_previous_ = fit_measured_;
    fit_previous_bytes_ = bytes;
    const FitChoice choice = choose_fit(asked, fit_measured_, bytes, budget, fit_model_);
    const bool fits = bytes <= budget;
    if (fits && (fit_measured_ == fit_steps_of(asked) || close_steps(choice.steps, fit_measured_) ||
                 static_cast<double>(bytes) >= FIT_CLOSE_SHARE * static_cast<double>(budget))) {
        export_fitted(fit_measured_);
    } else if (!choice.reachable && choice.steps == fit_measured_) {
        // Already the smallest steps: the full export decides if they are just under.
        if (bytes < target) {
            export_fitted(fit_measured_);
        } else {
            fail_fit(tr("The %1 can't fit under %2: even at %3 it would be about %4.")
                         .arg(noun(), fit_under_text(target),
                              fit_steps_text(fit_measured_, asked.format), fit_under_text(bytes)));
        }
    } else if (fit_rounds_ >= FIT_SAMPLE_ROUNDS) {
        export_fitted(fits ? fit_measured_ : choice.steps);
    } else {
        sample_fit(choice.steps);
    }
}

void GifExporter::on_fit_sample_failed(const GifExportResult& result) {
    if (fit_request_ && fit_sampling_) {
        fail_fit(result.message, result.details);
    }
}

void GifExporter::export_fitted(const FitSteps& steps) {
    fit_sampling_ = false;
    fit_used_ = steps;
    ++fit_exports_;
    GifRequest request = *fit_request_;
    request.settings = with_fit_steps(request.settings, steps);
    request.settings.fit_under = 0;
    if (!launch(fit_ffmpeg_, request)) {
        // launch said why (refused).
        drop_kept_fit();
        fit_request_.reset();
        running_ = false;
        emit status_changed(noun() + QStringLiteral(" export failed"));
        emit running_changed(false);
        return;
    }
    announce_creating();
}

bool GifExporter::retry_fit(qint64 bytes) {
    if (fit_exports_ >= FIT_EXPORTS) {
        return false;
    }
    const GifSettings asked = bound_gif_settings(fit_request_->settings);
    const auto budget = static_cast<qint64>(static_cast<double>(asked.fit_under) * FIT_RETRY_SHARE);
    const FitChoice choice = choose_fit(asked, fit_used_, bytes, budget, fit_model_);
    if (choice.steps == fit_used_) {
        return false;
    }
    export_fitted(choice.steps);
    return true;
}

bool GifExporter::settle_fit(GifExportResult& done, JobResult::Outcome& outcome, QString& failure) {
    const qint64 target = fit_target();
    if (target <= 0) {
        return false;
    }
    const bool saved = outcome == JobResult::Outcome::Succeeded;
    const bool over = saved && done.bytes >= target;
    if (over) {
        QFile::remove(done.path);
        remove_preview();
    }
    if (fit_kept_) {
        if (saved && !over) {
            // The second is nearer the size: it takes the first one's name.
            const QString first = fit_kept_->path;
            drop_kept_fit();
            if (QFile::rename(done.path, first)) {
                if (done.preview == done.path) {
                    done.preview = first;
                }
                done.path = first;
                output_path_ = first;
            }
        } else if (outcome == JobResult::Outcome::Cancelled) {
            drop_kept_fit();
        } else {
            // Over, or failed: the first stands.
            remove_preview();
            done = *fit_kept_;
            preview_path_ = fit_kept_preview_;
            output_path_ = done.path;
            fit_used_ = fit_kept_steps_;
            outcome = JobResult::Outcome::Succeeded;
            fit_kept_.reset();
            fit_kept_preview_.clear();
        }
        return false;
    }
    if (over) {
        if (retry_fit(done.bytes)) {
            return true;
        }
        outcome = JobResult::Outcome::Failed;
        failure = tr("The %1 came out at %2, over the %3 it had to fit under, even at %4.")
                      .arg(noun(), fit_under_text(done.bytes), fit_under_text(target),
                           fit_steps_text(fit_used_, format_));
        return false;
    }
    if (saved && static_cast<double>(done.bytes) < FIT_LOW_SHARE * static_cast<double>(target)) {
        // Well under: one more export may keep more of the asked settings; this one stays
        // until that one is known to be under.
        fit_kept_ = done;
        fit_kept_steps_ = fit_used_;
        fit_kept_preview_ = preview_path_;
        preview_path_.clear();
        if (retry_fit(done.bytes)) {
            return true;
        }
        preview_path_ = fit_kept_preview_;
        fit_kept_.reset();
        fit_kept_preview_.clear();
    }
    return false;
}

void GifExporter::drop_kept_fit() {
    if (fit_kept_) {
        QFile::remove(fit_kept_->path);
        fit_kept_.reset();
    }
    if (!fit_kept_preview_.isEmpty()) {
        QFile::remove(fit_kept_preview_);
        fit_kept_preview_.clear();
    }
}

void GifExporter::fail_fit(const QString& message, const QString& details) {
    fit_sampling_ = false;
    GifExportResult done;
    done.outcome = GifExportResult::Outcome::Failed;
    done.message = message;
    done.details = details;
    finish(done, noun() + QStringLiteral(" export failed"));
}

void GifExporter::finish(const GifExportResult& done, const QString& status) {
    fit_request_.reset();
    fit_sampling_ = false;
    running_ = false;
    emit status_changed(status);
    emit running_changed(false);
    emit finished(done);
}

void GifExporter::cancel() {
    if (fit_sampling_) {
        fit_estimator_->request(std::nullopt, 0);
        GifExportResult done;
        done.outcome = GifExportResult::Outcome::Cancelled;
        finish(done, noun() + QStringLiteral(" export cancelled"));
        return;
    }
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
    QString fit_failure;
    if (settle_fit(done, outcome, fit_failure)) {
        return;
    }
    const qint64 target = fit_target();
    if (outcome != JobResult::Outcome::Succeeded) {
        remove_preview();
        done.preview.clear();
    }
    switch (outcome) {
        case JobResult::Outcome::Succeeded:
            done.outcome = GifExportResult::Outcome::Saved;
            done.message = noun() + QStringLiteral(" created successfully:\n") + done.path;
            status = noun() + QStringLiteral(" saved to ") + QFileInfo(done.path).fileName();
            if (target > 0) {
                done.message += QStringLiteral("\n") + tr("Fitted under %1: %2.")
                                                           .arg(fit_under_text(target),
                                                                fit_steps_text(fit_used_, format_));
            }
            break;
        case JobResult::Outcome::Failed: {
            if (!fit_failure.isEmpty()) {
                done.outcome = GifExportResult::Outcome::Failed;
                done.message = fit_failure;
                status = noun() + QStringLiteral(" export failed");
                break;
            }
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
    finish(done, status);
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
