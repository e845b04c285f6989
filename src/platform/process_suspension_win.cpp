#include "platform/process_suspension.h"

// windows.h must come before tlhelp32.h, which relies on its types.
#include <windows.h>

#include <tlhelp32.h>

namespace brimsnap {
namespace {

static_assert(THREAD_SUSPEND_RESUME == 2);
static_assert(TH32CS_SNAPTHREAD == 4);

// SuspendThread and ResumeThread return (DWORD)-1 on failure; any other value is the previous
// suspend count.
constexpr DWORD THREAD_CALL_FAILED = 0xFFFFFFFF;

// Closes a kernel handle when it goes out of scope, so no early return or exception leaks one.
class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() {
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    [[nodiscard]] bool valid() const {
        return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
    }
    [[nodiscard]] HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

template <typename ThreadCall>
bool for_each_thread(std::int64_t process_id, ThreadCall call) {
    bool any_succeeded = false;
    for (const std::uint32_t thread_id : iterate_process_threads(process_id)) {
        // A thread that ended since the snapshot can't be opened; the others still count.
        const ScopedHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread_id));
        if (!thread.valid()) {
            continue;
        }
        if (call(thread.get()) != THREAD_CALL_FAILED) {
            any_succeeded = true;
        }
    }
    return any_succeeded;
}

}  // namespace

std::vector<std::uint32_t> iterate_process_threads(std::int64_t process_id) {
    std::vector<std::uint32_t> thread_ids;
    const ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        return thread_ids;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot.get(), &entry); more != FALSE;
         more = Thread32Next(snapshot.get(), &entry)) {
        if (static_cast<std::int64_t>(entry.th32OwnerProcessID) == process_id) {
            thread_ids.push_back(entry.th32ThreadID);
        }
    }
    return thread_ids;
}

bool suspend_process(std::int64_t process_id) {
    return for_each_thread(process_id, [](HANDLE thread) { return SuspendThread(thread); });
}

bool resume_process(std::int64_t process_id) {
    return for_each_thread(process_id, [](HANDLE thread) { return ResumeThread(thread); });
}

}  // namespace brimsnap
