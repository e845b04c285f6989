#pragma once

class QProcess;

namespace brimsnap {

// Every child the program starts goes through this: on Windows it gets no console window.
void prepare_child_process(QProcess& process);

// Asks a child and everything it started to end (SIGTERM to its process group on Linux).
void terminate_child(QProcess& process);
// Ends a child and everything it started at once.
void kill_child(QProcess& process);

}  // namespace brimsnap
