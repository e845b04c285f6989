#include <QApplication>

#include "shell/app.h"
#include "shell/app_icon.h"
#include "tooling/tool_discovery.h"

int main(int argc, char** argv) {
    // Finding ffmpeg and listing the audio inputs runs ffmpeg: start it before Qt's own
    // start-up so that the two overlap.
    auto tools = brimsnap::ToolDiscovery::start();
    QApplication app(argc, argv);
    brimsnap::set_app_identity();
    return brimsnap::brimsnap_main(nullptr, std::move(tools));
}
