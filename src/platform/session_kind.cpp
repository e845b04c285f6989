#include "platform/session_kind.h"

#include <QCoreApplication>

namespace brimsnap {

SessionKind detect_session_kind(const QProcessEnvironment& environment) {
    const bool wayland_type =
        environment.value(QStringLiteral("XDG_SESSION_TYPE")).trimmed().toLower() ==
        QLatin1String("wayland");
    const bool wayland_display = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    return wayland_type || wayland_display ? SessionKind::Wayland : SessionKind::X11;
}

QString wayland_status() {
    return QCoreApplication::translate(
        "brimsnap", "Wayland session: only X11 windows can be recorded, the rest comes out black.");
}

QString wayland_recording_question() {
    return QCoreApplication::translate(
        "brimsnap",
        "No screen-sharing portal answered on this desktop; install xdg-desktop-portal and the "
        "portal of your desktop (…-gnome, …-kde or …-wlr). Only X11 windows can be "
        "recorded.\n\n"
        "Record anyway?");
}

}  // namespace brimsnap
