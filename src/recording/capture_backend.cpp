#include "recording/capture_backend.h"

namespace brimsnap {

CaptureBackend choose_capture_backend(SessionKind kind, const std::function<bool()>& portal_present,
                                      const QProcessEnvironment& environment) {
    const QString forced =
        environment.value(QStringLiteral("BRIMSNAP_CAPTURE")).trimmed().toLower();
    if (forced == QLatin1String("portal")) {
        return CaptureBackend::Portal;
    }
    if (forced == QLatin1String("x11")) {
        return CaptureBackend::Grabber;
    }
    return kind == SessionKind::Wayland && portal_present() ? CaptureBackend::Portal
                                                            : CaptureBackend::Grabber;
}

}  // namespace brimsnap
