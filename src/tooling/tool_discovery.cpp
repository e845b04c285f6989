#include "tooling/tool_discovery.h"

#include "tooling/ffmpeg_tools.h"

namespace brimsnap {

std::unique_ptr<ToolDiscovery> ToolDiscovery::start() {
    std::unique_ptr<ToolDiscovery> discovery(new ToolDiscovery());
    ToolDiscovery* self = discovery.get();
    self->thread_ = std::thread([self] {
        DiscoveredTools found;
        found.ffmpeg = resolve_ffmpeg();
        found.ffprobe = ffprobe_path(found.ffmpeg);
        found.audio_devices = list_audio_devices(found.ffmpeg);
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
