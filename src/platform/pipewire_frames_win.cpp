#include <QCoreApplication>

#include "platform/pipewire_frames.h"

namespace brimsnap {

namespace {

// Windows reads the screen through gdigrab or ddagrab; there is no PipeWire.
class UnavailableFrameSource final : public FrameSource {
  public:
    using FrameSource::FrameSource;

    bool start(const FrameStreamSettings& /*settings*/) override { return false; }
    void stop() override {}
    void set_output(int /*fd*/) override {}
    [[nodiscard]] FrameStreamCounts counts() const override { return {}; }
    [[nodiscard]] QString error() const override {
        return QCoreApplication::translate("FrameSource", "PipeWire is not available here.");
    }
};

}  // namespace

std::unique_ptr<FrameSource> make_frame_source(QObject* parent) {
    return std::make_unique<UnavailableFrameSource>(parent);
}

FrameInput connect_frame_input(QProcess& /*child*/) {
    return {};
}

}  // namespace brimsnap
