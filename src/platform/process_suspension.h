#pragma once

#include <cstdint>
#include <vector>

// Freezes and thaws every thread of a process. No Qt here: the Windows side is also built into a
// small test program run under Wine.
namespace brimsnap {

std::vector<std::uint32_t> iterate_process_threads(std::int64_t process_id);
bool suspend_process(std::int64_t process_id);
bool resume_process(std::int64_t process_id);

}  // namespace brimsnap
