#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "shell/app.h"

namespace brimsnap {

void BrimsnapApp::_compute_panel_geometry() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    panel_width = 440;
    visible_tab_width = 58;
    panel_height = std::max(760, screen.height() - 90);
    panel_y = 40;
    panel_x_expanded = screen.width() - panel_width - 24;
    panel_x_collapsed = screen.width() - visible_tab_width;
    panel_x_current = panel_x_collapsed;
    panel_expanded = false;
}

void BrimsnapApp::_configure_styles() {}
void BrimsnapApp::_build_ui() {}
void BrimsnapApp::_place_panel() {
    root->setGeometry(static_cast<int>(panel_x_current), panel_y, panel_width, panel_height);
}
void BrimsnapApp::_intro_animation() {}
void BrimsnapApp::animate_panel_to(double /*target_x*/) {}
void BrimsnapApp::expand_panel() {
    panel_expanded = true;
}
void BrimsnapApp::collapse_panel() {
    panel_expanded = false;
}
void BrimsnapApp::toggle_panel() {}
void BrimsnapApp::show_view(const QString& /*name*/) {}
void BrimsnapApp::_build_capture_view(QWidget* /*parent*/) {}
void BrimsnapApp::_build_gif_view(QWidget* /*parent*/) {}
void BrimsnapApp::_apply_audio_devices() {}
void BrimsnapApp::browse_output_dir() {}
void BrimsnapApp::browse_gif_dir() {}

}  // namespace brimsnap
