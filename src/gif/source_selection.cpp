#include <QFileInfo>
#include <algorithm>

#include "shell/app.h"
#include "shell/helpers.h"
#include "tooling/ffmpeg_tools.h"

namespace brimsnap {

void BrimsnapApp::select_video() {
    const QString path =
        dialogs().choose_file(QStringLiteral("Select source video"), output_dir.text(),
                              {QStringLiteral("Video files (*.mp4 *.mov *.mkv *.avi *.webm)"),
                               QStringLiteral("All files (*.*)")});
    if (path.isEmpty()) {
        return;
    }
    selected_video.set(path);
    // completeBaseName drops only the last extension: "take.final.mp4" gives "take.final".
    gif_name.set(sanitize_name(QFileInfo(path).completeBaseName()));
    if (ffprobe.isEmpty()) {
        return;
    }
    video_duration = parse_duration(ffprobe, path);
    trim_start.set(0.0);
    if (video_duration != 0.0) {
        trim_duration.set(clamp(std::min(video_duration, 4.0), 0.5, 15.0));
    }
}

QString BrimsnapApp::_format_start_label(double value) const {
    if (video_duration > 0) {
        return format_seconds(clamp(value, 0.0, video_duration));
    }
    return format_seconds(value);
}

}  // namespace brimsnap
