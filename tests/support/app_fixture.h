#pragma once

#include <QtTest>
#include <memory>

#include "app/app.h"
#include "support/app_parts.h"
#include "support/scripted_dialogs.h"

namespace brimsnap::testing {

// A whole program with scripted dialogs, and its components. The environment decides which
// ffmpeg it finds (set BRIMSNAP_FFMPEG before building one).
struct AppFixture {
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    std::unique_ptr<BrimsnapApp> app =
        std::make_unique<BrimsnapApp>(std::make_unique<ScriptedDialogs>(script));
    AppParts parts{*app};

    // The audio inputs are listed after the panel is shown; tests start once they are in.
    AppFixture() {
        QVERIFY(QTest::qWaitFor([this] { return !parts.capture.listing_pending(); }, 30000));
    }
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;
};

}  // namespace brimsnap::testing
