#pragma once

#include <QString>

namespace brimsnap {

// Texts kept as char arrays here are marked with QT_TRANSLATE_NOOP for the translation template;
// ui_text() gives them in the user's language.
inline constexpr char APP_NAME[] = QT_TRANSLATE_NOOP("brimsnap", "Brimsnap by Quillfen");

// The program's folder is only known once QCoreApplication exists, so these are functions.
QString APP_ROOT();
QString DEFAULT_ROOT();
QString DEFAULT_CLIPS();
QString DEFAULT_GIFS();

inline constexpr char WINDOW_BG[] = "#07111f";
inline constexpr char PANEL_BG[] = "#0c1830";
inline constexpr char CARD_BG[] = "#14284d";
inline constexpr char EDGE_BG[] = "#09101c";
inline constexpr char TEXT[] = "#eff7ff";
inline constexpr char TEXT_MUTED[] = "#8ca8d2";
inline constexpr char ACCENT[] = "#38f2c2";
inline constexpr char ACCENT_ALT[] = "#69a6ff";
inline constexpr char RECORD_RED[] = "#ff4d6d";
inline constexpr char BORDER[] = "#294269";
inline constexpr char PAUSE_AMBER[] = "#ffcf7a";

inline constexpr char FONT_FAMILY[] = "Segoe UI";
inline constexpr char FONT_FAMILY_SEMIBOLD[] = "Segoe UI Semibold";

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

// A text marked with QT_TRANSLATE_NOOP("brimsnap", ...), in the user's language.
QString ui_text(const char* text);

}  // namespace brimsnap
