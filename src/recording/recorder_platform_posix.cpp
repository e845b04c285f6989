#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QProcess>
#include <cerrno>
#include <csignal>

#include "recording/recorder_platform.h"

namespace brimsnap {

namespace {

constexpr int MAX_INHERITED_FD = 1024;

// Holds this program's end of the recorder's life line; it closes with the process object, or
// with the program, however the program ends.
class LifeLine : public QObject {
  public:
    LifeLine(int read_end, int write_end, QObject* parent)
        : QObject(parent), read_end_(read_end), write_end_(write_end) {}
    ~LifeLine() override {
        close(read_end_);
        close(write_end_);
    }
    LifeLine(const LifeLine&) = delete;
    LifeLine& operator=(const LifeLine&) = delete;

  private:
    int read_end_;
    int write_end_;
};

}  // namespace

RecordPlatform current_record_platform() {
    return RecordPlatform::X11;
}

QString record_display() {
    return qEnvironmentVariable("DISPLAY");
}

// ffmpeg keeps recording when its stdin closes, so a crash of this program must end it another
// way. ffmpeg finishes the clip on one SIGTERM but abandons the file on a second one, and
// PR_SET_PDEATHSIG fires again each time the child is handed to another dying thread of ours;
// so a watchdog sends exactly one SIGTERM once the life line (a pipe whose only write end is
// ours) reads end-of-file.
void prepare_recorder_process(QProcess& process) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    const int read_end = fds[0];
    new LifeLine(fds[0], fds[1], &process);
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([read_end] {
        // Its own group becomes orphaned when this program dies, and the kernel then continues
        // a paused (stopped) group with SIGHUP + SIGCONT, so the SIGTERM is acted on.
        setpgid(0, 0);
        signal(SIGHUP, SIG_IGN);
        const pid_t recorder = getpid();
        if (fork() == 0) {
            for (int fd = 0; fd < MAX_INHERITED_FD; ++fd) {
                if (fd != read_end) {
                    close(fd);
                }
            }
            char byte = 0;
            while (read(read_end, &byte, 1) < 0 && errno == EINTR) {
            }
            // Still the recorder's child: the recorder hasn't ended, so it is the one to stop.
            if (getppid() == recorder) {
                kill(recorder, SIGTERM);
            }
            _exit(0);
        }
    });
}

void adopt_recorder_process(QProcess& /*process*/) {}

}  // namespace brimsnap
