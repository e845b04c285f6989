#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtNetwork/QLocalSocket>
#include <QtTest>

#include "platform/single_instance.h"

using brimsnap::instance_server_name;
using brimsnap::SingleInstance;

// The running instance's socket, as another process of the same user reaches it.
class TestSingleInstance : public QObject {
    Q_OBJECT

    static void send(QLocalSocket& socket, const QByteArray& bytes) {
        socket.write(bytes);
        while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState) {
            if (!socket.waitForBytesWritten(100)) {
                QCoreApplication::processEvents();
            }
        }
    }

    // The first instance of folder, and a client of its socket.
    static bool claim_and_connect(SingleInstance& first, const QString& folder,
                                  QLocalSocket& client) {
        if (first.claim() != SingleInstance::Claim::First) {
            return false;
        }
        client.connectToServer(instance_server_name(folder));
        return client.waitForConnected(5000);
    }

  private slots:
    void activate_lines_are_heard() {
        const QTemporaryDir folder;
        SingleInstance first(folder.path());
        QSignalSpy asked(&first, &SingleInstance::activation_requested);
        QLocalSocket client;
        QVERIFY(claim_and_connect(first, folder.path(), client));
        // In one write or split across two, and anything else ignored.
        send(client, "hello\nactivate\nacti");
        send(client, "vate\n");
        QTRY_COMPARE(asked.count(), 2);
        QCOMPARE(client.state(), QLocalSocket::ConnectedState);

        SingleInstance second(folder.path());
        QCOMPARE(second.claim(), SingleInstance::Claim::AlreadyRunning);
        QTRY_COMPARE(asked.count(), 3);
    }

    // A client that writes without end is dropped as soon as it passes a line's length, and the
    // instance keeps answering launches.
    void endless_line_drops_the_client() {
        const QTemporaryDir folder;
        SingleInstance first(folder.path());
        QSignalSpy asked(&first, &SingleInstance::activation_requested);
        QLocalSocket client;
        QVERIFY(claim_and_connect(first, folder.path(), client));
        QSignalSpy dropped(&client, &QLocalSocket::disconnected);
        // Far more than the socket's own buffers hold, so the server must read and drop it.
        const QByteArray block(1 << 20, 'x');
        qint64 written = 0;
        for (int i = 0; i < 64 && dropped.isEmpty(); ++i) {
            client.write(block);
            client.waitForBytesWritten(100);
            QCoreApplication::processEvents();
            written += block.size();
        }
        QTRY_COMPARE(dropped.count(), 1);
        QVERIFY2(written < 64LL << 20, "the client was never dropped");
        QCOMPARE(asked.count(), 0);

        SingleInstance second(folder.path());
        QCOMPARE(second.claim(), SingleInstance::Claim::AlreadyRunning);
        QTRY_COMPARE(asked.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
