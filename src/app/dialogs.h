#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QMessageBox;
class QWidget;

namespace brimsnap {

// The button Enter presses in a yes/no question: No where Yes loses something.
enum class DefaultAnswer { Yes, No };

// Every message box and chooser of the program goes through this, so tests can answer them.
// Boxes are titled APP_NAME. Choosers return "" when cancelled.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void show_info(const QString& text) = 0;
    // details: the full text behind the box (a tool's whole output), shown on request.
    virtual void show_error(const QString& text, const QString& details = {}) = 0;
    virtual bool ask_yes_no(const QString& text, DefaultAnswer default_answer) = 0;
    // filters in Qt's form: "Video files (*.mp4 *.mov)".
    virtual QString choose_file(const QString& title, const QString& start_dir,
                                const QStringList& filters) = 0;
    virtual QString choose_folder(const QString& title, const QString& start_dir) = 0;
};

class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
    void show_info(const QString& text) override;
    void show_error(const QString& text, const QString& details = {}) override;
    bool ask_yes_no(const QString& text, DefaultAnswer default_answer) override;
    QString choose_file(const QString& title, const QString& start_dir,
                        const QStringList& filters) override;
    QString choose_folder(const QString& title, const QString& start_dir) override;

    // The box show_error runs, not yet shown. Its text is bounded so the box fits the screen;
    // whatever was cut goes to the details, behind "Show Details...".
    std::unique_ptr<QMessageBox> error_box(const QString& text, const QString& details) const;
    // The box ask_yes_no runs, not yet shown.
    std::unique_ptr<QMessageBox> question_box(const QString& text,
                                              DefaultAnswer default_answer) const;

  private:
    QWidget* parent_;
};

}  // namespace brimsnap
