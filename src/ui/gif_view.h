#pragma once

#include <QFrame>

class QProgressBar;
class QPushButton;

namespace brimsnap {

class GifForm;

// The GIF Studio view: source, output, the export's settings and "Create GIF", which turns into
// "Cancel" while an export runs.
class GifView : public QFrame {
    Q_OBJECT

  public:
    GifView(GifForm& form, QWidget* parent = nullptr);

  public slots:
    void set_exporting(bool exporting);
    // fraction: 0 to 1 of the running export.
    void set_progress(double fraction);

  signals:
    void browse_source_requested();
    void browse_folder_requested();
    void export_requested();
    void cancel_export_requested();

  private:
    GifForm& form_;
    QPushButton* create_ = nullptr;
    QProgressBar* progress_ = nullptr;
    bool exporting_ = false;
};

}  // namespace brimsnap
