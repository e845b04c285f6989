#include <windows.h>

#include <QProcess>

#include "recording/recorder_platform.h"

namespace brimsnap {

namespace {

// One job for the program's whole life: when the program ends, however it ends, Windows closes
// the handle and the job's kill-on-close limit ends every recorder in it.
HANDLE recorder_job() {
    static const HANDLE job = [] {
        HANDLE handle = CreateJobObjectW(nullptr, nullptr);
        if (handle != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits,
                                    sizeof(limits));
        }
        return handle;
    }();
    return job;
}

}  // namespace

RecordPlatform current_record_platform() {
    return RecordPlatform::Windows;
}

QString record_display() {
    return {};
}

void prepare_recorder_process(QProcess& /*process*/) {}

void adopt_recorder_process(QProcess& process) {
    const HANDLE job = recorder_job();
    if (job == nullptr) {
        return;
    }
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                               static_cast<DWORD>(process.processId()));
    if (child != nullptr) {
        AssignProcessToJobObject(job, child);
        CloseHandle(child);
    }
}

}  // namespace brimsnap
