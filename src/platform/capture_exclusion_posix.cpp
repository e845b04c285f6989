#include <QWidget>

#include "platform/capture_exclusion.h"

namespace brimsnap {

// X11 has no per-window capture exclusion; the overlay's shaped hole keeps the area clear.
void exclude_from_capture(QWidget& /*window*/) {}

}  // namespace brimsnap
