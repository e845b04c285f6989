#include "recording/mini_toolbar.h"

#include "shell/app.h"

namespace brimsnap {

MiniToolbar::MiniToolbar(BrimsnapApp& app)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), app_(app) {
    hide();
}

void MiniToolbar::refresh(bool /*paused*/) {}

void MiniToolbar::show() {
    refresh(app_.record_paused);
    QWidget::show();
    raise();
}

}  // namespace brimsnap
