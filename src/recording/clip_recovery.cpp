#include "recording/clip_recovery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>

#include "base/helpers.h"
#include "recording/clip_join.h"
#include "recording/clip_parts.h"
#include "recording/recovery_checks.h"

namespace brimsnap {

namespace {

// A recorder whose program died is ended by its watchdog, which gives it a few seconds to
// finish its part: parts written to this recently may still grow.
constexpr qint64 SETTLE_MS = 3000;
constexpr int MAX_WAITS = 4;
// A journal is a few lines a part; one larger than this is not a recorder's.
constexpr qint64 MAX_JOURNAL_BYTES = 1 << 20;

qint64 last_write_ms_ago(const QString& parts_dir) {
    qint64 newest = 0;
    for (const QFileInfo& file : QDir(parts_dir).entryInfoList(QDir::Files)) {
        newest = std::max(newest, file.lastModified().toMSecsSinceEpoch());
    }
    return QDateTime::currentMSecsSinceEpoch() - newest;
}

}  // namespace

ClipRecovery::ClipRecovery(QObject* parent) : QObject(parent) {
    join_ = new ClipJoin(this);
    connect(join_, &ClipJoin::finished, this, [this](const JoinResult& result) {
        if (result.outcome == JoinResult::Outcome::Joined) {
            emit recovered(result.clip);
        } else {
            remove_empty_file(result.clip);
            emit recovery_failed(queue_.isEmpty() ? QString() : queue_.first(), result.error);
        }
        if (!queue_.isEmpty()) {
            queue_.removeFirst();
        }
        next();
    });
}

QStringList ClipRecovery::leftovers(const QString& folder, QList<Refusal>* refused) {
    QStringList found;
    const QDir dir(folder);
    const QStringList names = dir.entryList(
        {QStringLiteral(".*") + QLatin1String(PARTS_SUFFIX)},
        QDir::Dirs | QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString parts = dir.filePath(name);
        const QFileInfo journal(QDir(parts).filePath(QLatin1String(JOURNAL_NAME)));
        if (!journal.exists() && !journal.isSymLink()) {
            continue;  // not a recording's folder
        }
        // Looked at before the lock is touched: a lock that is a link must not be written.
        const QString refusal = parts_folder_refusal(folder, parts);
        if (!refusal.isEmpty()) {
            if (refused != nullptr) {
                refused->append({parts, refusal});
            }
            continue;
        }
        QLockFile lock(QDir(parts).filePath(QLatin1String(LOCK_NAME)));
        lock.setStaleLockTime(0);
        if (lock.tryLock(0)) {
            found << parts;  // unlocked again at once: the join removes the folder
        }
    }
    return found;
}

void ClipRecovery::start(const QString& ffmpeg, const QString& folder) {
    ffmpeg_ = ffmpeg;
    folder_ = folder;
    waits_ = 0;
    refused_.clear();
    queue_ = ffmpeg.isEmpty() ? QStringList() : leftovers(folder, &refused_);
    QMetaObject::invokeMethod(this, &ClipRecovery::next, Qt::QueuedConnection);
}

void ClipRecovery::next() {
    // Refusals are said once each, and nothing of theirs is touched.
    while (!refused_.isEmpty()) {
        const Refusal refusal = refused_.takeFirst();
        emit recovery_failed(refusal.parts_dir, refusal.reason);
    }
    if (queue_.isEmpty()) {
        emit done();
        return;
    }
    const QString parts = queue_.first();
    if (last_write_ms_ago(parts) < SETTLE_MS && waits_ < MAX_WAITS) {
        ++waits_;
        QTimer::singleShot(SETTLE_MS, this, &ClipRecovery::next);
        return;
    }
    QString clip;
    const QString refusal = check_journal(parts, clip);
    if (!refusal.isEmpty() || clip.isEmpty()) {
        queue_.removeFirst();
        if (!refusal.isEmpty()) {
            emit recovery_failed(parts, refusal);
        }
        next();
        return;
    }
    join_->start(ffmpeg_, parts, clip);
}

QString ClipRecovery::check_journal(const QString& parts, QString& clip) {
    // Checked again as it is opened: a pipe would hold the event loop in open().
    QString folder_refusal = parts_folder_refusal(folder_, parts);
    if (!folder_refusal.isEmpty()) {
        return folder_refusal;
    }
    QFile journal_file(QDir(parts).filePath(QLatin1String(JOURNAL_NAME)));
    if (!journal_file.open(QIODevice::ReadOnly)) {
        return journal_file.errorString();
    }
    const PartsJournal journal = parse_journal(journal_file.read(MAX_JOURNAL_BYTES));
    QString name_refusal = clip_name_refusal(journal.clip);
    if (!name_refusal.isEmpty()) {
        return name_refusal;
    }
    if (journal.parts.isEmpty() && !journal.held.isEmpty()) {
        // The program ended during a countdown, its first part still held: nothing was
        // recorded. The held part, the folder and the empty clip reserved for it go quietly.
        remove_parts_files(parts, journal.held);
        const QFileInfo reserved(QDir(folder_).filePath(journal.clip));
        if (!reserved.isSymLink() && reserved.isFile() && reserved.size() == 0) {
            QFile::remove(reserved.filePath());
        }
        return {};
    }
    if (journal.parts.isEmpty()) {
        return QCoreApplication::translate("brimsnap",
                                           "its journal names no part the recorder wrote");
    }
    for (const ClipPart& part : journal.parts) {
        QString part_problem = part_refusal(parts, part.file);
        if (!part_problem.isEmpty()) {
            return part_problem;
        }
    }
    // The recorder's own empty placeholder is taken over; anything else under the name (a
    // clip, a link, a folder) stays, and the recovered clip takes a new name beside it.
    clip = QDir(folder_).filePath(journal.clip);
    const QFileInfo existing(clip);
    if (existing.isSymLink() || existing.exists()) {
        if (existing.isSymLink() || !existing.isFile() || existing.size() > 0) {
            try {
                clip = reserve_file(folder_, journal.clip);
            } catch (const FileError& error) {
                return error.message();
            }
        }
    }
    return {};
}

}  // namespace brimsnap
