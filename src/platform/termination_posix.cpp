#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>

#include "platform/termination.h"

namespace brimsnap {

namespace {

constexpr std::array<int, 3> HEARD = {SIGTERM, SIGINT, SIGHUP};

// A signal handler may do next to nothing: it writes a byte that the event loop reads.
int pipe_fds[2] = {-1, -1};

void on_signal(int /*signal*/) {
    const char byte = 1;
    const ssize_t written = write(pipe_fds[1], &byte, 1);
    (void)written;  // a full pipe already holds a request
}

}  // namespace

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent) {
    if (pipe_fds[0] >= 0 || pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(pipe_fds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        std::array<char, 16> bytes{};
        while (read(pipe_fds[0], bytes.data(), bytes.size()) > 0) {
        }
        emit received();
    });
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int heard : HEARD) {
        sigaction(heard, &action, nullptr);
    }
    listening_ = true;
}

TerminationRequests::~TerminationRequests() {
    if (!listening_) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int heard : HEARD) {
        sigaction(heard, &action, nullptr);
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    pipe_fds[0] = pipe_fds[1] = -1;
}

}  // namespace brimsnap
