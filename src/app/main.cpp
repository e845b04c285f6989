#include <QApplication>
#include <cstdio>

#include "app/app.h"
#include "app/app_icon.h"
#include "app/command_line.h"
#include "app/settings_store.h"
#include "platform/session_kind.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
    // The organisation and program names place the settings file where the platform keeps
    // such files.
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QCoreApplication::setApplicationName(QStringLiteral("Brimsnap"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRIMSNAP_VERSION));
    brimsnap::answer_info_options(argc, argv);
    // The windows over the screen place themselves and stay out of the way, which Wayland lets
    // no client do: on a Wayland desktop they run on XWayland.
    if (brimsnap::detect_session_kind() == brimsnap::SessionKind::Wayland &&
        !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    QApplication app(argc, argv);
    brimsnap::set_app_identity();
    const brimsnap::StartArguments arguments = brimsnap::parse_start_arguments();

    brimsnap::SingleInstance instance;
    switch (instance.claim()) {
        case brimsnap::SingleInstance::Claim::AlreadyRunning:
            return 0;  // the running instance has been asked to come forward
        case brimsnap::SingleInstance::Claim::Failed:
            // Better two instances than none.
            std::fprintf(
                stderr, "%s\n",
                qPrintable(QCoreApplication::translate("brimsnap",
                                                       "Brimsnap could not check for a running "
                                                       "instance (%1); starting anyway.")
                               .arg(instance.error())));
            break;
        case brimsnap::SingleInstance::Claim::First:
            break;
    }

    brimsnap::AppSetup setup;
    setup.settings = brimsnap::SettingsStore::open_default();
    if (arguments.reset_settings) {
        setup.settings->clear();
    }
    setup.instance = &instance;
    return brimsnap::brimsnap_main(nullptr, std::move(setup));
}
