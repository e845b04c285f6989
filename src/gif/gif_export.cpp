#include "gif/gif_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <utility>

#include "gif/gif_command.h"
#include "shell/app.h"
#include "shell/helpers.h"
#include "tooling/child_process.h"
#include "tooling/ffmpeg_errors.h"

namespace brimsnap {

namespace {

// How often a waiting worker looks at its cancel flag. waitForFinished returns as soon as
// ffmpeg ends, so this adds no delay to a finished export.
constexpr int CANCEL_POLL_MS = 50;
constexpr int KILL_WAIT_MS = 5000;

enum class Outcome { Saved, Failed, Cancelled };

}  // namespace

GifExportWorker::GifExportWorker(BrimsnapApp& app, QStringList command, QString output_path)
    : app_(app),
      command_(std::move(command)),
      output_path_(std::move(output_path)),
      thread_(QThread::create([this] { run(); })) {
    thread_->start();
}

GifExportWorker::~GifExportWorker() {
    cancel_.store(true);
    thread_->wait();
}

void GifExportWorker::run() {
    app_._append_log(QStringLiteral("Creating GIF..."), QStringLiteral("info"));

    Outcome outcome = Outcome::Failed;
    QString error_text;
    {
        QProcess process;
        prepare_child_process(process);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(command_.first(), command_.mid(1));
        if (!process.waitForStarted(-1)) {
            error_text = QStringLiteral("Could not start \"%1\": %2")
                             .arg(command_.first(), process.errorString());
        } else {
            while (!process.waitForFinished(CANCEL_POLL_MS) &&
                   process.state() != QProcess::NotRunning) {
                if (cancel_.load()) {
                    kill_child(process);
                    process.waitForFinished(KILL_WAIT_MS);
                    outcome = Outcome::Cancelled;
                    break;
                }
            }
            if (outcome != Outcome::Cancelled) {
                if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
                    outcome = Outcome::Saved;
                } else {
                    error_text = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
                    if (error_text.isEmpty()) {
                        error_text =
                            QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
                    }
                    if (error_text.isEmpty()) {
                        error_text = QStringLiteral("Unknown FFmpeg error");
                    }
                }
            }
        }
    }

    if (outcome == Outcome::Cancelled) {
        // The program is closing: nobody waits for this GIF, and half of one is no use.
        QFile::remove(output_path_);
        finished_.store(true);
        return;
    }

    BrimsnapApp* const app = &app_;
    QString box;
    QString details;
    if (outcome == Outcome::Saved) {
        app->_append_log(QStringLiteral("GIF saved to ") + QFileInfo(output_path_).fileName(),
                         QStringLiteral("info"));
        box = QStringLiteral("GIF created successfully:\n") + output_path_;
    } else {
        // A run that failed before writing leaves only the reserved name behind.
        remove_empty_file(output_path_);
        app->_append_log(QStringLiteral("GIF export failed"), QStringLiteral("info"));
        box = failure_message(QStringLiteral("GIF export failed:"),
                              summarize_ffmpeg_output(error_text));
        details = box.endsWith(error_text) ? QString() : error_text;
    }
    // Ended before the box is shown, so the box's OK can be followed by a new export at once.
    finished_.store(true);
    const bool saved = outcome == Outcome::Saved;
    QMetaObject::invokeMethod(
        app,
        [app, saved, box, details] {
            if (saved) {
                app->dialogs().show_info(box);
            } else {
                app->dialogs().show_error(box, details);
            }
        },
        Qt::QueuedConnection);
}

void BrimsnapApp::export_gif() {
    if (worker_thread && worker_thread->alive()) {
        dialogs().show_info(QStringLiteral("A GIF export is already running."));
        return;
    }
    if (!require_ffmpeg()) {
        return;
    }
    const QString source = selected_video.text();
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        dialogs().show_error(QStringLiteral("Choose a valid source video before creating a GIF."));
        return;
    }

    // Every number is read before anything is created, so an abandoned export leaves no trace.
    RawGifSettings raw;
    if (!read_real(trim_start, raw.trim_start) || !read_real(trim_duration, raw.trim_duration) ||
        !read_whole(frame_ms, raw.frame_ms) || !read_whole(gif_width, raw.gif_width) ||
        !read_whole(gif_colors, raw.gif_colors) || !read_real(gif_saturation, raw.gif_saturation) ||
        !read_real(fade_in, raw.fade_in) || !read_real(fade_out, raw.fade_out)) {
        return;
    }
    raw.loop_forever = loop_forever.flag();

    QString folder;
    try {
        folder = ensure_dir(gif_dir.text());
    } catch (const FolderError& error) {
        dialogs().show_error(error.message());
        return;
    }
    // Two exports within one second (here or in another Brimsnap) get the same stamped name:
    // the name is taken by creating the file, and ffmpeg's -y then writes over that empty file.
    QString output;
    try {
        output = reserve_file(folder, _timestamp_name(gif_name.text(), QStringLiteral("gif")));
    } catch (const FileError& error) {
        dialogs().show_error(error.message());
        return;
    }
    QStringList command = gif_export_command(ffmpeg_path, source, bound_gif_settings(raw), output);

    worker_thread.reset();  // an ended worker: joins at once
    worker_thread = std::make_unique<GifExportWorker>(*this, std::move(command), output);
}

}  // namespace brimsnap
