#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace brimsnap::testing {

// A tmpfs of the given size mounted on a fresh folder, unmounted again when this goes. Mounting
// needs root (or the right capability); mounted() says whether it worked.
class SmallDisk {
  public:
    explicit SmallDisk(const QString& size = QStringLiteral("1m")) {
        path_ = base_.filePath(QStringLiteral("disk"));
        if (!base_.isValid() || !QDir().mkpath(path_)) {
            error_ = QStringLiteral("no folder to mount on");
            return;
        }
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=") + size, QStringLiteral("tmpfs"), path_});
        mounted_ = mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit &&
                   mount.exitCode() == 0;
        if (!mounted_) {
            error_ = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
        }
    }
    ~SmallDisk() {
        if (mounted_) {
            // Lazily if something still holds it open: the folder must not outlive the test.
            if (QProcess::execute(QStringLiteral("umount"), {path_}) != 0) {
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path_});
            }
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const QString& path() const { return path_; }
    const QString& error() const { return error_; }

  private:
    QTemporaryDir base_;
    QString path_;
    QString error_;
    bool mounted_ = false;
};

}  // namespace brimsnap::testing
