#include "platform/process_suspension.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

// Linux counterpart of thread suspension: the threads are listed from /proc, but the whole
// process is stopped with SIGSTOP and continued with SIGCONT, which reach every thread at once.
// A process that leads a process group of its own (every child this program starts does) is
// frozen with its whole group, so a wrapper script's ffmpeg pauses with it.
namespace brimsnap {
namespace {

// How long suspend_process waits for the kernel to report the stop before giving up.
constexpr auto STOP_WAIT_LIMIT = std::chrono::seconds(1);
// Polling with yields (which also let a target queued on this processor run to its stop) usually
// sees the stop within microseconds; sleeps only begin when the target is slow to get there, for
// instance in an uninterruptible wait.
constexpr auto STOP_SPIN_TIME = std::chrono::milliseconds(2);
constexpr auto STOP_FIRST_SLEEP = std::chrono::microseconds(20);
constexpr auto STOP_LONGEST_SLEEP = std::chrono::milliseconds(1);

// Negative ids and 0 mean process groups to kill(), and a wider value would be truncated into
// some other process id: neither may ever reach a signal.
bool is_process_id(std::int64_t process_id) {
    return process_id > 0 && process_id <= std::numeric_limits<pid_t>::max();
}

// Owns a file descriptor for the length of one call.
class ScopedFd {
  public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;

    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    [[nodiscard]] int get() const { return fd_; }

  private:
    int fd_;
};

ScopedFd open_stat(const std::string& stat_path) {
    return ScopedFd(::open(stat_path.c_str(), O_RDONLY | O_CLOEXEC));
}

// The one-letter state from an open /proc/<pid>/stat or /proc/<pid>/task/<tid>/stat, read afresh
// from its start, or 0 when it can't be read (the process or thread is gone). The command name
// before it is in parentheses and may itself hold spaces and parentheses, so the state is found
// after the last ')'.
char read_state(const ScopedFd& stat) {
    char buffer[1024];
    const ssize_t length = stat.valid() ? ::pread(stat.get(), buffer, sizeof(buffer), 0) : -1;
    if (length <= 0) {
        return 0;
    }
    const std::string_view text(buffer, static_cast<std::size_t>(length));
    const std::size_t close_paren = text.rfind(')');
    if (close_paren == std::string_view::npos || close_paren + 2 >= text.size()) {
        return 0;
    }
    return text[close_paren + 2];
}

char read_state(const std::string& stat_path) {
    return read_state(open_stat(stat_path));
}

bool has_ended(char state) {
    return state == 0 || state == 'Z' || state == 'X';
}

// A tracee shows 't' where others show 'T'; either way none of its code runs.
bool is_stopped(char state) {
    return state == 'T' || state == 't';
}

std::string proc_dir(std::int64_t process_id) {
    return "/proc/" + std::to_string(process_id);
}

std::string task_stat_path(std::int64_t process_id, std::uint32_t thread_id) {
    return proc_dir(process_id) + "/task/" + std::to_string(thread_id) + "/stat";
}

std::vector<std::uint32_t> list_task_dir(std::int64_t process_id) {
    std::vector<std::uint32_t> thread_ids;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(
        ::opendir((proc_dir(process_id) + "/task").c_str()), &::closedir);
    if (!dir) {
        return thread_ids;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        std::uint32_t thread_id = 0;
        const auto [end, error] =
            std::from_chars(name.data(), name.data() + name.size(), thread_id);
        if (error == std::errc() && end == name.data() + name.size() && thread_id > 0) {
            thread_ids.push_back(thread_id);
        }
    }
    return thread_ids;
}

// Waits until each thread is stopped or gone, giving up at deadline; true when at least one
// was seen stopped. The leader can show the stop before the last of its siblings has reached
// it, so every thread is checked, in the common case with one read each once the first has
// stopped.
bool wait_until_stopped(std::int64_t process_id, const std::vector<std::uint32_t>& thread_ids,
                        std::chrono::steady_clock::time_point spin_until,
                        std::chrono::steady_clock::time_point deadline) {
    auto sleep = std::chrono::microseconds(STOP_FIRST_SLEEP);
    bool any_stopped = false;
    for (const std::uint32_t thread_id : thread_ids) {
        // Opened once and read again from the start on every poll.
        const ScopedFd stat = open_stat(task_stat_path(process_id, thread_id));
        for (;;) {
            const char state = read_state(stat);
            if (is_stopped(state)) {
                any_stopped = true;
                break;
            }
            if (has_ended(state)) {
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return false;
            }
            if (now < spin_until) {
                sched_yield();
            } else {
                std::this_thread::sleep_for(sleep);
                sleep = std::min<std::chrono::microseconds>(sleep * 2, STOP_LONGEST_SLEEP);
            }
        }
    }
    return any_stopped;
}

// The group field of /proc/PID/stat ("PID (NAME) STATE PPID PGRP ..."), or -1.
pid_t read_group(const std::string& stat_path) {
    const ScopedFd stat = open_stat(stat_path);
    char buffer[1024];
    const ssize_t length = stat.valid() ? ::pread(stat.get(), buffer, sizeof(buffer), 0) : -1;
    if (length <= 0) {
        return -1;
    }
    const std::string_view text(buffer, static_cast<std::size_t>(length));
    const std::size_t close_paren = text.rfind(')');
    if (close_paren == std::string_view::npos) {
        return -1;
    }
    // ") S PPID PGRP": skip the state and the parent.
    std::size_t field = close_paren + 2;
    for (int skip = 0; skip < 2; ++skip) {
        field = text.find(' ', field);
        if (field == std::string_view::npos) {
            return -1;
        }
        ++field;
    }
    pid_t group = -1;
    const auto [end, error] =
        std::from_chars(text.data() + field, text.data() + text.size(), group);
    return error == std::errc() ? group : -1;
}

// Every process of a process group, zombie leaders included (their threads may live on).
std::vector<pid_t> group_members(pid_t group) {
    std::vector<pid_t> members;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), &::closedir);
    if (!dir) {
        return members;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error == std::errc() && end == name.data() + name.size() && pid > 0 &&
            read_group(proc_dir(pid) + "/stat") == group) {
            members.push_back(pid);
        }
    }
    return members;
}

