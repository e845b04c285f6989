#pragma once

#include <QWidget>
#include <memory>

#include "shell/app.h"
#include "support/scripted_dialogs.h"

namespace brimsnap::testing {

// A whole controller on its own root window, with scripted dialogs. The environment decides
// which ffmpeg it finds (set BRIMSNAP_FFMPEG before building one).
struct AppFixture {
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    std::unique_ptr<BrimsnapApp> app;

    AppFixture() {
        app = std::make_unique<BrimsnapApp>(root.get(), std::make_unique<ScriptedDialogs>(script));
    }
    ~AppFixture() {
        app.reset();
        root.reset();
    }
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;
};

}  // namespace brimsnap::testing
