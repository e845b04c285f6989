// Checks the Windows suspension backend for real, run under Wine: a busy child started with
// CREATE_NO_WINDOW (this program with "child NAME") counts into shared memory; the parent
// suspends it, sees the count stand still, resumes it, sees it move, and checks an ended process.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process_suspension.h"

namespace {

int failures = 0;

void check(bool condition, const char* what) {
    std::printf("%s %s\n", condition ? "ok  " : "FAIL", what);
    std::fflush(stdout);
    if (!condition) {
        ++failures;
    }
}

bool contains(const std::vector<std::uint32_t>& ids, DWORD id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

int child_main(const char* mapping_name) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mapping_name);
    if (mapping == nullptr) {
        return 3;
    }
    auto* counter = static_cast<volatile LONG64*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG64)));
    if (counter == nullptr) {
        return 4;
    }
    for (;;) {
        *counter = *counter + 1;
    }
}

// The child's count as it was after `settle_ms` and again `window_ms` later.
struct Window {
    LONG64 before;
    LONG64 after;
};

Window watch(volatile LONG64* counter, DWORD settle_ms, DWORD window_ms) {
    Sleep(settle_ms);
    const LONG64 before = *counter;
    Sleep(window_ms);
    return {before, *counter};
}

bool progresses(volatile LONG64* counter, DWORD timeout_ms) {
    const LONG64 start = *counter;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (GetTickCount64() < deadline) {
        if (*counter != start) {
            return true;
        }
        Sleep(10);
    }
    return *counter != start;
}

// SuspendThread only asks for the stop; a short settle lets it take effect before the count is
// watched, as it also does on Windows for a thread running on another processor.
constexpr DWORD SETTLE_MS = 200;
constexpr DWORD STILL_WINDOW_MS = 500;
constexpr DWORD PROGRESS_TIMEOUT_MS = 10000;

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "child") == 0) {
        return child_main(argv[2]);
    }
    using brimsnap::iterate_process_threads;
    using brimsnap::resume_process;
    using brimsnap::suspend_process;

    const auto own_threads = iterate_process_threads(GetCurrentProcessId());
    check(contains(own_threads, GetCurrentThreadId()), "own process lists the calling thread");

    const std::string mapping_name = "brimsnap_suspension_" + std::to_string(GetCurrentProcessId());
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(LONG64), mapping_name.c_str());
    auto* counter = mapping == nullptr ? nullptr
                                       : static_cast<volatile LONG64*>(MapViewOfFile(
                                             mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG64)));
    if (counter == nullptr) {
        std::printf("FAIL shared memory could not be set up\n");
        return 1;
    }

    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string command_line = "\"" + std::string(program) + "\" child " + mapping_name;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(program, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &child)) {
        std::printf("FAIL busy child could not be started (error %lu)\n", GetLastError());
        return 1;
    }
    const auto child_id = static_cast<std::int64_t>(child.dwProcessId);
    check(progresses(counter, 30000), "busy child counts");

    const auto threads = iterate_process_threads(child_id);
    check(!threads.empty(), "busy child has threads");
    check(contains(threads, child.dwThreadId), "busy child lists its main thread");
    check(!contains(threads, GetCurrentThreadId()), "busy child lists none of the parent's");

    check(suspend_process(child_id), "suspend_process gives true");
    Window frozen = watch(counter, SETTLE_MS, STILL_WINDOW_MS);
    check(frozen.after == frozen.before, "no progress while suspended");
    check(resume_process(child_id), "resume_process gives true");
    check(progresses(counter, PROGRESS_TIMEOUT_MS), "progress after resume");

    // Suspend counts stack: two suspends need two resumes.
    check(suspend_process(child_id) && suspend_process(child_id), "suspend twice");
    check(resume_process(child_id), "first resume gives true");
    frozen = watch(counter, SETTLE_MS, STILL_WINDOW_MS);
    check(frozen.after == frozen.before, "still no progress after one of two resumes");
    check(resume_process(child_id), "second resume gives true");
    check(progresses(counter, PROGRESS_TIMEOUT_MS), "progress after the second resume");

    // A resume of threads that run already succeeds and banks nothing.
    check(resume_process(child_id), "resume of a running process gives true");
    check(progresses(counter, PROGRESS_TIMEOUT_MS), "still progressing after that resume");
    check(suspend_process(child_id), "suspend after the extra resume");
    frozen = watch(counter, SETTLE_MS, STILL_WINDOW_MS);
    check(frozen.after == frozen.before, "one suspend still freezes it");
    check(resume_process(child_id), "resume again");
    check(progresses(counter, PROGRESS_TIMEOUT_MS), "progress again");

    TerminateProcess(child.hProcess, 0);
    check(WaitForSingleObject(child.hProcess, 10000) == WAIT_OBJECT_0, "child ended");
    check(iterate_process_threads(child_id).empty(), "ended process has no threads");
    check(!suspend_process(child_id), "suspend_process of an ended process gives false");
    check(!resume_process(child_id), "resume_process of an ended process gives false");
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    for (const std::int64_t id : {std::int64_t{-1}, std::int64_t{1} << 40}) {
        check(iterate_process_threads(id).empty() && !suspend_process(id) && !resume_process(id),
              "an id no process can have gives nothing");
    }

    UnmapViewOfFile(const_cast<LONG64*>(counter));
    CloseHandle(mapping);
    std::printf("%s: %d failed\n", failures == 0 ? "PASS" : "FAIL", failures);
    return failures == 0 ? 0 : 1;
}
