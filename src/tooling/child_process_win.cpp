#include "tooling/child_process.h"

#include <windows.h>
#include <QProcess>

namespace brimsnap {

void prepare_child_process(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NO_WINDOW; });
}

void terminate_child(QProcess& process) {
    process.kill();
}

void kill_child(QProcess& process) {
    process.kill();
}

}  // namespace brimsnap
