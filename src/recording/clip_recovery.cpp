#include "recording/clip_recovery.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>

#include "base/helpers.h"
#include "recording/clip_join.h"
#include "recording/clip_parts.h"

namespace brimsnap {

namespace {

// A recorder whose program died is ended by its watchdog, which gives it a few seconds to
// finish its part: parts written to this recently may still grow.
constexpr qint64 SETTLE_MS = 3000;
constexpr int MAX_WAITS = 4;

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
    connect(join_, &ClipJoin::finished, this,
            [this](bool ok, const QString& clip, const QString& error) {
                if (ok) {
                    emit recovered(clip);
                } else {
                    remove_empty_file(clip);
                    emit recovery_failed(queue_.isEmpty() ? QString() : queue_.first(), error);
                }
                if (!queue_.isEmpty()) {
                    queue_.removeFirst();
                }
                next();
            });
}

QStringList ClipRecovery::leftovers(const QString& folder) {
    QStringList found;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral(".*") + QLatin1String(PARTS_SUFFIX)},
                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString parts = dir.filePath(name);
        if (!QFileInfo::exists(QDir(parts).filePath(QLatin1String(JOURNAL_NAME)))) {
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
    queue_ = ffmpeg.isEmpty() ? QStringList() : leftovers(folder);
    QMetaObject::invokeMethod(this, &ClipRecovery::next, Qt::QueuedConnection);
}

void ClipRecovery::next() {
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
    // The clip the journal names, unless something has been written there since: then the
    // recovered clip takes a name of its own beside it.
    QFile journal(QDir(parts).filePath(QLatin1String(JOURNAL_NAME)));
    QString clip_name;
    if (journal.open(QIODevice::ReadOnly)) {
        clip_name = parse_journal(journal.readAll()).clip;
    }
    QString clip;
    if (!clip_name.isEmpty()) {
        clip = QDir(folder_).filePath(clip_name);
        if (QFileInfo(clip).size() > 0) {
            try {
                clip = reserve_file(folder_, clip_name);
            } catch (const FileError&) {
                clip.clear();
            }
        }
    }
    join_->start(ffmpeg_, parts, clip);
}

}  // namespace brimsnap
