#pragma once

#include <QString>

namespace brimsnap {

// Whether an MP4 file holds at least one track: its movie box ("moov", written when ffmpeg
// finishes the file) has a "trak" box. A recorder killed before it finished, or one whose only
// input delivered nothing, leaves a file without one, which no player opens.
bool mp4_has_track(const QString& path);

}  // namespace brimsnap
