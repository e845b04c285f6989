#pragma once

#include <QString>
#include <QStringList>

namespace brimsnap::tool_platform {

QString ffprobe_program_name();
// The candidates tried after BRIMSNAP_FFMPEG, in order.
QStringList ffmpeg_candidates();
// The form in which an existing candidate is returned: QProcess must run that very file.
QString runnable_candidate(const QString& candidate);
// Whether a file-system entry at the candidate counts as found.
bool candidate_exists(const QString& candidate);
// The program found on the search path for the candidate, or "" when none.
QString search_program_path(const QString& candidate);
QStringList audio_listing_arguments();
QStringList parse_audio_listing(const QString& output);

}  // namespace brimsnap::tool_platform
