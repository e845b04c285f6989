#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace brimsnap {

// The desktop session the program runs in. Under Wayland it runs through XWayland, where
// x11grab sees only the X11 windows: everything else comes out black.
enum class SessionKind { X11, Wayland };

SessionKind detect_session_kind(
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The status that tells a Wayland session without a screen-sharing portal, and the box shown
// there before its first recording.
QString wayland_status();
QString wayland_recording_question();

}  // namespace brimsnap