// The processes a signal for process_id reaches: its group when it leads one, else itself;
// target is what kill() takes for that.
struct SignalScope {
    pid_t target;
    std::vector<pid_t> members;
};

SignalScope signal_scope(pid_t pid) {
    if (::getpgid(pid) == pid) {
        return {-pid, {}};
    }
    return {pid, {pid}};
}

std::vector<pid_t> members_of(SignalScope& scope) {
    if (scope.target < 0 && scope.members.empty()) {
        scope.members = group_members(-scope.target);
    }
    return scope.members;
}

}  // namespace

std::vector<std::uint32_t> iterate_process_threads(std::int64_t process_id) {
    if (!is_process_id(process_id)) {
        return {};
    }
    std::vector<std::uint32_t> thread_ids = list_task_dir(process_id);
    if (thread_ids.empty()) {
        return thread_ids;
    }
    // A zombie leader usually means the process has ended, but it also shows when only the main
    // thread has exited while others run on; then the live ones are the process's threads.
    if (has_ended(read_state(proc_dir(process_id) + "/stat"))) {
        std::erase_if(thread_ids, [&](std::uint32_t thread_id) {
            return has_ended(read_state(task_stat_path(process_id, thread_id)));
        });
    }
    return thread_ids;
}

// Both signal first and list the threads after: the listing then overlaps the kernel's work on
// the target. A signal to a zombie does nothing, and the ids that kill() reads as groups never
// get this far.
bool suspend_process(std::int64_t process_id) {
    if (!is_process_id(process_id)) {
        return false;
    }
    SignalScope scope = signal_scope(static_cast<pid_t>(process_id));
    if (::kill(scope.target, SIGSTOP) != 0) {
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    bool any_stopped = false;
    bool all_stopped = true;
    for (const pid_t member : members_of(scope)) {
        const std::vector<std::uint32_t> thread_ids = iterate_process_threads(member);
        if (thread_ids.empty()) {
            continue;
        }
        if (wait_until_stopped(member, thread_ids, start + STOP_SPIN_TIME,
                               start + STOP_WAIT_LIMIT)) {
            any_stopped = true;
        } else if (!iterate_process_threads(member).empty()) {
            all_stopped = false;
            break;
        }
    }
    if (any_stopped && all_stopped) {
        return true;
    }
    // Not stopped in time (stuck in the kernel, or gone): cancel the stop that may still be
    // pending, so a process reported as not paused does not freeze later.
    ::kill(scope.target, SIGCONT);
    return false;
}

bool resume_process(std::int64_t process_id) {
    if (!is_process_id(process_id)) {
        return false;
    }
    SignalScope scope = signal_scope(static_cast<pid_t>(process_id));
    if (::kill(scope.target, SIGCONT) != 0) {
        return false;
    }
    const std::vector<pid_t> members = members_of(scope);
    return std::any_of(members.begin(), members.end(),
                       [](pid_t member) { return !iterate_process_threads(member).empty(); });
}

}  // namespace brimsnap
