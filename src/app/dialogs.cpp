#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "base/constants.h"

namespace brimsnap {

namespace {

// A message box grows with its text and has no scroll bar: past a dozen wrapped lines its
// buttons leave a small screen. The numbers keep it within 600 px at the default font.
constexpr qsizetype BOX_MAX_LINES = 12;
constexpr qsizetype BOX_MAX_LINE_CHARS = 240;
constexpr qsizetype BOX_MAX_CHARS = 900;
constexpr qsizetype ELIDED_HEAD_CHARS = 100;

// Long lines lose their middle: a path's start and an error's end are what tell.
QString elided_line(const QString& line) {
    if (line.size() <= BOX_MAX_LINE_CHARS) {
        return line;
    }
    const qsizetype tail = BOX_MAX_LINE_CHARS - ELIDED_HEAD_CHARS - 1;
    return line.left(ELIDED_HEAD_CHARS) + QChar(0x2026) + line.right(tail);
}

// The text's first lines within the bounds; cut reports whether anything was left out.
QString bounded_box_text(const QString& text, bool& cut) {
    QStringList lines = text.split(QLatin1Char('\n'));
    cut = lines.size() > BOX_MAX_LINES;
    lines = lines.mid(0, BOX_MAX_LINES);
    QStringList kept;
    qsizetype total = 0;
    for (const QString& line : lines) {
        const QString shown = elided_line(line);
        cut = cut || shown.size() != line.size();
        if (total + shown.size() > BOX_MAX_CHARS) {
            cut = true;
            break;
        }
        total += shown.size();
        kept << shown;
    }
    if (cut) {
        kept << QString(QChar(0x2026));
    }
    return kept.join(QLatin1Char('\n'));
}

}  // namespace

void QtDialogs::show_info(const QString& text) {
    QMessageBox::information(parent_, QString::fromUtf8(APP_NAME), text);
}

std::unique_ptr<QMessageBox> QtDialogs::error_box(const QString& text,
                                                  const QString& details) const {
    bool cut = false;
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QString::fromUtf8(APP_NAME),
                                             QString(), QMessageBox::Ok, parent_);
    // Tool output may hold "<" and "&": never read it as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setText(bounded_box_text(text, cut));
    QString more = details.isEmpty() && cut ? text : details;
    // ffmpeg ends its progress lines with a bare "\r".
    more.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!more.isEmpty()) {
        box->setDetailedText(more);
    }
    return box;
}

void QtDialogs::show_error(const QString& text, const QString& details) {
    error_box(text, details)->exec();
}

std::unique_ptr<QMessageBox> QtDialogs::question_box(const QString& text,
                                                     DefaultAnswer default_answer) const {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QString::fromUtf8(APP_NAME),
                                             text, QMessageBox::Yes | QMessageBox::No, parent_);
    box->setDefaultButton(default_answer == DefaultAnswer::Yes ? QMessageBox::Yes
                                                               : QMessageBox::No);
    return box;
}

bool QtDialogs::ask_yes_no(const QString& text, DefaultAnswer default_answer) {
    return question_box(text, default_answer)->exec() == QMessageBox::Yes;
}

QString QtDialogs::choose_file(const QString& title, const QString& start_dir,
                               const QStringList& filters) {
    return QFileDialog::getOpenFileName(parent_, title, start_dir, filters.join(";;"));
}

QString QtDialogs::choose_folder(const QString& title, const QString& start_dir) {
    return QFileDialog::getExistingDirectory(parent_, title, start_dir);
}

}  // namespace brimsnap
