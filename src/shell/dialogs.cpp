#include "shell/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "shell/constants.h"

namespace brimsnap {

void QtDialogs::show_info(const QString& text) {
    QMessageBox::information(parent_, QString::fromUtf8(APP_NAME), text);
}

void QtDialogs::show_error(const QString& text) {
    QMessageBox::critical(parent_, QString::fromUtf8(APP_NAME), text);
}

bool QtDialogs::ask_yes_no(const QString& text) {
    return QMessageBox::question(parent_, QString::fromUtf8(APP_NAME), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString QtDialogs::choose_file(const QString& title, const QString& start_dir,
                               const QStringList& filters) {
    return QFileDialog::getOpenFileName(parent_, title, start_dir, filters.join(";;"));
}

QString QtDialogs::choose_folder(const QString& title, const QString& start_dir) {
    return QFileDialog::getExistingDirectory(parent_, title, start_dir);
}

}  // namespace brimsnap
