#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace brimsnap {

struct StartArguments {
    bool reset_settings = false;
};

// Answers --help and --version, which need no display: prints and exits. Call before
// QApplication exists; the application's name and version must be set.
void answer_info_options(int& argc, char** argv);

// The program's own options from a command line without Qt's; nullopt and the error text for
// an option it does not know.
std::optional<StartArguments> read_start_arguments(const QStringList& arguments, QString* error);

// read_start_arguments on QCoreApplication::arguments(), where QApplication has taken Qt's own
// options out. An unknown option is reported and the program exits.
StartArguments parse_start_arguments();

}  // namespace brimsnap
