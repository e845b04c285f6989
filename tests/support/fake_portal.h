#pragma once

#include <sys/socket.h>
#include <unistd.h>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <array>

namespace brimsnap::testing {

// One stream of a portal's Start answer: its PipeWire node and properties, a(ua{sv}) on the bus.
struct FakeStream {
    quint32 node = 0;
    QVariantMap properties;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const FakeStream& stream) {
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, FakeStream& stream) {
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

}  // namespace brimsnap::testing

Q_DECLARE_METATYPE(brimsnap::testing::FakeStream)

namespace brimsnap::testing {

// A bus of the test's own: no service files, so nothing on it is ever activated, and no real
// portal can answer in place of the fake one.
class PrivateBus {
  public:
    PrivateBus() {
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write(QStringLiteral("<busconfig><type>session</type>"
                                  "<listen>unix:dir=%1</listen>"
                                  "<auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" "
                                  "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>")
                       .arg(dir_.path())
                       .toUtf8());
        file.close();
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                       QStringLiteral("--config-file=") + config});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000)) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    PrivateBus(PrivateBus&&) = delete;
    PrivateBus& operator=(PrivateBus&&) = delete;

    [[nodiscard]] const QString& address() const { return address_; }
    [[nodiscard]] QProcess& daemon() { return daemon_; }

  private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// org.freedesktop.portal.Desktop with a ScreenCast interface that answers every request with
// success, except the one named, which it answers with the response given (1: the user
// cancelled). It records the methods called, sessions closed included.
class FakePortal : public QDBusVirtualObject {
  public:
    FakePortal(const QString& bus_address, QString answered_method, uint response)
        : bus_(QDBusConnection::connectToBus(bus_address, QStringLiteral("fake-portal"))),
          answered_method_(std::move(answered_method)),
          response_(response) {
        bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                   QDBusConnection::SubPath);
        bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakePortal() override {
        bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                              QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(bus_.name());
        for (const int fd : pipewire_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;
    FakePortal(FakePortal&&) = delete;
    FakePortal& operator=(FakePortal&&) = delete;

    [[nodiscard]] const QStringList& calls() const { return calls_; }
    // The options the last call of method came with.
    [[nodiscard]] QVariantMap options(const QString& method) const {
        return options_.value(method);
    }

    void forget_options() { options_.clear(); }

    // Start answers with one monitor stream and this token, and OpenPipeWireRemote with a
    // connection nothing serves: the recording starts and waits for pictures that never come.
    // Each answer's token has a number of its own, as a desktop hands out a new one each time.
    void share_a_monitor(const QString& token_prefix) {
        qDBusRegisterMetaType<FakeStream>();
        qDBusRegisterMetaType<QList<FakeStream>>();
        token_prefix_ = token_prefix;
    }

    QString introspect(const QString& /*path*/) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls_.append(message.member());
        if (message.member() == QLatin1String("Close")) {
            connection.send(message.createReply());
            return true;
        }
        const QVariantMap options = message.arguments().isEmpty()
                                        ? QVariantMap()
                                        : qdbus_cast<QVariantMap>(message.arguments().last());
        options_.insert(message.member(), options);
        if (message.member() == QLatin1String("OpenPipeWireRemote") && !token_prefix_.isEmpty()) {
            if (pipewire_[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, pipewire_.data()) != 0) {
                return false;
            }
            connection.send(
                message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(pipewire_[0]))));
            return true;
        }
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        const uint response = message.member() == answered_method_ ? response_ : 0;
        QVariantMap results;
        if (message.member() == QLatin1String("CreateSession")) {
            results.insert(
                QStringLiteral("session_handle"),
                QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                    .arg(sender, options.value(QStringLiteral("session_handle_token")).toString()));
        }
        if (message.member() == QLatin1String("Start") && !token_prefix_.isEmpty() &&
            response == 0) {
            results.insert(QStringLiteral("streams"),
                           QVariant::fromValue(QList<FakeStream>{{FAKE_NODE, {}}}));
            results.insert(QStringLiteral("restore_token"),
                           token_prefix_ + QString::number(++tokens_given_));
        }
        auto signal = QDBusMessage::createTargetedSignal(
            message.service(), request, QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Response"));
        signal << response << results;
        connection.send(signal);
        return true;
    }

  private:
    QDBusConnection bus_;
    QString answered_method_;
    uint response_;
    QStringList calls_;
    QHash<QString, QVariantMap> options_;
    QString token_prefix_;
    int tokens_given_ = 0;
    std::array<int, 2> pipewire_{-1, -1};
    static constexpr quint32 FAKE_NODE = 42;
};

}  // namespace brimsnap::testing
