#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace brimsnap {

// Keeps the program to one instance a user: two would share the output folders and, later, the
// global shortcuts. The first takes a lock file in the runtime folder and listens on a local
// socket there; a later one finds the lock taken, asks the first to come forward and leaves.
// A lock left by an instance that crashed is taken over.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    enum class Claim { First, AlreadyRunning, Failed };

    // folder: where the lock and the socket live; "" means the runtime folder.
    explicit SingleInstance(const QString& folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // First: the lock is ours and a later launch is heard. AlreadyRunning: the running instance
    // was asked to come forward. Failed: neither (error() says why); the program may still run.
    Claim claim();
    const QString& error() const { return error_; }

  signals:
    // A later launch asked for the panel.
    void activation_requested();

  private:
    bool ask_running_instance();
    void on_connection();

    QString folder_;
    QString server_name_;
    QString error_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

// The local server's name for the runtime folder: a socket path where sockets are files, a pipe
// name where they are not.
QString instance_server_name(const QString& folder);

}  // namespace brimsnap
