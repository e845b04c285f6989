#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "platform/input_hooks.h"
#include "recording/capture_region.h"
#include "ui/key_caption.h"

namespace brimsnap {

// The rings at each click and the caption of the keys pressed, drawn over the capture area while
// a recording runs. Unlike the other windows over the screen it is recorded with the area. It
// never takes the focus or a click (every press goes through to the window below) and is a
// shaped window, so it looks the same with no compositor; it is hidden when it has nothing to show.
class InputOverlay : public QWidget {
    Q_OBJECT

  public:
    // Across, at scale 1, as the press lands; it widens a little as it fades.
    static constexpr int RING_DIAMETER = 36;
    static constexpr int RING_WIDTH = 5;
    static constexpr int FADE_MS = 400;
    // From the capture area's bottom edge to the caption's.
    static constexpr int CAPTION_MARGIN = 24;
    static QColor left_colour();
    // Right and middle button.
    static QColor other_colour();
    static QColor caption_colour();

    InputOverlay();

    void set_capture_region(const CaptureRegion& region);
    // Which of the three the user wants.
    void set_shown(bool clicks, bool keys, bool all_keys);
    // Presses are drawn only while active (recording, not paused); going inactive clears all.
    void set_active(bool active);
    bool active() const { return active_; }
    // Where the caption is drawn, in the window; empty when there is none.
    QRect caption_rect() const { return caption_rect_; }
    QString caption_text() const;

  public slots:
    void press(brimsnap::PointerButton button, QPoint position);
    void release(brimsnap::PointerButton button);
    void key(const brimsnap::KeyPress& press);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Ring {
        QPoint centre;  // in the window
        PointerButton button;
        qint64 released_ms = -1;  // -1 while held
    };
    // The ring's band at now_ms; empty once it has faded.
    QRegion ring_shape(const Ring& ring, qint64 now_ms) const;
    void refresh();
    void place_caption(const QString& text);

    CaptureRegion region_;
    bool clicks_ = false;
    bool keys_ = false;
    bool active_ = false;
    std::vector<Ring> rings_;
    KeyCaption caption_;
    QRect caption_rect_;
    QElapsedTimer clock_;
    QTimer fade_;         // ticks while a ring fades
    QTimer caption_end_;  // takes the caption away
};

}  // namespace brimsnap
