#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace brimsnap {

namespace {

const QString RESET_SETTINGS = QStringLiteral("reset-settings");

void add_options(QCommandLineParser& parser) {
    // Qt's own options are written with one dash ("-platform xcb"); read that way, they are not
    // taken for a string of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QCoreApplication::translate(
        "brimsnap", "Records a region of the screen to a clip and turns clips into GIFs."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        RESET_SETTINGS,
        QCoreApplication::translate(
            "brimsnap", "Start from the default settings, forgetting the saved ones.")));
}

}  // namespace

void answer_info_options(int& argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    add_options(parser);
    // Errors wait for parse_start_arguments: only Qt itself knows its own options.
    (void)parser.parse(arguments);
    const bool help = parser.isSet(QStringLiteral("help"));
    if (!help && !parser.isSet(QStringLiteral("version"))) {
        return;
    }
    // A core application needs no display, and gives the help its program name (and on
    // Windows its message box).
    const QCoreApplication app(argc, argv);
    if (help) {
        parser.showHelp(0);
    }
    parser.showVersion();
}

std::optional<StartArguments> read_start_arguments(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    add_options(parser);
    if (!parser.parse(arguments)) {
        if (error != nullptr) {
            *error = parser.errorText();
        }
        return std::nullopt;
    }
    StartArguments result;
    result.reset_settings = parser.isSet(RESET_SETTINGS);
    return result;
}

StartArguments parse_start_arguments() {
    QCommandLineParser parser;
    add_options(parser);
    // process() prints the error the platform's way (a box on Windows) and exits.
    parser.process(QCoreApplication::arguments());
    StartArguments result;
    result.reset_settings = parser.isSet(RESET_SETTINGS);
    return result;
}

}  // namespace brimsnap
