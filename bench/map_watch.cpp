// Launches a program and reports, from outside it, how long it took until its first top-level
// window was mapped (MapNotify on the root window), then its idle resident memory.
//
//   map_watch [--idle-ms N] -- PROGRAM ARGS...   prints "map_ms=... rss_kb=..."
//   map_watch --exit -- PROGRAM ARGS...          prints "exit_ms=..." (no window expected)
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

pid_t launch(char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The measured program's own output is no part of the figures.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv);
        std::perror("exec");
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    int idle_ms = 1500;
    bool exit_mode = false;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--idle-ms") == 0 && i + 1 < argc) {
            idle_ms = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--exit") == 0) {
            exit_mode = true;
        } else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: map_watch [--idle-ms N | --exit] -- PROGRAM ARGS...\n");
        return 2;
    }
    char** command = argv + i;

    if (exit_mode) {
        const Clock::time_point start = Clock::now();
        const pid_t pid = launch(command);
        int status = 0;
        waitpid(pid, &status, 0);
        std::printf("exit_ms=%.1f\n", ms_since(start));
        return 0;
    }

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "map_watch: cannot open the X display\n");
        return 2;
    }
    // Listening before the launch, so the map can't be missed; without a window manager every
    // top-level window is a direct child of the root.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    const pid_t pid = launch(command);
    double map_ms = -1;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (map_ms < 0 && ms_since(start) < 30000) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) {
                map_ms = ms_since(start);
                break;
            }
        }
        if (map_ms < 0) {
            poll(&fd, 1, 5);
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "map_watch: the program ended before showing a window\n");
            return 1;
        }
    }
    if (map_ms < 0) {
        std::fprintf(stderr, "map_watch: no window within 30 s\n");
        stop(pid);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
    const long rss = rss_kb(pid);
    stop(pid);
    XCloseDisplay(display);
    std::printf("map_ms=%.1f rss_kb=%ld\n", map_ms, rss);
    return 0;
}
