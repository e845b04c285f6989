#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>
#include <csignal>

#include "recording/recorder_platform.h"

namespace brimsnap {

RecordPlatform current_record_platform() {
    return RecordPlatform::X11;
}

QString record_display() {
    return qEnvironmentVariable("DISPLAY");
}

void prepare_recorder_process(QProcess& process) {
    const pid_t parent = getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent] {
        // ffmpeg finishes the clip on SIGTERM, so that is what the program's death sends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);  // the parent died before the request took hold
        }
        // Its own group becomes orphaned when the program dies, and the kernel then continues
        // a paused (stopped) group with SIGHUP + SIGCONT, so the pending SIGTERM is acted on.
        setpgid(0, 0);
        signal(SIGHUP, SIG_IGN);
    });
}

void adopt_recorder_process(QProcess& /*process*/) {}

}  // namespace brimsnap
