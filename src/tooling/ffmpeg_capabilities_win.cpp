#include "tooling/ffmpeg_capabilities.h"

namespace brimsnap {

// The vendors' own encoders first; Media Foundation last, as it only wraps what a driver offers.
QList<VideoEncoder> hardware_encoder_order() {
    return {VideoEncoder::Nvenc, VideoEncoder::Qsv, VideoEncoder::Amf,
            VideoEncoder::MediaFoundation};
}

}  // namespace brimsnap
