#pragma once

#include <QIcon>

namespace brimsnap {

// The reverse-DNS name the desktop entry, the installed icon and the metainfo are filed under.
inline constexpr char DESKTOP_ID[] = "io.github.brimsnap.Brimsnap";

// The program's own icon, built into it as a resource.
QIcon app_icon();

// Tells the desktop which entry the program belongs to (Wayland and some task bars match
// windows to entries by it). Call once the QApplication exists, before the first window shows.
void set_app_identity();

// Gives every window of the program the icon, shown ones too. Drawing it for the window system
// takes a few milliseconds, so start-up gives it once the panel's tab is on screen.
void set_app_icon();

}  // namespace brimsnap
