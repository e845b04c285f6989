#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace brimsnap {

enum class GlobalShortcut { Record, Pause, Delete };

// The three key combinations that work while another program has the focus. They are grabbed
// from the desktop (on X11 on the root window, on Windows as hot keys) by grab(); where the
// platform offers no way to do that they are simply unavailable.
class GlobalShortcuts : public QObject {
    Q_OBJECT

  public:
    explicit GlobalShortcuts(QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // The combination as the user types it: "Ctrl+Alt+R".
    static QString key_text(GlobalShortcut shortcut);
    // "Ctrl+Alt+R" -> "Shortcut Ctrl+Alt+R is taken by another program"; several in one text.
    static QString taken_text(const QStringList& combinations);

    // Grabs every combination not held yet. Those another program holds are left out and named
    // once in taken(); the others work. Returns false when there is no desktop to grab from.
    bool grab();
    // Gives every combination back; grab() can take them again.
    void release();
    // The combinations this program holds now.
    QList<GlobalShortcut> active() const;

  signals:
    void record_pressed();
    void pause_pressed();
    void delete_pressed();
    void taken(const QStringList& combinations);

  private:
    // The platform's grabbing, in global_shortcuts_posix.cpp and global_shortcuts_win.cpp.
    class Native;
    void press(GlobalShortcut shortcut);

    std::unique_ptr<Native> native_;
};

}  // namespace brimsnap
