#include <QProcess>

#include "recording/mini_toolbar.h"
#include "recording/region_overlay.h"
#include "shell/app.h"

namespace brimsnap {

// The recording workflow is being built; these keep the controller whole meanwhile.
void BrimsnapApp::start_recording() {}
void BrimsnapApp::toggle_pause_recording() {}
void BrimsnapApp::_finish_recording(bool /*delete_after*/) {
    record_process.reset();
}
void BrimsnapApp::stop_recording() {
    _finish_recording(false);
}
void BrimsnapApp::delete_recording() {}

void BrimsnapApp::_apply_recording_visuals() {
    if (record_paused) {
        record_indicator.set(QStringLiteral("PAUSED"));
        overlay->set_state(true, true);
    } else if (record_process) {
        record_indicator.set(QStringLiteral("RECORDING"));
        overlay->set_state(true, false);
    } else {
        record_indicator.set(QStringLiteral("ARMED"));
        overlay->set_state(false, false);
    }
    mini_toolbar->refresh(record_paused);
}

}  // namespace brimsnap
