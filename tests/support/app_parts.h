#pragma once

#include <QApplication>
#include <QObject>
#include <QWidget>

#include "app/app.h"
#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "recording/capture_form.h"
#include "recording/ffmpeg_recorder.h"
#include "ui/capture_view.h"
#include "ui/control_panel.h"
#include "ui/gif_view.h"
#include "ui/mini_toolbar.h"
#include "ui/region_overlay.h"

namespace brimsnap::testing {

// The components of a running program, found the way a test or a tool sees them: QObject
// children of the application object, and its top-level windows. One program at a time.
template <typename Window>
Window* top_level() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget)) {
            return window;
        }
    }
    return nullptr;
}

struct AppParts {
    explicit AppParts(BrimsnapApp& app)
        : recorder(*app.findChild<FfmpegRecorder*>()),
          exporter(*app.findChild<GifExporter*>()),
          capture(*app.findChild<CaptureForm*>()),
          gif(*app.findChild<GifForm*>()),
          panel(*top_level<ControlPanel>()),
          overlay(*top_level<RegionOverlay>()),
          toolbar(*top_level<MiniToolbar>()) {}

    FfmpegRecorder& recorder;
    GifExporter& exporter;
    CaptureForm& capture;
    GifForm& gif;
    ControlPanel& panel;
    RegionOverlay& overlay;
    MiniToolbar& toolbar;
};

}  // namespace brimsnap::testing
