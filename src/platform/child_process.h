#pragma once

class QProcess;

namespace brimsnap {

// Every child the program starts goes through this before start(). The child then runs in a
// process group of its own (a job object on Windows) together with whatever it starts, and that
// group never outlives this program, however the program ends. It takes the process's child
// modifier (Linux) or create-process modifier (Windows): set no other.
void prepare_child_process(QProcess& process);

// Asks a child and everything it started to end: one SIGTERM to its process group on Linux,
// Ctrl-Break to its console on Windows (or, where that can't be sent, the end of its job).
// Send it once: ffmpeg abandons its output on a second SIGTERM.
void terminate_child(QProcess& process);
// Ends a child and everything it started at once.
void kill_child(QProcess& process);

}  // namespace brimsnap
