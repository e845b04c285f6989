#pragma once

#include <QProcessEnvironment>
#include <functional>

#include "platform/session_kind.h"

namespace brimsnap {

// How the screen reaches the recorder: ffmpeg's own grabber (x11grab on X11, gdigrab or
// ddagrab on Windows), or the desktop's screen-sharing portal with its PipeWire frames.
enum class CaptureBackend { Grabber, Portal };

// The portal in a Wayland session that has one (portal_present is asked only then), the
// grabber otherwise. BRIMSNAP_CAPTURE=x11 or =portal decides instead; it is there for tests.
CaptureBackend choose_capture_backend(
    SessionKind kind, const std::function<bool()>& portal_present,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

}  // namespace brimsnap
