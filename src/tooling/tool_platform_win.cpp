#include <QDir>
#include <QFileInfo>

#include "tooling/ffmpeg_tools.h"
#include "tooling/tool_platform.h"

namespace brimsnap::tool_platform {

namespace {
// WinGet's package id of the FFmpeg full build, plus the suffix of its default source.
constexpr char WINGET_PACKAGE_FOLDER[] = "Gyan.FFmpeg_Microsoft.Winget.Source_8wekyb3d8bbwe";
}  // namespace

QString ffprobe_program_name() {
    return QStringLiteral("ffprobe.exe");
}

QStringList ffmpeg_candidates() {
    const QString winget =
        QDir(QDir::homePath())
            .filePath(QStringLiteral("AppData/Local/Microsoft/WinGet/Packages/") +
                      QString::fromLatin1(WINGET_PACKAGE_FOLDER) +
                      QStringLiteral("/ffmpeg-8.1-full_build/bin/ffmpeg.exe"));
    return {QStringLiteral("ffmpeg.exe"), QDir::toNativeSeparators(winget)};
}

QString runnable_candidate(const QString& candidate) {
    return candidate;
}

bool candidate_exists(const QString& candidate) {
    return QFileInfo::exists(candidate);
}

QString search_program_path(const QString& candidate) {
    // where.exe only reads the PATH's folders; a stuck one must not hold the start-up for long.
    constexpr int WHERE_TIMEOUT_MS = 3000;
    QString output;
    try {
        output = run_probe({QStringLiteral("where.exe"), candidate}, WHERE_TIMEOUT_MS);
    } catch (const ProbeError&) {
        return {};
    }
    return first_output_line(output);
}

QStringList audio_listing_arguments() {
    return {QStringLiteral("-hide_banner"), QStringLiteral("-list_devices"), QStringLiteral("true"),
            QStringLiteral("-f"),           QStringLiteral("dshow"),         QStringLiteral("-i"),
            QStringLiteral("dummy")};
}

QStringList parse_audio_listing(const QString& output) {
    return parse_dshow_audio_devices(output);
}

}  // namespace brimsnap::tool_platform
