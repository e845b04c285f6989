#include "platform/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QObject>
#include <QProcess>
#include <cerrno>
#include <ctime>

// A child runs in a process group of its own, led by itself, with a watchdog in the same group:
// a process forked before exec that waits on a life line, a pipe whose only write end is held
// here. The line reads end-of-file when this program lets go of the child or dies in any way
// (quit, crash, SIGKILL, the X server gone), and the watchdog then ends the whole group. Being
// in the group, the watchdog also keeps the group id from being reused while it waits, so a
// group signal from here never reaches a stranger.
namespace brimsnap {

namespace {

// What a SIGTERMed ffmpeg gets to finish its file before the group is killed.
constexpr int GROUP_GRACE_MS = 5000;
constexpr int DRAIN_POLL_MS = 50;
constexpr int FALLBACK_FD_LIMIT = 1024;
// Written on the life line by terminate_child: the group has had its one SIGTERM already.
constexpr char TERMINATED_MARK = 't';

// Holds this program's ends of a child's life line; they close with the process object, or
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

    void mark_terminated() const {
        while (write(write_end_, &TERMINATED_MARK, 1) < 0 && errno == EINTR) {
        }
    }

  private:
    int read_end_;
    int write_end_;
};

LifeLine* life_line_of(QProcess& process) {
    for (QObject* child : process.children()) {
        if (auto* line = dynamic_cast<LifeLine*>(child)) {
            return line;
        }
    }
    return nullptr;
}

// The process group a child leads, or 0 when it leads none (not prepared, or not running).
pid_t child_group(const QProcess& process) {
    const auto pid = static_cast<pid_t>(process.processId());
    return pid > 0 && getpgid(pid) == pid ? pid : 0;
}

// --- The watchdog. It is forked between fork and exec of a child of a threaded program, so
// everything below makes only async-signal-safe calls: no allocation, no stdio, no locks.

void sleep_ms(int ms) {
    timespec rest{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// Parses a decimal number at text, moving text past it; -1 when there is none.
long parse_number(const char*& text, const char* end) {
    long value = -1;
    while (text < end && *text >= '0' && *text <= '9') {
        value = (value < 0 ? 0 : value * 10) + (*text - '0');
        ++text;
    }
    return value;
}

// Whether process pid is alive and in group. /proc/PID/stat reads "PID (NAME) STATE PPID PGRP",
// where NAME may hold spaces and parentheses: the fields are found after the last ')'.
bool alive_in_group(const char* pid_text, pid_t group) {
    char path[64] = "/proc/";
    std::size_t length = 6;
    for (const char* c = pid_text; *c != '\0' && length < sizeof(path) - 6; ++c) {
        path[length++] = *c;
    }
    for (const char* c = "/stat"; *c != '\0'; ++c) {
        path[length++] = *c;
    }
    path[length] = '\0';
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    close(fd);
    if (got <= 0) {
        return false;
    }
    const char* end = buffer + got;
    const char* close_paren = nullptr;
    for (const char* c = buffer; c < end; ++c) {
        if (*c == ')') {
            close_paren = c;
        }
    }
    // ") S PPID PGRP"
    if (close_paren == nullptr || end - close_paren < 4) {
        return false;
    }
    const char state = close_paren[2];
    if (state == 'Z' || state == 'X') {
        return false;
    }
    const char* field = close_paren + 4;
    parse_number(field, end);  // the parent
    if (field >= end || *field != ' ') {
        return false;
    }
    ++field;
    return parse_number(field, end) == group;
}

// Whether any live process but this one is in group; true when /proc can't be read, so that
// the group is killed rather than left.
bool group_has_others(pid_t group) {
    const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return true;
    }
    const pid_t self = getpid();
    alignas(dirent64) char buffer[4096];
    bool found = false;
    while (!found) {
        const ssize_t length = getdents64(dir, buffer, sizeof(buffer));
        if (length <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset < length && !found;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            const long pid = parse_number(name, name + sizeof(entry->d_name));
            if (pid > 0 && *name == '\0' && pid != self) {
                found = alive_in_group(entry->d_name, group);
            }
        }
    }
    close(dir);
    return found;
}

void close_all_but(int keep) {
    if (close_range(0, keep - 1, 0) == 0 && close_range(keep + 1, ~0U, 0) == 0) {
        return;
    }
    for (int fd = 0; fd < FALLBACK_FD_LIMIT; ++fd) {
        if (fd != keep) {
            close(fd);
        }
    }
}

[[noreturn]] void run_watchdog(int read_end, pid_t group) {
    // The group's SIGTERM, from here or from terminate_child, is for the others.
    signal(SIGTERM, SIG_IGN);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &term, nullptr);
    close_all_but(read_end);

    bool terminated = false;
    for (;;) {
        char byte = 0;
        const ssize_t got = read(read_end, &byte, 1);
        if (got > 0) {
            terminated = terminated || byte == TERMINATED_MARK;
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    // Exactly one SIGTERM reaches the group: a second one makes ffmpeg abandon its file.
    if (!terminated) {
        killpg(group, SIGTERM);
    }
    for (int waited = 0; waited < GROUP_GRACE_MS; waited += DRAIN_POLL_MS) {
        if (!group_has_others(group)) {
            _exit(0);
        }
        sleep_ms(DRAIN_POLL_MS);
    }
    killpg(group, SIGKILL);  // this one included
    _exit(0);
}

}  // namespace

void prepare_child_process(QProcess& process) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        // No life line: the child still gets its own group, so stopping it reaches its children.
        process.setChildProcessModifier([] { setpgid(0, 0); });
        return;
    }
    const int read_end = fds[0];
    new LifeLine(fds[0], fds[1], &process);
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([read_end] {
        setpgid(0, 0);
        // The group becomes orphaned when this program dies, and the kernel then continues a
        // paused (stopped) group with SIGHUP + SIGCONT; the SIGHUP must not count as a signal
        // to end on, or the watchdog's SIGTERM would be a second one.
        signal(SIGHUP, SIG_IGN);
        // Blocked across the fork, so that a SIGTERM sent before the watchdog ignores it can't
        // end the watchdog.
        sigset_t term;
        sigset_t previous;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, &previous);
        if (fork() == 0) {
            run_watchdog(read_end, getpgid(0));
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
    });
}

void terminate_child(QProcess& process) {
    const pid_t group = child_group(process);
    if (group == 0) {
        process.terminate();
        return;
    }
    if (LifeLine* line = life_line_of(process)) {
        line->mark_terminated();
    }
    killpg(group, SIGTERM);
}

void kill_child(QProcess& process) {
    const pid_t group = child_group(process);
    if (group == 0) {
        process.kill();
        return;
    }
    killpg(group, SIGKILL);
}

}  // namespace brimsnap
