#pragma once

#include <QRect>

namespace brimsnap {

// One step of the panel's slide: where the panel stands after it, and whether another step
// follows 12 ms later. Within 3 px the panel snaps onto the target and the slide ends.
struct PanelStep {
    double position = 0.0;
    bool more = false;
};
PanelStep next_panel_step(double current, int target);

inline constexpr int PANEL_STEP_MS = 12;

// The panel's size and rest positions within a screen's available area (the screen less its
// task bars): the whole panel is always inside it.
struct PanelGeometry {
    int width = 440;
    int visible_tab_width = 58;
    int height = 760;
    int y = 40;
    int x_expanded = 0;
    int x_collapsed = 0;
};
PanelGeometry panel_geometry_for(const QRect& available);

}  // namespace brimsnap
