#pragma once

#include <QtGlobal>

namespace brimsnap {

// Texts that name a platform facility. The Windows wording is the product's own; other builds
// swap only the facility's name. platform_texts() picks the set for this build.
struct PlatformTexts {
    const char* no_audio_input_status;
    const char* ffmpeg_not_found;
};

inline constexpr PlatformTexts WINDOWS_TEXTS{
    QT_TRANSLATE_NOOP("brimsnap", "Ready. No DirectShow audio input detected yet."),
    QT_TRANSLATE_NOOP("brimsnap",
                      "FFmpeg was not found. Install FFmpeg or set BRIMSNAP_FFMPEG to ffmpeg.exe."),
};

inline constexpr PlatformTexts LINUX_TEXTS{
    QT_TRANSLATE_NOOP("brimsnap", "Ready. No PulseAudio audio input detected yet."),
    QT_TRANSLATE_NOOP(
        "brimsnap",
        "FFmpeg was not found. Install FFmpeg or set BRIMSNAP_FFMPEG to the ffmpeg program."),
};

const PlatformTexts& platform_texts();

}  // namespace brimsnap
