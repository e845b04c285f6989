#include <fcntl.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "platform/screencast_portal.h"

using namespace brimsnap;

namespace {

// What the desktop's backend logged from this run: the options it was given.
QByteArray backend_log() {
    QFile file(qEnvironmentVariable("BRIMSNAP_PORTAL_BACKEND_LOG"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

ScreencastStart start_session(ScreencastPortal& portal, const ScreencastRequest& request) {
    QSignalSpy finished(&portal, &ScreencastPortal::finished);
    portal.start(request);
    if (!finished.wait(20000)) {
        return {};
    }
    return finished.at(0).at(0).value<ScreencastStart>();
}

}  // namespace

// Runs inside tests/wayland/session.sh: a headless sway with one 1920x1080 output and the
// wlroots portal, its chooser off.
class TestScreencastPortalWayland : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        qRegisterMetaType<ScreencastStart>();
        QVERIFY2(!qEnvironmentVariableIsEmpty("BRIMSNAP_PORTAL_BACKEND_LOG"),
                 "run through tests/wayland/session.sh");
    }

    void session_gives_a_stream_and_a_token() {
        const auto portal = make_screencast_portal();
        const qsizetype log_start = backend_log().size();
        const auto result = start_session(*portal, {.show_pointer = true, .restore_token = {}});
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.error.isEmpty());
        QVERIFY(result.node_id > 0);
        QVERIFY(result.pipewire_fd >= 0);
        QCOMPARE(result.stream_area.size(), QSize(1920, 1080));
        QVERIFY(!result.restore_token.isEmpty());
        QVERIFY(backend_log().mid(log_start).contains("option cursor_mode:2"));
        token_ = result.restore_token;

        // A second start while the session is open is refused and leaves it open.
        QSignalSpy closed(portal.get(), &ScreencastPortal::session_closed);
        QSignalSpy finished(portal.get(), &ScreencastPortal::finished);
        portal->start({});
        QVERIFY(finished.wait(5000));
        QVERIFY(!finished.at(0).at(0).value<ScreencastStart>().ok);
        QCOMPARE(closed.count(), 0);
        portal->close();
    }

    void token_restores_the_monitor_and_pointer_mode_reaches_the_portal() {
        QVERIFY(!token_.isEmpty());
        const auto portal = make_screencast_portal();
        const qsizetype log_start = backend_log().size();
        const auto result =
            start_session(*portal, {.show_pointer = false, .restore_token = token_});
        QVERIFY2(result.ok, qPrintable(result.error));
        const QByteArray log = backend_log().mid(log_start);
        QVERIFY(log.contains("option cursor_mode:1"));
        QVERIFY(log.contains("restore data available"));
        QVERIFY(!result.restore_token.isEmpty());
        QVERIFY(result.pipewire_fd >= 0);
    }

    void closed_session_ends_the_descriptor() {
        const auto portal = make_screencast_portal();
        const auto result = start_session(*portal, {});
        QVERIFY2(result.ok, qPrintable(result.error));
        const int fd = result.pipewire_fd;
        portal->close();
        // The descriptor is gone with the session, and a new session starts afresh.
        QCOMPARE(is_open(fd), false);
        const auto again = start_session(*portal, {});
        QVERIFY2(again.ok, qPrintable(again.error));
    }

  private:
    QString token_;
};

QTEST_MAIN(TestScreencastPortalWayland)
#include "test_screencast_portal_wayland.moc"
