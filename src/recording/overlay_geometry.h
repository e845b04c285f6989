#pragma once

#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <Qt>
#include <array>
#include <functional>
#include <optional>

#include "recording/capture_region.h"

namespace brimsnap {

// Width in pixels of the grab zone along each side of the overlay. Not called HANDLE at
// namespace scope: that name is a Win32 type in every file that includes windows.h.
inline constexpr int OVERLAY_HANDLE = 18;

// What a press at a spot of the overlay drags: the whole box, one side, or a corner.
enum class DragZone {
    None,
    Move,
    North,
    South,
    East,
    West,
    NorthWest,
    NorthEast,
    SouthWest,
    SouthEast
};

// The zone for a point in window coordinates of a width x height window: a corner or side within
// OVERLAY_HANDLE of the sides (bounds inclusive, corners first), else Move.
DragZone zone_for_point(int x, int y, int width, int height);

// The region after dragging zone by (dx, dy) from start, normalised. None leaves start as it was
// (normalised).
CaptureRegion drag_region(DragZone zone, const CaptureRegion& start, int dx, int dy);

// The pointer shape that tells the user what a press at that spot would do.
Qt::CursorShape cursor_for_zone(DragZone zone);

// How far the recording look's ring reaches out from the capture area, and the width of the
// coloured line at its outer edge.
inline constexpr int RECORDING_BAND = 6;
inline constexpr int RECORDING_RING_LINE = 3;

// Where the overlay goes while a recording runs. The grabber records the capture area, so nothing
// of the overlay may lie inside it: the window surrounds the area, and its mask leaves the area
// as a hole that shows (and passes clicks to) whatever is below.
struct RecordingFrame {
    QRect window;  // screen coordinates
    QRect ring;    // screen coordinates: the area grown by RECORDING_BAND on every side
    QRect banner;  // screen coordinates; null when the screen has no room for it
    QRegion mask;  // window coordinates: ring and banner without the area
};

// The frame around area for a banner of the given size hint on screen: the banner sits on the
// ring above the area, below it when there is no room above on the screen, and is left out when
// there is room on neither side. It spans the part of the ring that is on screen, or is wider
// for its text, and slides left to stay on screen. Parts of the ring may lie off screen.
RecordingFrame recording_frame(const QRect& screen, const QRect& area, const QSize& banner);

// The idle box's shape where the desktop can't blend it (no compositor): without one the box
// would be painted opaque and hide what it frames, so only its border, the handles, the banner
// and the countdown number are kept, and the inside shows (and passes clicks to) what is below.
// The banner is then the grip for moving the box.
inline constexpr int IDLE_HANDLE_MARK = 10;

struct IdleFrame {
    std::array<QRect, 8> handles;  // window coordinates: corners first, then the sides' middles
    QRegion mask;                  // window coordinates
};

// banner and number are in window coordinates; either may be null.
IdleFrame idle_frame(const QSize& box, const QRect& banner, const QRect& number);

// The mini toolbar's top-left corner: near the screen's top-right corner (right edge 26 px from
// the screen's, or 8 px left of keep_clear, the panel's edge tab, where the tab lies beside it;
// top 24 px down), unless that covers part of the capture area; then just below, above, left or
// right of the area (the first that stays on screen and off the tab), keeping clear of the
// recording ring. With no room anywhere it stays at its usual place.
QPoint toolbar_position(const QRect& screen, const QSize& toolbar, const QRect& capture_area,
                        const QRect& keep_clear = {});

// Where a preset of width x height goes on a screen's available area: at 80,80 where it fits,
// else moved and, when larger than the area, made as large as the area (even sizes, as the
// recording takes them). It keeps clear of keep_clear (the panel's tab) when the area has room
// beside it.
CaptureRegion fit_preset(int width, int height, const QRect& available, const QRect& keep_clear);

// A remembered region as the box can take it back: on the screen it overlaps most, no larger than
// that screen and moved inside it; a region that overlaps none is nullopt (the default stays).
std::optional<CaptureRegion> fit_region(const QRect& stored, const QList<QRect>& screens);

// A region typed in numbers or moved by the keys, as the box can take it: first moved within the
// desktop's bounds (so a number typed far off every screen lands at the nearest edge), then fitted
// as a remembered region is.
std::optional<CaptureRegion> fit_typed_region(const CaptureRegion& region,
                                              const QList<QRect>& screens);

// The region after an arrow key pressed on the Capture Area from the keyboard: the arrows move it
// by 1 px, by 10 with Shift; with Ctrl they size it instead (Right and Down larger, Left and Up
// smaller, never under the box's least size). Any other key is nullopt.
std::optional<CaptureRegion> nudged_region(const CaptureRegion& region, int key,
                                           Qt::KeyboardModifiers modifiers);

// The idle box's banner text for room pixels: as many of its " • "-separated parts as fit whole,
// so a small box never shows a word cut off ("READ"); "" when not even the first part fits.
QString banner_text_within(const QString& text, int room,
                           const std::function<int(const QString&)>& width_of);

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::DragZone)
