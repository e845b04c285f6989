#pragma once

#include <QtTest>
#include <memory>

#include "app/app.h"
#include "gif/size_estimate.h"
#include "support/app_parts.h"
#include "support/scripted_dialogs.h"

namespace brimsnap::testing {

// A whole program with scripted dialogs, and its components. The environment decides which
// ffmpeg it finds (set BRIMSNAP_FFMPEG before building one).
struct AppFixture {
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    std::unique_ptr<BrimsnapApp> app;
    AppParts parts;

    // The audio inputs are listed after the panel is shown; tests start once they are in.
    // The size estimate's samples stay off (before its first one starts): they would run the
    // test's ffmpeg beside the export it looks at. A test of the estimate turns it on.
    // setup: the settings it keeps, as main() gives them; none by default.
    explicit AppFixture(AppSetup setup = {})
        : app(std::make_unique<BrimsnapApp>(std::make_unique<ScriptedDialogs>(script),
                                            std::move(setup))),
          parts(*app) {
        parts.gif.size_estimator().set_enabled(false);
        QVERIFY(QTest::qWaitFor([this] { return !parts.capture.listing_pending(); }, 30000));
    }
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;
};

}  // namespace brimsnap::testing
