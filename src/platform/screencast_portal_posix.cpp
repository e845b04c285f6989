#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QRandomGenerator>
#include <QTimer>

#include "platform/screencast_portal.h"

namespace brimsnap {

namespace {

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SCREENCAST_INTERFACE = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString REQUEST_INTERFACE = QStringLiteral("org.freedesktop.portal.Request");
const QString SESSION_INTERFACE = QStringLiteral("org.freedesktop.portal.Session");

// Values of the ScreenCast interface.
constexpr uint SOURCE_MONITOR = 1;
constexpr uint CURSOR_HIDDEN = 1;
constexpr uint CURSOR_EMBEDDED = 2;
constexpr uint PERSIST_UNTIL_REVOKED = 2;
constexpr uint RESPONSE_SUCCESS = 0;
constexpr uint RESPONSE_CANCELLED = 1;

QString translate(const char* text) {
    return QCoreApplication::translate("ScreencastPortal", text);
}

QPoint read_pair(const QVariant& value) {
    if (!value.canConvert<QDBusArgument>()) {
        return {};
    }
    const auto argument = value.value<QDBusArgument>();
    int first = 0;
    int second = 0;
    argument.beginStructure();
    argument >> first >> second;
    argument.endStructure();
    return {first, second};
}

class DbusScreencastPortal final : public ScreencastPortal {
    Q_OBJECT
  public:
    DbusScreencastPortal(const QString& bus_address, QObject* parent)
        : ScreencastPortal(parent),
          bus_(bus_address.isEmpty()
                   ? QDBusConnection::sessionBus()
                   : QDBusConnection::connectToBus(bus_address, connection_name())) {}

    ~DbusScreencastPortal() override {
        close();
        if (bus_.name() != QDBusConnection::sessionBus().name()) {
            QDBusConnection::disconnectFromBus(bus_.name());
        }
    }
    DbusScreencastPortal(const DbusScreencastPortal&) = delete;
    DbusScreencastPortal& operator=(const DbusScreencastPortal&) = delete;
    DbusScreencastPortal(DbusScreencastPortal&&) = delete;
    DbusScreencastPortal& operator=(DbusScreencastPortal&&) = delete;

    void start(const ScreencastRequest& request) override {
        if (step_ != Step::Idle) {
            fail_later(translate("Screen sharing is already under way."));
            return;
        }
        if (!bus_.isConnected()) {
            fail_later(no_screencast_portal_text());
            return;
        }
        request_ = request;
        result_ = {};
        QVariantMap options{{QStringLiteral("session_handle_token"), new_token()}};
        call(Step::CreatingSession, QStringLiteral("CreateSession"), {}, options);
    }

    void close() override {
        if (!session_handle_.isEmpty()) {
            bus_.disconnect(PORTAL_SERVICE, session_handle_, SESSION_INTERFACE,
                            QStringLiteral("Closed"), this, SLOT(on_session_closed()));
            auto message = QDBusMessage::createMethodCall(
                PORTAL_SERVICE, session_handle_, SESSION_INTERFACE, QStringLiteral("Close"));
            bus_.asyncCall(message);
            session_handle_.clear();
        }
        forget_request();
        if (pipewire_fd_ >= 0) {
            ::close(pipewire_fd_);
            pipewire_fd_ = -1;
        }
        step_ = Step::Idle;
    }

  private slots:
    void on_response(const QDBusMessage& message) {
        if (message.path() != request_path_ || message.arguments().size() < 2) {
            return;
        }
        forget_request();
        const uint response = message.arguments().at(0).toUInt();
        const auto results = qdbus_cast<QVariantMap>(message.arguments().at(1));
        if (response == RESPONSE_CANCELLED) {
            fail(screen_sharing_refused_text());
            return;
        }
        if (response != RESPONSE_SUCCESS) {
            fail(translate("The desktop's screen-sharing portal could not share the screen."));
            return;
        }
        switch (step_) {
            case Step::CreatingSession:
                on_session_created(results);
                break;
            case Step::SelectingSources:
                call(Step::Starting, QStringLiteral("Start"),
                     {QVariant::fromValue(QDBusObjectPath(session_handle_)), QString()}, {});
                break;
            case Step::Starting:
                on_started(results);
                break;
            default:
                break;
        }
    }

    void on_session_closed() {
        const bool was_open = step_ == Step::Open;
        session_handle_.clear();
        close();
        if (was_open) {
            emit session_closed();
        } else {
            fail(translate("The desktop ended the screen-sharing session."));
        }
    }

  private:
    enum class Step { Idle, CreatingSession, SelectingSources, Starting, OpeningRemote, Open };

    static QString connection_name() {
        static int count = 0;
        return QStringLiteral("brimsnap-screencast-%1").arg(++count);
    }

    static QString new_token() {
        return QStringLiteral("brimsnap%1").arg(QRandomGenerator::global()->generate());
    }

    // The request object the portal will answer on, known before the call so that the answer
    // cannot come before the subscription.
    [[nodiscard]] QString request_path(const QString& token) const {
        QString sender = bus_.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return QStringLiteral("%1/request/%2/%3").arg(PORTAL_PATH, sender, token);
    }

    void call(Step step, const QString& method, QVariantList arguments, QVariantMap options) {
        step_ = step;
        const QString token = new_token();
        options.insert(QStringLiteral("handle_token"), token);
        request_path_ = request_path(token);
        bus_.connect(PORTAL_SERVICE, request_path_, REQUEST_INTERFACE, QStringLiteral("Response"),
                     this, SLOT(on_response(QDBusMessage)));
        auto message = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH,
                                                      SCREENCAST_INTERFACE, method);
        arguments.append(options);
        message.setArguments(arguments);
        watch(bus_.asyncCall(message), [this](const QDBusMessage& reply) {
            // The portal may put the request elsewhere (older portals did): follow its word.
            const auto path = qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
            if (!path.isEmpty() && path != request_path_) {
                forget_request();
                request_path_ = path;
                bus_.connect(PORTAL_SERVICE, request_path_, REQUEST_INTERFACE,
                             QStringLiteral("Response"), this, SLOT(on_response(QDBusMessage)));
            }
        });
    }

