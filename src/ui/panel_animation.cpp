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

PanelGeometry panel_geometry_for(const QRect& available) {
    PanelGeometry geometry;
    // Tall screens keep the 40 px top and 50 px bottom gaps; shorter ones give up the gaps down
    // to 20 px each before the panel itself gets shorter than 760, so it always fits.
    const int tall = available.height() - 90;
    const int short_screen = std::min(760, available.height() - 40);
    geometry.height = std::max({tall, short_screen, 1});
    geometry.y = available.top() + std::clamp((available.height() - geometry.height) / 2, 0, 40);
    const int right = available.x() + available.width();
    geometry.x_expanded = right - geometry.width - 24;
    geometry.x_collapsed = right - geometry.visible_tab_width;
    return geometry;
}

}  // namespace brimsnap
