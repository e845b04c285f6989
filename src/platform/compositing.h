#pragma once

namespace brimsnap {

// Whether the desktop blends windows, so that a translucent window shows what is under it.
// Without that a translucent window is painted opaque, and a box over the screen has to be
// shaped instead to let the user see what it frames.
bool compositing_active();

}  // namespace brimsnap
