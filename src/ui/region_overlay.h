#pragma once

#include <QPoint>
#include <QWidget>

#include <array>

#include "recording/capture_region.h"
#include "recording/overlay_geometry.h"
#include "recording/recorder.h"

class QFrame;
class QLabel;
class QMouseEvent;

namespace brimsnap {

// The translucent box over the desktop that marks the capture region. It is moved by dragging
// its inside and resized by dragging the HANDLE-wide zones along its sides; its colour and banner
// tell the recording state. While a recording runs it becomes a ring with the banner around the
// region, leaving the region itself uncovered. region() is always the capture region, whatever
// the window's size. All coordinates are Qt's logical pixels.
class RegionOverlay : public QWidget {
    Q_OBJECT

  public:
    static constexpr int HANDLE = OVERLAY_HANDLE;

    explicit RegionOverlay(const CaptureRegion& region = {});

    const CaptureRegion& region() const { return region_; }
    RecordingState recording_state() const { return state_; }
    // The zone of the drag that runs; None between drags.
    DragZone drag_zone() const { return drag_zone_; }
    // Where the pointer was on the screen, and the window, when the last drag began.
    QPoint drag_anchor() const { return anchor_; }
    const CaptureRegion& drag_start() const { return start_geometry_; }
    // Seconds shown in the middle before the recording starts; 0 when none.
    int countdown() const { return countdown_; }
    // What a press at this point in window coordinates would drag; None while the recording look
    // or a countdown is up, as the area to be recorded can't move.
    DragZone zone_for_point(int x, int y) const;
    // The idle box keeps only its border, handles and banner, as the desktop doesn't blend it.
    bool frame_only() const { return frame_only_; }

    // Normalises region, puts the window on it and announces it when it changed.
    void set_region(const CaptureRegion& region);
    // A region typed or keyed by the user, fitted to the screens; ignored, as a drag is, while
    // the area can't move.
    void take_typed_region(const CaptureRegion& region, const QList<QRect>& screens);
    // Visible, raised and holding the keyboard focus, so Escape reaches it.
    void show();
    // Visible and raised, the keyboard focus left where it is: while recording the user works
    // in another window.
    void show_passive();

  public slots:
    // Starting, Recording and Finishing show the recording look, Paused the paused one, Idle the
    // box for placing the region.
    void set_recording_state(brimsnap::RecordingState state);
    // A large number in the middle of the box, counting down; 0 takes it away.
    void set_countdown(int seconds_left);

  signals:
    void region_changed(const brimsnap::CaptureRegion& region);
    // Escape during the countdown.
    void cancel_requested();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void start_drag(const QMouseEvent& event);
    void drag(const QMouseEvent& event);
    void stop_drag();
    void withdraw();
    void layout_children();
    bool recording_look() const;
    bool locked() const;
    void update_banner();
    void place();
    void lay_out_idle_shape();

    CaptureRegion region_;
    RecordingState state_ = RecordingState::Idle;
    DragZone drag_zone_ = DragZone::None;
    QPoint anchor_;
    CaptureRegion start_geometry_;
    QFrame* inner_ = nullptr;
    QLabel* banner_ = nullptr;
    QString banner_text_;  // whole; the idle box shows what fits of it
    QLabel* number_ = nullptr;
    int countdown_ = 0;
    RecordingFrame frame_;  // where the window and its parts are in the recording look
    std::array<QFrame*, 8> handles_{};
    bool frame_only_ = false;
};

}  // namespace brimsnap
