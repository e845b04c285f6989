#pragma once

#include <windows.h>

#include <cstdint>

// The Windows side of a child's lifetime, without Qt, so that a small test program built with
// mingw-w64 can run it under Wine.
namespace brimsnap {

// A job whose processes all end when its last handle closes (however this program ends), or
// nullptr.
HANDLE create_child_job();
// Puts a process created suspended into job, then lets its first thread run: whatever it
// starts from then on is in the job too. The thread runs even when the job can't take it.
bool adopt_suspended_child(HANDLE job, HANDLE process, HANDLE thread);
// Sends Ctrl-Break to the console process group that process_id leads (a child created with
// CREATE_NEW_PROCESS_GROUP); false when its console can't be reached.
bool send_ctrl_break(std::uint32_t process_id);
// Ends every process in job at once.
bool end_job(HANDLE job);

}  // namespace brimsnap
