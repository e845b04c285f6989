#include "platform/global_shortcuts.h"

#include <QApplication>

namespace brimsnap {

QString GlobalShortcuts::key_text(GlobalShortcut shortcut) {
    switch (shortcut) {
        case GlobalShortcut::Record:
            return QStringLiteral("Ctrl+Alt+R");
        case GlobalShortcut::Pause:
            return QStringLiteral("Ctrl+Alt+P");
        case GlobalShortcut::Delete:
            return QStringLiteral("Ctrl+Alt+D");
    }
    return {};
}

QString GlobalShortcuts::taken_text(const QStringList& combinations) {
    if (combinations.size() == 1) {
        return tr("Shortcut %1 is taken by another program").arg(combinations.front());
    }
    return tr("Shortcuts %1 are taken by other programs")
        .arg(combinations.join(QStringLiteral(", ")));
}

void GlobalShortcuts::press(GlobalShortcut shortcut) {
    // While one of the program's boxes waits for an answer, the keys wait too: a second box
    // over the first helps nobody.
    if (QApplication::activeModalWidget() != nullptr) {
        return;
    }
    switch (shortcut) {
        case GlobalShortcut::Record:
            emit record_pressed();
            break;
        case GlobalShortcut::Pause:
            emit pause_pressed();
            break;
        case GlobalShortcut::Delete:
            emit delete_pressed();
            break;
    }
}

}  // namespace brimsnap
