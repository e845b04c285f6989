#include "platform/child_process.h"

#include <windows.h>

#include <QObject>
#include <QProcess>

#include "platform/child_job_win.h"

// Every child starts suspended and is put in a job of its own before its first instruction, so
// nothing it starts escapes the job. The job's handle closes with the process object, or with
// the program however it ends, and Windows then ends whatever still runs in it.
namespace brimsnap {

namespace {

class ChildJob : public QObject {
  public:
    explicit ChildJob(QObject* parent) : QObject(parent), job_(create_child_job()) {}
    ~ChildJob() override {
        if (job_ != nullptr) {
            CloseHandle(job_);
        }
    }
    ChildJob(const ChildJob&) = delete;
    ChildJob& operator=(const ChildJob&) = delete;

    [[nodiscard]] HANDLE job() const { return job_; }
    // Where QProcess's CreateProcess call leaves the new process's handles.
    PROCESS_INFORMATION* created = nullptr;

  private:
    HANDLE job_;
};

ChildJob* job_of(QProcess& process) {
    for (QObject* child : process.children()) {
        if (auto* job = dynamic_cast<ChildJob*>(child)) {
            return job;
        }
    }
    return nullptr;
}

}  // namespace

void prepare_child_process(QProcess& process) {
    auto* job = new ChildJob(&process);
    process.setCreateProcessArgumentsModifier([job](QProcess::CreateProcessArguments* arguments) {
        // Its own console process group, so that Ctrl-Break reaches it and its children only.
        arguments->flags |= CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED;
        job->created = arguments->processInformation;
    });
    // QProcess reports Running straight after CreateProcess, on the thread that started it.
    QObject::connect(
        &process, &QProcess::stateChanged, job,
        [job](QProcess::ProcessState state) {
            if (state == QProcess::Running && job->created != nullptr) {
                adopt_suspended_child(job->job(), job->created->hProcess, job->created->hThread);
                job->created = nullptr;
            }
        },
        Qt::DirectConnection);
}

void terminate_child(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    if (send_ctrl_break(static_cast<std::uint32_t>(process.processId()))) {
        return;
    }
    ChildJob* job = job_of(process);
    if (job == nullptr || !end_job(job->job())) {
        process.kill();
    }
}

void kill_child(QProcess& process) {
    ChildJob* job = job_of(process);
    if (job == nullptr || !end_job(job->job())) {
        process.kill();
    }
}

}  // namespace brimsnap
