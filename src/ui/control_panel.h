#pragma once

#include <QString>
#include <QWidget>

#include "base/status.h"
#include "recording/recorder.h"

class QFrame;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTimer;

namespace brimsnap {

class CaptureForm;
class CaptureView;
class GifForm;
class GifView;

enum class PanelView { Capture, Gif };

// The borderless, always-on-top panel at the right edge of the screen: an edge tab that stays
// on screen, the status row and the two views. It slides in and out in 12 ms steps.
class ControlPanel : public QWidget {
    Q_OBJECT

  public:
    // Later: only the window is made, so that it can be on screen before the styles and the
    // fonts are loaded; build_contents() fills it.
    enum class Contents { Now, Later };
    ControlPanel(CaptureForm& capture, GifForm& gif, Contents contents = Contents::Now);

    CaptureView* capture_view() const { return capture_view_; }
    GifView* gif_view() const { return gif_view_; }
    PanelView current_view() const { return view_; }
    bool expanded() const { return expanded_; }
    // The panel's left edge while it stands or slides.
    double current_x() const { return x_current_; }
    int expanded_x() const { return x_expanded_; }
    int collapsed_x() const { return x_collapsed_; }
    // Where the collapsed panel's tab stands on its screen.
    QRect tab_geometry() const;
    // True while a slide step is pending.
    bool sliding() const;
    // The clip's actions under the status ("Open", "Show in Folder", "Make GIF"); shown only
    // while offered.
    QPushButton* open_clip_button() const { return open_clip_; }
    QPushButton* show_clip_button() const { return show_clip_; }
    QPushButton* make_gif_button() const { return make_gif_; }

  public slots:
    // A new status withdraws the clip's actions: the next action has begun.
    void set_status(const QString& text, brimsnap::StatusLevel level);
    // Offers the clip's actions under the current status, or withdraws them; a new status or a
    // click on "Make GIF" withdraws them too.
    void offer_clip_actions(bool offered);
    void set_recording_state(brimsnap::RecordingState state);
    void show_view(brimsnap::PanelView view);
    void expand();
    void collapse();
    void toggle();
    // Slides to target_x from wherever the panel stands; expand and collapse slide this way.
    void animate_to(int target_x);
    // Builds the tab, the status row and the views, if not built yet. When the panel is on
    // screen the tab is painted before the views are built.
    void build_contents();
    // Shows the panel collapsed, as far as it is built, and paints it at once: the first thing
    // start-up does once it knows it is the only instance.
    void show_edge_tab();
    // Shows the panel collapsed if it isn't yet, then slides it in from beyond the screen's
    // right edge.
    void show_and_slide_in();

  signals:
    // The Close button or the window system's close request.
    void close_requested();
    void make_gif_requested();
    void open_clip_requested();
    void show_clip_requested();
    // Escape pressed anywhere in the panel that didn't take it itself.
    void escape_pressed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void build_views();
    void paint_now();
    static bool paints_early();
    static void take_window_events();
    void place();
    void slide_step();

    int width_ = 440;
    int visible_tab_width_ = 58;
    int height_ = 760;
    int y_ = 40;
    int x_expanded_ = 0;
    int x_collapsed_ = 0;
    double x_current_ = 0.0;
    bool expanded_ = false;
    bool intro_pending_ = false;
    int slide_target_ = 0;
    QTimer* slide_timer_ = nullptr;
    PanelView view_ = PanelView::Capture;

    CaptureForm& capture_form_;
    GifForm& gif_form_;
    QLabel* edge_status_ = nullptr;
    QLabel* indicator_ = nullptr;
    QLabel* status_text_ = nullptr;
    QPushButton* open_clip_ = nullptr;
    QPushButton* show_clip_ = nullptr;
    QPushButton* make_gif_ = nullptr;
    QPushButton* capture_tab_ = nullptr;
    QPushButton* gif_tab_ = nullptr;
    QFrame* view_host_ = nullptr;
    QStackedLayout* view_stack_ = nullptr;
    CaptureView* capture_view_ = nullptr;
    GifView* gif_view_ = nullptr;
};

}  // namespace brimsnap
