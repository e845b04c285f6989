#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "recording/capture_region.h"
#include "recording/overlay_geometry.h"

class QFrame;
class QLabel;
class QMouseEvent;

namespace brimsnap {

// The translucent box over the desktop that marks the capture region. It is moved by dragging
// its inside and resized by dragging the HANDLE-wide zones along its sides; its colour and banner
// tell the recording state. While a recording runs it becomes a ring with the banner around the
// region, leaving the region itself uncovered. region is always the capture region, whatever the
// window's size. All coordinates are Qt's logical pixels.
class RegionOverlay : public QWidget {
    Q_OBJECT

  public:
    using ChangeCallback = std::function<void(const CaptureRegion&)>;

    static constexpr int HANDLE = OVERLAY_HANDLE;

    RegionOverlay(const CaptureRegion& region, ChangeCallback on_change);

    void set_state(bool recording, bool paused);
    // Applies region (normalised) to the window and reports it through on_change.
    void _sync_geometry();
    QString _mode_for_point(int x, int y) const;
    void _start_drag(const QMouseEvent& event);
    void _drag(const QMouseEvent& event);
    void _stop_drag(const QMouseEvent& event);
    // Visible, raised and holding the keyboard focus, so Escape reaches it.
    void show();

    CaptureRegion region;
    ChangeCallback on_change;
    QString drag_mode;  // "" while no drag runs
    int anchor_x = 0;
    int anchor_y = 0;
    CaptureRegion start_geometry;
    bool recording = false;
    bool paused = false;
    QFrame* inner = nullptr;
    QLabel* banner = nullptr;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void _withdraw();
    void _layout_children();
    bool recording_look() const;
    void place();

    RecordingFrame frame_;  // where the window and its parts are in the recording look
};

}  // namespace brimsnap
