#pragma once

#include <QString>

namespace brimsnap {

// Texts kept as char arrays are marked with QT_TRANSLATE_NOOP for the translation template;
// ui_text() gives them in the user's language.
inline constexpr char APP_NAME[] = QT_TRANSLATE_NOOP("brimsnap", "Brimsnap by Quillfen");

// A text marked with QT_TRANSLATE_NOOP("brimsnap", ...), in the user's language.
QString ui_text(const char* text);

// The program's folder is only known once QCoreApplication exists, so these are functions.
QString APP_ROOT();
// The output folder beside the program: the default one where it can be written.
QString DEFAULT_ROOT();
// output/clips and output/gifs beside the program, or else Brimsnap in the user's Videos and
// Pictures folders.
QString DEFAULT_CLIPS();
QString DEFAULT_GIFS();

}  // namespace brimsnap
