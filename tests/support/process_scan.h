#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>

namespace brimsnap::testing {

// The live processes (other than this one) whose environment holds entry ("NAME=value"):
// a test gives the children it provokes a marker of its own and looks for it afterwards.
// Zombies show an empty environment, so only processes still running count.
inline QList<qint64> processes_with_environment(const QByteArray& entry) {
    QList<qint64> found;
    const qint64 self = QCoreApplication::applicationPid();
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool is_pid = false;
        const qint64 pid = name.toLongLong(&is_pid);
        if (!is_pid || pid == self) {
            continue;
        }
        QFile environ(QStringLiteral("/proc/%1/environ").arg(name));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(entry)) {
            found << pid;
        }
    }
    return found;
}

}  // namespace brimsnap::testing
