#pragma once

#include <QFrame>
#include <QString>

class QCheckBox;
class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;

namespace brimsnap {

class ElidedLabel;

class BoundValue;
class GifForm;
class ValueSlider;
struct GifFileInfo;
struct SliderRange;

// The line under a preview: "clip.gif, 412 KB, 480x270, 80 frames".
QString gif_preview_text(const QString& path, const GifFileInfo& info);
// "412 KB" below a megabyte (never "0 KB"), "1.4 MB" above.
QString gif_size_text(qint64 bytes);

// The GIF Studio view: source, output, the export's settings and "Create GIF", which turns into
// "Cancel" while an export runs and waits, disabled, while a chosen source is being read; after
// an export, the new GIF playing in a preview.
class GifView : public QFrame {
    Q_OBJECT

  public:
    GifView(GifForm& form, QWidget* parent = nullptr);

    // The previewed GIF; "" while none is shown.
    const QString& preview_path() const { return preview_path_; }

  public slots:
    void set_exporting(bool exporting);
    // fraction: 0 to 1 of the running export.
    void set_progress(double fraction);
    // Plays the export in the preview area with its line and buttons: path itself, or playable
    // (a GIF made from it) when given.
    void show_preview(const QString& path, const QString& playable = {});
    void clear_preview();

  signals:
    void browse_source_requested();
    // A path typed or pasted into Source Video, once the field is left or Enter is pressed.
    void source_entered(const QString& path);
    void browse_folder_requested();
    void export_requested();
    void cancel_export_requested();

  private:
    void follow_source();
    void follow_probe();
    void update_ranges();
    void update_estimate();
    // Greys out the settings the chosen format has no use for.
    void follow_format();
    void fit_preview();
    void resizeEvent(QResizeEvent* event) override;
    ValueSlider* with_range(ValueSlider* slider, BoundValue& value, const SliderRange& range);

    GifForm& form_;
    QPushButton* create_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* estimate_ = nullptr;
    ValueSlider* start_slider_ = nullptr;
    ValueSlider* length_slider_ = nullptr;
    QWidget* colors_row_ = nullptr;
    QWidget* content_row_ = nullptr;
    QWidget* lossy_row_ = nullptr;
    QWidget* quality_row_ = nullptr;
    QCheckBox* loop_ = nullptr;
    QCheckBox* screen_ = nullptr;
    QFrame* preview_card_ = nullptr;
    QLabel* preview_picture_ = nullptr;
    ElidedLabel* preview_line_ = nullptr;
    QMovie* movie_ = nullptr;
    QString preview_path_;
    QString taken_source_;  // the source last taken, so leaving the field unchanged probes nothing
    bool exporting_ = false;
};

}  // namespace brimsnap
