#pragma once

#include <QString>

namespace brimsnap {

// "12 s", "1:05", "1:02:03": a clip's length as the status names it.
QString clip_length_text(qint64 ms);

// The status once a clip is saved: "Saved brimsnap-clip-20261217-101500.mp4 (12 s, 3.4 MB)".
QString saved_clip_status(const QString& file, qint64 recorded_ms, qint64 bytes);

}  // namespace brimsnap
