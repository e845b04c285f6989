#include <windows.h>

#include <QWidget>

#include "platform/capture_exclusion.h"

namespace brimsnap {

namespace {

// WDA_EXCLUDEFROMCAPTURE, which older SDK and mingw headers lack.
constexpr DWORD EXCLUDE_FROM_CAPTURE = 0x00000011;

}  // namespace

void exclude_from_capture(QWidget& window) {
    // winId() creates the native window if it doesn't exist yet.
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    // Windows before 10 version 2004 refuses the value and leaves the window capturable; nothing
    // better is on offer there, so the failure is not reported.
    SetWindowDisplayAffinity(hwnd, EXCLUDE_FROM_CAPTURE);
}

}  // namespace brimsnap
