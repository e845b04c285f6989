#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

namespace brimsnap {

namespace {
constexpr char ACTIVATE[] = "activate\n";
// A running instance may have its lock but not be listening yet: it is asked a few times.
constexpr int ASK_ATTEMPTS = 20;
constexpr int ASK_PAUSE_MS = 100;
constexpr int SOCKET_TIMEOUT_MS = 1000;
// Longer than any line a launch sends: a client that goes past it without a line end is not one
// of ours, and its bytes are not kept.
constexpr qint64 MAX_LINE_BYTES = 64;
}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent),
      folder_(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                               : folder) {
    setObjectName(QStringLiteral("single_instance"));
    server_name_ = instance_server_name(folder_);
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(QStringLiteral("brimsnap.lock")));
    // The running instance's lock must never count as stale for its age: only a lock whose
    // process is gone is taken over.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim() {
    if (folder_.isEmpty() || !QDir().mkpath(folder_)) {
        error_ = QStringLiteral("no runtime folder");
        return Claim::Failed;
    }
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError) {
            if (ask_running_instance()) {
                return Claim::AlreadyRunning;
            }
            error_ = QStringLiteral("the running instance did not answer");
        } else {
            error_ = QStringLiteral("the lock file can't be written");
        }
        return Claim::Failed;
    }
    // A socket file left by a crashed instance would keep listen() from working.
    QLocalServer::removeServer(server_name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
    if (!server_->listen(server_name_)) {
        error_ = server_->errorString();
        return Claim::Failed;
    }
    return Claim::First;
}

bool SingleInstance::ask_running_instance() {
    // Runs before any window exists, so waiting on the socket holds nothing up.
    for (int attempt = 0; attempt < ASK_ATTEMPTS; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(server_name_);
        if (socket.waitForConnected(SOCKET_TIMEOUT_MS)) {
            socket.write(ACTIVATE);
            const bool sent = socket.waitForBytesWritten(SOCKET_TIMEOUT_MS);
            socket.disconnectFromServer();
            if (sent) {
                return true;
            }
        }
        QThread::msleep(ASK_PAUSE_MS);
    }
    return false;
}

void SingleInstance::on_connection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        socket->setReadBufferSize(MAX_LINE_BYTES);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine(MAX_LINE_BYTES + 1) == ACTIVATE) {
                    emit activation_requested();
                }
            }
            if (socket->bytesAvailable() >= MAX_LINE_BYTES) {
                socket->abort();
            }
        });
    }
}

}  // namespace brimsnap
