#include <windows.h>

#include <QMetaObject>
#include <atomic>

#include "platform/termination.h"

namespace brimsnap {

namespace {

std::atomic<TerminationRequests*> listener = nullptr;

// Runs on a thread of the system's: the request is queued onto the event loop.
BOOL WINAPI on_console_event(DWORD /*event*/) {
    TerminationRequests* target = listener.load();
    if (target == nullptr) {
        return FALSE;
    }
    QMetaObject::invokeMethod(target, &TerminationRequests::received, Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent) {
    TerminationRequests* none = nullptr;
    if (!listener.compare_exchange_strong(none, this)) {
        return;
    }
    if (SetConsoleCtrlHandler(on_console_event, TRUE) == 0) {
        listener = nullptr;
        return;
    }
    listening_ = true;
}

TerminationRequests::~TerminationRequests() {
    if (listening_) {
        SetConsoleCtrlHandler(on_console_event, FALSE);
        listener = nullptr;
    }
}

}  // namespace brimsnap
