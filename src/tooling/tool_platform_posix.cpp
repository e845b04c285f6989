#include <QFileInfo>
#include <QStandardPaths>

#include "tooling/ffmpeg_tools.h"
#include "tooling/tool_platform.h"

namespace brimsnap::tool_platform {

QString ffprobe_program_name() {
    return QStringLiteral("ffprobe");
}

QStringList ffmpeg_candidates() {
    return {QStringLiteral("ffmpeg")};
}

QString runnable_candidate(const QString& candidate) {
    // QProcess looks a bare name up on PATH; "./ffmpeg" runs the file in the working folder.
    if (!candidate.contains(QLatin1Char('/'))) {
        return QStringLiteral("./") + candidate;
    }
    return candidate;
}

bool candidate_exists(const QString& candidate) {
    // A folder called "ffmpeg" (a source checkout, say) is no program.
    const QFileInfo info(candidate);
    return info.exists() && !info.isDir();
}

QString search_program_path(const QString& candidate) {
    return QStandardPaths::findExecutable(candidate);
}

QStringList audio_listing_arguments() {
    return {QStringLiteral("-hide_banner"), QStringLiteral("-sources"), QStringLiteral("pulse")};
}

QStringList parse_audio_listing(const QString& output) {
    return parse_pulse_sources(output);
}

}  // namespace brimsnap::tool_platform
