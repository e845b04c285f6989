#pragma once

class QProcess;

namespace brimsnap {

// Every child the program starts goes through this: on Windows it gets no console window.
void prepare_child_process(QProcess& process);

}  // namespace brimsnap
