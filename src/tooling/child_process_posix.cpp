#include "tooling/child_process.h"

#include <QProcess>

namespace brimsnap {

// Nothing to do: there is no console window to suppress on X11.
void prepare_child_process(QProcess& /*process*/) {}

void terminate_child(QProcess& process) {
    process.terminate();
}

void kill_child(QProcess& process) {
    process.kill();
}

}  // namespace brimsnap
