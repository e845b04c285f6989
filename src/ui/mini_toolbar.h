#pragma once

#include <QRect>
#include <QWidget>

#include "recording/capture_region.h"
#include "recording/recorder.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace brimsnap {

// Recorded time as the bar shows it: "00:07" under an hour, "1:02:07" from one hour on.
QString recorded_time_text(qint64 ms);
// A clip's size as the bar shows it: "512 KB" below 1 MB, "12.4 MB", from 1 GB on "1.25 GB".
QString clip_size_text(qint64 bytes);

// The small bar that stays on screen while a recording runs: its label tells the state and the
// recorded time ("REC 00:07", "PAUSED 00:07") and the clip's size so far. Before a recording it
// counts down ("Starting in 3") with only Cancel to press; it says "REC" once frames come in.
class MiniToolbar : public QWidget {
    Q_OBJECT

  public:
    MiniToolbar();

    QLabel* state_label() const { return state_label_; }
    QLabel* size_label() const { return size_label_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QPushButton* pause_button() const { return pause_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QPushButton* delete_button() const { return delete_button_; }

  public slots:
    void set_state(brimsnap::RecordingState state);
    void set_recorded_time(qint64 ms);
    // Whether the recording's first frame is in; until then a starting recording says so.
    void set_frames_in(bool in);
    void set_capture_region(const brimsnap::CaptureRegion& region);
    // Seconds before the recording starts; 0 ends the countdown look.
    void set_countdown(int seconds_left);
    void set_clip_size(qint64 bytes);
    // Shown in the current look, placed at the screen's top right. Every later change of its
    // size (texts, looks, fonts) places it again from its real width.
    void show();
    // Keeps the bar above window (the panel, which may come up under it) whenever that window
    // is shown or activated.
    void stay_above(QWidget* window);
    // The collapsed panel's edge tab, in screen coordinates: the bar stays left of it.
    void keep_clear_of(const QRect& tab);

  signals:
    void pause_clicked();
    void stop_clicked();
    void delete_clicked();
    // Cancel, or Escape, during the countdown.
    void cancel_clicked();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void update_look();
    void update_label();
    void apply_font();
    // Sizes the bar from its current contents and moves it to its place.
    void place();
    // Moves the bar, at its current size, to its place: right edge 26 px from the screen's.
    void move_to_place();

    RecordingState state_ = RecordingState::Idle;
    qint64 recorded_ms_ = 0;
    int countdown_ = 0;
    bool frames_in_ = true;
    qint64 clip_bytes_ = 0;
    CaptureRegion capture_region_;
    QRect keep_clear_;
    QFrame* frame_ = nullptr;
    QLabel* state_label_ = nullptr;
    QLabel* size_label_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QPushButton* pause_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
};

}  // namespace brimsnap
