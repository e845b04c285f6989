// Measures suspend_process and resume_process against a bare kill() doing the same job, on a
// forked child that counts into shared memory as fast as it can.
// Usage: bench_suspend [--rounds N] [--threads N]
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_suspension.h"

namespace {

using Clock = std::chrono::steady_clock;

char read_state(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char buffer[1024];
    const ssize_t length = ::read(fd, buffer, sizeof(buffer) - 1);
    ::close(fd);
    if (length <= 0) {
        return 0;
    }
    buffer[length] = 0;
    const char* close_paren = std::strrchr(buffer, ')');
    return close_paren != nullptr && close_paren[1] == ' ' ? close_paren[2] : 0;
}

// The best a caller can do by hand: poll each thread's state until the kernel reports the stop.
// The paths are made once, outside the timing.
void wait_stopped(const std::vector<std::string>& stat_paths) {
    for (const std::string& path : stat_paths) {
        while (read_state(path) != 'T') {
            sched_yield();
        }
    }
}

void wait_counting(const std::atomic<unsigned long long>* counter) {
    const unsigned long long start = counter->load(std::memory_order_relaxed);
    while (counter->load(std::memory_order_relaxed) == start) {
        sched_yield();
    }
}

double micros(Clock::duration elapsed) {
    return std::chrono::duration<double, std::micro>(elapsed).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

[[noreturn]] void count_forever(std::atomic<unsigned long long>* counter) {
    for (;;) {
        counter->fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 200;
    int threads = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--threads") == 0) {
            threads = std::max(1, std::atoi(argv[i + 1]));
        }
    }

    void* shared = mmap(nullptr, sizeof(std::atomic<unsigned long long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    auto* counter = new (shared) std::atomic<unsigned long long>(0);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        for (int i = 1; i < threads; ++i) {
            std::thread(count_forever, counter).detach();
        }
        count_forever(counter);
    }
    wait_counting(counter);
    while (brimsnap::iterate_process_threads(pid).size() < static_cast<std::size_t>(threads)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::string> stat_paths;
    for (const std::uint32_t thread_id : brimsnap::iterate_process_threads(pid)) {
        stat_paths.push_back("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread_id) +
                             "/stat");
    }

    std::vector<double> bare_stop, bare_run, lib_stop, lib_run;
    bool all_ok = true;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so neither always meets a freshly woken child.
        for (int turn = 0; turn < 2; ++turn) {
            const bool bare = (turn == 0) == (round % 2 == 0);
            auto start = Clock::now();
            if (bare) {
                ::kill(pid, SIGSTOP);
            } else {
                all_ok = brimsnap::suspend_process(pid) && all_ok;
            }
            wait_stopped(stat_paths);
            (bare ? bare_stop : lib_stop).push_back(micros(Clock::now() - start));

            start = Clock::now();
            if (bare) {
                ::kill(pid, SIGCONT);
            } else {
                all_ok = brimsnap::resume_process(pid) && all_ok;
            }
            wait_counting(counter);
            (bare ? bare_run : lib_run).push_back(micros(Clock::now() - start));
        }
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    const double stop_ratio = median(lib_stop) / median(bare_stop);
    const double run_ratio = median(lib_run) / median(bare_run);
    std::printf("child threads: %d, rounds: %d\n", threads, rounds);
    std::printf(
        "suspend until stopped: median %8.1f us   bare kill(SIGSTOP)+wait %8.1f us   "
        "ratio %.2f\n",
        median(lib_stop), median(bare_stop), stop_ratio);
    std::printf(
        "resume until running:  median %8.1f us   bare kill(SIGCONT)+wait %8.1f us   "
        "ratio %.2f\n",
        median(lib_run), median(bare_run), run_ratio);
    std::printf("goal: ratio 1.5 or less\n");
    if (!all_ok) {
        std::printf("some suspend_process/resume_process call gave false\n");
        return 1;
    }
    return 0;
}
