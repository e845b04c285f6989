#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

namespace brimsnap {

// What a screen-sharing session is asked for.
struct ScreencastRequest {
    // The pointer drawn into the frames (embedded) or left out (hidden).
    bool show_pointer = true;
    // From the last session; with it the desktop shares the same monitor without asking.
    QString restore_token;
};

// The outcome of starting a session: either a PipeWire stream to read, or the cause in words.
struct ScreencastStart {
    bool ok = false;
    QString error;
    // The PipeWire node of the monitor's stream, and the remote it is reached through. The
    // descriptor belongs to the portal object and stays open until the session is closed.
    quint32 node_id = 0;
    int pipewire_fd = -1;
    // The monitor's place and size in the desktop's logical pixels, when the portal says.
    QRect stream_area;
    // To give in next time; empty when the desktop gave none.
    QString restore_token;
};

// The desktop's ScreenCast portal: one session at a time, every step asynchronous on the
// caller's event loop. Platforms without the portal answer every start with an error.
class ScreencastPortal : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Starts a session; finished() tells how it went. A second start while one is under way or
    // open is refused through finished().
    virtual void start(const ScreencastRequest& request) = 0;
    // Ends the session (and the stream with it) and closes the PipeWire descriptor.
    virtual void close() = 0;

  signals:
    void finished(const brimsnap::ScreencastStart& result);
    // The desktop ended an open session (the user stopped sharing, the monitor went).
    void session_closed();
};

// bus_address names a D-Bus bus to use instead of the session bus (for tests).
std::unique_ptr<ScreencastPortal> make_screencast_portal(const QString& bus_address = {},
                                                         QObject* parent = nullptr);

// Whether the session bus has the desktop's portal, running or to be started on demand.
bool screencast_portal_present();

// The texts the portal's faults are told with.
QString screen_sharing_refused_text();
QString no_screencast_portal_text();

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::ScreencastStart)
