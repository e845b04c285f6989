#include "tooling/ffmpeg_capabilities.h"

namespace brimsnap {

QList<VideoEncoder> hardware_encoder_order() {
    return {VideoEncoder::Vaapi};
}

}  // namespace brimsnap
