#include "recording/clip_join.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "recording/clip_check.h"
#include "recording/clip_parts.h"
#include "recording/recovery_checks.h"
#include "tooling/ffmpeg_job.h"

namespace brimsnap {

namespace {

PartsJournal read_journal(const QString& parts_dir) {
    QFile file(QDir(parts_dir).filePath(QLatin1String(JOURNAL_NAME)));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return parse_journal(file.readAll());
}

QList<ClipPart> playable_parts(const QString& parts_dir, const PartsJournal& journal) {
    QList<ClipPart> parts;
    for (const ClipPart& part : journal.parts) {
        if (mp4_has_track(QDir(parts_dir).filePath(part.file))) {
            parts.append(part);
        }
    }
    return parts;
}

QString write_list(const QString& path, const QString& text) {
    QSaveFile list(path);
    if (!list.open(QIODevice::WriteOnly) || list.write(text.toUtf8()) < 0 || !list.commit()) {
        return QCoreApplication::translate("brimsnap", "Could not write \"%1\": %2")
            .arg(QDir::toNativeSeparators(path), list.errorString());
    }
    return {};
}

}  // namespace

ClipJoin::ClipJoin(QObject* parent) : QObject(parent) {
    qRegisterMetaType<JoinResult>();
}

bool ClipJoin::has_playable_part(const QString& parts_dir) {
    return !playable_parts(parts_dir, read_journal(parts_dir)).isEmpty();
}

bool ClipJoin::start(const QString& ffmpeg, const QString& parts_dir, const QString& clip) {
    if (running()) {
        return false;
    }
    parts_dir_ = parts_dir;
    helper_files_.clear();
    const PartsJournal journal = read_journal(parts_dir);
    part_files_.clear();
    for (const ClipPart& part : journal.parts) {
        part_files_ << part.file;
    }
    part_files_ << journal.held;  // held ready for a resume: nothing of it is kept
    clip_ = clip;
    if (clip_.isEmpty() && !journal.clip.isEmpty()) {
        clip_ = QFileInfo(parts_dir).dir().filePath(journal.clip);
    }
    QList<ClipPart> parts = playable_parts(parts_dir, journal);
    const QDir folder(parts_dir);
    QString error;
    if (clip_.isEmpty()) {
        error = QCoreApplication::translate("brimsnap", "The parts name no clip.");
    } else if (parts.isEmpty()) {
        error = QCoreApplication::translate("brimsnap", "No recorded part holds playable video.");
    }
    QList<bool> with_sound;
    qint64 samples = 0;
    for (ClipPart& part : parts) {
        const Mp4Layout layout = mp4_layout(folder.filePath(part.file));
        with_sound.append(layout.has_sound);
        samples += layout.fragment_samples;
        if (layout.fragmented && layout.has_sound) {
            part.sound_s = layout.sound_s;
        }
        if (layout.truncated) {
            part.whole_bytes = layout.whole_bytes;
        }
    }
    const JoinPlan plan = join_plan(parts, with_sound, parts_dir);
    const QString list_path = folder.filePath(QLatin1String(JOIN_LIST_NAME));
    const QString sound_list_path =
        plan.sounds.isEmpty() ? QString() : folder.filePath(QLatin1String(SOUND_JOIN_LIST_NAME));
    if (error.isEmpty()) {
        helper_files_ << list_path;
        error = write_list(list_path, plan.picture_list);
    }
    if (error.isEmpty() && !sound_list_path.isEmpty()) {
        helper_files_ << sound_list_path;
        error = write_list(sound_list_path, plan.sound_list);
    }
    if (!error.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, error] { conclude(false, error); }, Qt::QueuedConnection);
        return true;
    }
    QList<JobStep> steps;
    if (!plan.sounds.isEmpty() || !plan.pictures.isEmpty()) {
        for (const SoundCut& sound : plan.sounds) {
            helper_files_ << folder.filePath(sound.file);
        }
        for (const PictureCut& picture : plan.pictures) {
            helper_files_ << folder.filePath(picture.file);
        }
        steps.append(
            JobStep{sound_cut_command(ffmpeg, parts_dir, plan.sounds, plan.pictures), 0, 0.1});
    }
    // Written once into room left for the index; should the room be short after all, the join
    // runs again and moves the index forward at the end.
    steps.append(JobStep{join_command(ffmpeg, list_path, clip_, sound_list_path, plan.sound_delay_s,
                                      join_index_room(samples))});
    faststart_join_ =
        samples > 0 ? join_command(ffmpeg, list_path, clip_, sound_list_path, plan.sound_delay_s)
                    : QStringList();
    part_count_ = plan.parts.size();
    run_count_ = steps.size();
    clock_.start();
    job_ = new FfmpegJob(this);
    connect(job_, &FfmpegJob::finished, this, &ClipJoin::on_job_finished);
    job_->start(steps, clip_);
    return true;
}

void ClipJoin::on_job_finished(const JobResult& result) {
    job_->deleteLater();
    job_ = nullptr;
    if (result.outcome != JobResult::Outcome::Cancelled && !faststart_join_.isEmpty() &&
        index_room_too_small(result.error_output)) {
        ++run_count_;
        job_ = new FfmpegJob(this);
        connect(job_, &FfmpegJob::finished, this, &ClipJoin::on_job_finished);
        job_->start({JobStep{faststart_join_}}, clip_);
        faststart_join_.clear();
        return;
    }
    qInfo("Clip join: %lld parts in %lld ms (%lld ffmpeg runs)",
          static_cast<long long>(part_count_), static_cast<long long>(clock_.elapsed()),
          static_cast<long long>(run_count_));
    if (result.outcome != JobResult::Outcome::Succeeded) {
        conclude(false, result.error_output);
    } else if (!mp4_is_plain_index_first(clip_)) {
        conclude(false,
                 QCoreApplication::translate("brimsnap", "The joined clip is not a finished MP4.") +
                     QLatin1Char('\n') + result.error_output);
    } else {
        // What the recorder and the join wrote goes; anything else in the folder is not ours.
        QStringList written = part_files_;
        for (const QString& file : std::as_const(helper_files_)) {
            written << QFileInfo(file).fileName();
        }
        remove_parts_files(parts_dir_, written);
        conclude(true, {});
    }
}

void ClipJoin::conclude(bool ok, const QString& error) {
    if (!ok) {
        // The parts stay as they were recorded, without what the join put beside them.
        for (const QString& file : std::as_const(helper_files_)) {
            QFile::remove(file);
        }
    }
    emit finished({ok ? JoinResult::Outcome::Joined : JoinResult::Outcome::Failed, clip_,
                   ok ? QString() : error});
}

}  // namespace brimsnap
