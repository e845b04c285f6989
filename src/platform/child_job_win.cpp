#include "platform/child_job_win.h"

#include <mutex>

namespace brimsnap {

namespace {

// What a process ended by its job reports as exit code.
constexpr UINT JOB_END_EXIT_CODE = 1;

}  // namespace

HANDLE create_child_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) ==
        FALSE) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

bool adopt_suspended_child(HANDLE job, HANDLE process, HANDLE thread) {
    const bool adopted = job != nullptr && AssignProcessToJobObject(job, process) != FALSE;
    ResumeThread(thread);
    return adopted;
}

bool send_ctrl_break(std::uint32_t process_id) {
    // A process has at most one console: attaching to the child's is one at a time, and only
    // for a program that has none of its own.
    static std::mutex console;
    const std::lock_guard<std::mutex> lock(console);
    if (AttachConsole(process_id) == FALSE) {
        return false;
    }
    const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process_id) != FALSE;
    FreeConsole();
    return sent;
}

bool end_job(HANDLE job) {
    return job != nullptr && TerminateJobObject(job, JOB_END_EXIT_CODE) != FALSE;
}

}  // namespace brimsnap
