#pragma once

#include <QString>
#include <Qt>

#include "recording/capture_region.h"

namespace brimsnap {

// Width in pixels of the grab zone along each side of the overlay. Not called HANDLE at
// namespace scope: that name is a Win32 type in every file that includes windows.h.
inline constexpr int OVERLAY_HANDLE = 18;

// The drag mode for a point in window coordinates of a width x height window: "nw", "ne", "sw",
// "se", "w", "e", "n", "s" within OVERLAY_HANDLE of the sides (bounds inclusive, corners first),
// else "move".
QString mode_for_point(int x, int y, int width, int height);

// The region after dragging by (dx, dy) in the given mode from start, normalised. An unknown
// or empty mode leaves start as it was (normalised).
CaptureRegion drag_region(const QString& mode, const CaptureRegion& start, int dx, int dy);

// The pointer shape that tells the user what a press at that spot would do.
Qt::CursorShape cursor_for_mode(const QString& mode);

}  // namespace brimsnap