    template <typename OnReply>
    void watch(const QDBusPendingCall& pending, OnReply on_reply) {
        auto* watcher = new QDBusPendingCallWatcher(pending, this);
        const Step step = step_;
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, step, on_reply](QDBusPendingCallWatcher* finished_call) {
                    finished_call->deleteLater();
                    if (step_ != step) {
                        return;
                    }
                    const QDBusMessage reply = finished_call->reply();
                    if (reply.type() == QDBusMessage::ErrorMessage) {
                        fail(error_text(reply));
                        return;
                    }
                    on_reply(reply);
                });
    }

    [[nodiscard]] static QString error_text(const QDBusMessage& reply) {
        const QString name = reply.errorName();
        if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
            name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
            name == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
            return no_screencast_portal_text();
        }
        return translate("The desktop's screen-sharing portal failed: %1")
            .arg(reply.errorMessage());
    }

    void on_session_created(const QVariantMap& results) {
        session_handle_ = results.value(QStringLiteral("session_handle")).toString();
        if (session_handle_.isEmpty()) {
            fail(translate("The desktop's screen-sharing portal gave no session."));
            return;
        }
        bus_.connect(PORTAL_SERVICE, session_handle_, SESSION_INTERFACE, QStringLiteral("Closed"),
                     this, SLOT(on_session_closed()));
        QVariantMap options{
            {QStringLiteral("types"), SOURCE_MONITOR},
            {QStringLiteral("multiple"), false},
            {QStringLiteral("cursor_mode"),
             request_.show_pointer ? CURSOR_EMBEDDED : CURSOR_HIDDEN},
            {QStringLiteral("persist_mode"), PERSIST_UNTIL_REVOKED},
        };
        if (!request_.restore_token.isEmpty()) {
            options.insert(QStringLiteral("restore_token"), request_.restore_token);
        }
        call(Step::SelectingSources, QStringLiteral("SelectSources"),
             {QVariant::fromValue(QDBusObjectPath(session_handle_))}, options);
    }

    void on_started(const QVariantMap& results) {
        result_.restore_token = results.value(QStringLiteral("restore_token")).toString();
        const auto streams = results.value(QStringLiteral("streams"));
        bool found = false;
        if (streams.canConvert<QDBusArgument>()) {
            const auto argument = streams.value<QDBusArgument>();
            argument.beginArray();
            while (!argument.atEnd()) {
                quint32 node = 0;
                QVariantMap properties;
                argument.beginStructure();
                argument >> node >> properties;
                argument.endStructure();
                if (!found) {
                    found = true;
                    result_.node_id = node;
                    const QPoint position = read_pair(properties.value(QStringLiteral("position")));
                    const QPoint size = read_pair(properties.value(QStringLiteral("size")));
                    result_.stream_area = QRect(position, QSize(size.x(), size.y()));
                }
            }
            argument.endArray();
        }
        if (!found) {
            fail(translate("The desktop's screen-sharing portal gave no screen to record."));
            return;
        }
        step_ = Step::OpeningRemote;
        auto message =
            QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, SCREENCAST_INTERFACE,
                                           QStringLiteral("OpenPipeWireRemote"));
        message.setArguments(
            {QVariant::fromValue(QDBusObjectPath(session_handle_)), QVariantMap()});
        watch(bus_.asyncCall(message), [this](const QDBusMessage& reply) {
            const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().value(0));
            // The reply's descriptor closes with the reply: keep a copy of our own.
            const int fd =
                descriptor.isValid() ? fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
            if (fd < 0) {
                fail(translate("The desktop's screen-sharing portal gave no PipeWire connection."));
                return;
            }
            pipewire_fd_ = fd;
            step_ = Step::Open;
            result_.ok = true;
            result_.pipewire_fd = pipewire_fd_;
            emit finished(result_);
        });
    }

    void forget_request() {
        if (!request_path_.isEmpty()) {
            bus_.disconnect(PORTAL_SERVICE, request_path_, REQUEST_INTERFACE,
                            QStringLiteral("Response"), this, SLOT(on_response(QDBusMessage)));
            request_path_.clear();
        }
    }

    void fail(const QString& error) {
        close();
        ScreencastStart result;
        result.error = error;
        emit finished(result);
    }

    // A refusal before anything started still reaches the caller through the event loop.
    void fail_later(const QString& error) {
        QTimer::singleShot(0, this, [this, error] {
            ScreencastStart result;
            result.error = error;
            emit finished(result);
        });
    }

    QDBusConnection bus_;
    ScreencastRequest request_;
    ScreencastStart result_;
    Step step_ = Step::Idle;
    QString request_path_;
    QString session_handle_;
    int pipewire_fd_ = -1;
};

}  // namespace

bool screencast_portal_present() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (names == nullptr) {
        return false;
    }
    // xdg-desktop-portal is usually started by the bus on its first call.
    return names->isServiceRegistered(PORTAL_SERVICE).value() ||
           names->activatableServiceNames().value().contains(PORTAL_SERVICE);
}

std::unique_ptr<ScreencastPortal> make_screencast_portal(const QString& bus_address,
                                                         QObject* parent) {
    return std::make_unique<DbusScreencastPortal>(bus_address, parent);
}

}  // namespace brimsnap

#include "screencast_portal_posix.moc"
