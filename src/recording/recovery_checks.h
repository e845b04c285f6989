#pragma once

#include <QString>
#include <QStringList>

// What recovery may trust of a parts folder it finds: it only reads, writes and removes what a
// recorder of this program made there. Everything else in a clip folder is the user's.
namespace brimsnap {

// Why the parts folder can't be recovered, for the status; "" when it can: a real folder (not a
// link) directly in clip_folder, the user's own, whose journal and lock are regular files.
QString parts_folder_refusal(const QString& clip_folder, const QString& parts_dir);

// Why the journal's clip name can't be written in the clip folder; "" when it can: a plain,
// visible file name, no path.
QString clip_name_refusal(const QString& clip_name);

// Why a part the journal names can't be read; "" when it can: named as the recorder names its
// parts, a regular file (not a link, pipe or device) directly in the parts folder.
QString part_refusal(const QString& parts_dir, const QString& part_name);

// Removes the named files of a parts folder (links themselves, never what they point to), then
// its journal and lock, then the folder if nothing else is left in it.
void remove_parts_files(const QString& parts_dir, const QStringList& names);

}  // namespace brimsnap
