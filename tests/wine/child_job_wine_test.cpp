// Checks a child's job for real, run under Wine: a child started suspended and put in its job
// starts a grandchild; ending the job, or closing its last handle, ends both.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/child_job_win.h"

using namespace brimsnap;

namespace {

int failures = 0;

void check(bool condition, const char* what) {
    std::printf("%s %s\n", condition ? "ok  " : "FAIL", what);
    std::fflush(stdout);
    if (!condition) {
        ++failures;
    }
}

std::string self_path() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

HANDLE start(const std::string& arguments, DWORD flags, PROCESS_INFORMATION& info) {
    std::string command = "\"" + self_path() + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    info = {};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                       &startup, &info) == FALSE) {
        return nullptr;
    }
    return info.hProcess;
}

// Starts a grandchild and publishes its id in the mapping, then waits to be ended.
int spawner_main(const char* mapping_name) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mapping_name);
    if (mapping == nullptr) {
        return 3;
    }
    auto* id = static_cast<volatile LONG*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)));
    PROCESS_INFORMATION info{};
    if (id == nullptr || start("sleeper", CREATE_NO_WINDOW, info) == nullptr) {
        return 4;
    }
    *id = static_cast<LONG>(info.dwProcessId);
    Sleep(INFINITE);
    return 0;
}

bool ended_within(HANDLE process, DWORD ms) {
    return process != nullptr && WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
}

// One child with its grandchild in a new job; end_job ends it, or else the last handle closes.
void run_round(bool by_end_job) {
    const char* mapping_name = by_end_job ? "brimsnap-job-test-end" : "brimsnap-job-test-close";
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(LONG), mapping_name);
    auto* id = static_cast<volatile LONG*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG)));
    *id = 0;

    HANDLE job = create_child_job();
    check(job != nullptr, "job created");
    PROCESS_INFORMATION child{};
    start(std::string("spawner ") + mapping_name,
          CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, child);
    check(child.hProcess != nullptr, "child started suspended");
    check(adopt_suspended_child(job, child.hProcess, child.hThread), "child put in the job");
    for (int i = 0; i < 200 && *id == 0; ++i) {
        Sleep(50);
    }
    HANDLE grandchild = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                    static_cast<DWORD>(*id));
    check(grandchild != nullptr, "grandchild started");
    // Wine doesn't answer IsProcessInJob; the job's end reaching the grandchild shows it.
    check(!ended_within(grandchild, 300), "grandchild runs");

    if (by_end_job) {
        check(end_job(job), "job ended");
    } else {
        CloseHandle(job);
        job = nullptr;
    }
    check(ended_within(child.hProcess, 5000),
          by_end_job ? "end_job ends the child" : "closing the job ends the child");
    check(ended_within(grandchild, 5000),
          by_end_job ? "end_job ends the grandchild" : "closing the job ends the grandchild");

    if (job != nullptr) {
        CloseHandle(job);
    }
    if (grandchild != nullptr) {
        CloseHandle(grandchild);
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    UnmapViewOfFile(const_cast<LONG*>(id));
    CloseHandle(mapping);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "spawner") == 0) {
        return spawner_main(argv[2]);
    }
    if (argc > 1 && std::strcmp(argv[1], "sleeper") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    run_round(true);
    run_round(false);
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
