#include "tooling/tool_discovery.h"

#include <QThread>

#include "tooling/ffmpeg_tools.h"

namespace brimsnap {

std::unique_ptr<ToolDiscovery> ToolDiscovery::start() {
    // Qt takes the first thread that uses it for its main thread. main() calls this before
    // QApplication exists, so claim Qt for this thread before the worker creates a QProcess.
    (void)QThread::currentThread();
    std::unique_ptr<ToolDiscovery> discovery(new ToolDiscovery());
    ToolDiscovery* self = discovery.get();
    self->thread_ = std::thread([self] {
        DiscoveredTools found;
        found.ffmpeg = resolve_ffmpeg();
        found.ffprobe = ffprobe_path(found.ffmpeg);
        AudioListing listing = list_audio_inputs(found.ffmpeg);
        found.audio_devices = std::move(listing.devices);
        found.audio_error = std::move(listing.error);
        self->result_ = std::move(found);
    });
    return discovery;
}

ToolDiscovery::~ToolDiscovery() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

DiscoveredTools ToolDiscovery::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return std::move(result_);
}

}  // namespace brimsnap
