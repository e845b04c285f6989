#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

#include "recording/capture_region.h"
#include "recording/recorder.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace brimsnap {

class CaptureForm;

// The Capture view: the capture area, the clip's folder and name, the capture settings and the
// deck's buttons. It edits the form and asks for everything else through its signals.
class CaptureView : public QFrame {
    Q_OBJECT

  public:
    CaptureView(CaptureForm& form, QWidget* parent = nullptr);
    // The Start / Stop / Delete card, which stays under the view's scrolled cards.
    QWidget* action_bar() const { return action_bar_; }

  public slots:
    // Shows the box's region in the text and in the number fields.
    void set_region(const brimsnap::CaptureRegion& region);
    // Fills the device list from the form's devices, the form's choice selected.
    void show_audio_devices();
    // While the audio inputs are listed again, Refresh can't be pressed.
    void set_refreshing(bool refreshing);
    // While the last clip is finished, Start can't be pressed.
    void set_recording_state(brimsnap::RecordingState state);
    // Where the desktop's clicks and keys can't be heard, their check boxes are greyed out and
    // their tooltip says why.
    void set_input_shown_unavailable(const QString& why);

  signals:
    void show_overlay_requested();
    void preset_requested(int width, int height);
    // The region typed in the number fields or moved by the arrow keys, not yet fitted.
    void region_requested(brimsnap::CaptureRegion region);
    void browse_folder_requested();
    void start_requested();
    void stop_requested();
    void delete_requested();
    void refresh_devices_requested();

  private:
    CaptureForm& form_;
    QLabel* region_text_ = nullptr;
    CaptureRegion region_;
    QSpinBox* x_field_ = nullptr;
    QSpinBox* y_field_ = nullptr;
    QSpinBox* width_field_ = nullptr;
    QSpinBox* height_field_ = nullptr;
    QComboBox* audio_combo_ = nullptr;
    QLabel* audio_note_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* start_ = nullptr;
    QFrame* action_bar_ = nullptr;
    QList<QCheckBox*> input_checks_;
};

}  // namespace brimsnap
