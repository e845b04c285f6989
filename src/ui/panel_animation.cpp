#include "ui/panel_animation.h"

#include <algorithm>
#include <cmath>

namespace brimsnap {

PanelStep next_panel_step(double current, int target) {
    const double delta = target - current;
    if (std::abs(delta) <= 3.0) {
        return {static_cast<double>(target), false};
    }
    const double move = std::max(1.0, std::floor(std::abs(delta) * 0.28));
    return {current + (delta > 0 ? move : -move), true};
}

PanelGeometry panel_geometry_for(QSize screen) {
    PanelGeometry geometry;
    geometry.height = std::max(760, screen.height() - 90);
    geometry.x_expanded = screen.width() - geometry.width - 24;
    geometry.x_collapsed = screen.width() - geometry.visible_tab_width;
    return geometry;
}

}  // namespace brimsnap
