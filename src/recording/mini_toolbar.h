#pragma once

#include <QWidget>

#include "recording/capture_region.h"
#include "recording/recorder.h"

class QFrame;
class QLabel;
class QPushButton;

namespace brimsnap {

// The small bar that stays on screen while a recording runs.
class MiniToolbar : public QWidget {
    Q_OBJECT

  public:
    MiniToolbar();

    QLabel* state_label() const { return state_label_; }
    QPushButton* pause_button() const { return pause_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QPushButton* delete_button() const { return delete_button_; }

  public slots:
    void set_state(brimsnap::RecordingState state);
    void set_capture_region(const brimsnap::CaptureRegion& region);
    // Shown in the current look, placed at the screen's top right.
    void show();

  signals:
    void pause_clicked();
    void stop_clicked();
    void delete_clicked();

  private:
    RecordingState state_ = RecordingState::Idle;
    CaptureRegion capture_region_;
    QFrame* frame_ = nullptr;
    QLabel* state_label_ = nullptr;
    QPushButton* pause_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
};

}  // namespace brimsnap
