#pragma once

class QWidget;

namespace brimsnap {

// Keeps a top-level window of ours out of screen captures where the system offers that, so the
// clips show the desktop under it. Without such support it does nothing; the overlay leaves the
// capture area uncovered either way.
void exclude_from_capture(QWidget& window);

}  // namespace brimsnap
