#include "ui/control_panel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "base/constants.h"
#include "platform/capture_exclusion.h"
#include "ui/capture_view.h"
#include "ui/gif_view.h"
#include "ui/palette.h"
#include "ui/panel_animation.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace brimsnap {

namespace {

constexpr int PLACE_DELAY_MS = 120;
constexpr int INTRO_DELAY_MS = 200;
constexpr int FIRST_PAINT_WAIT_MS = 100;

QString c(const char* colour) {
    return QString::fromLatin1(colour);
}

QLabel* edge_label(const QString& text, const char* colour, const char* family, int points,
                   QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(theme_font(QString::fromLatin1(family), points));
    label->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(c(colour), c(EDGE_BG)));
    // The tab keeps its width whatever the texts need.
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

QString indicator_text(RecordingState state) {
    switch (state) {
        case RecordingState::Idle:
            return QCoreApplication::translate("brimsnap", "ARMED");
        case RecordingState::Paused:
            return QCoreApplication::translate("brimsnap", "PAUSED");
        case RecordingState::Finishing:
            return QCoreApplication::translate("brimsnap", "FINISHING");
        case RecordingState::Starting:
        case RecordingState::Recording:
            break;
    }
    return QCoreApplication::translate("brimsnap", "RECORDING");
}

}  // namespace

ControlPanel::ControlPanel(CaptureForm& capture, GifForm& gif, Contents contents)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      capture_form_(capture),
      gif_form_(gif) {
    setObjectName(QStringLiteral("control_panel"));
    setWindowTitle(QString::fromUtf8(APP_NAME));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(c(WINDOW_BG)));
    setPalette(colours);
    setAutoFillBackground(true);
    exclude_from_capture(*this);

    const PanelGeometry geometry =
        panel_geometry_for(QGuiApplication::primaryScreen()->availableGeometry());
    width_ = geometry.width;
    visible_tab_width_ = geometry.visible_tab_width;
    height_ = geometry.height;
    y_ = geometry.y;
    x_expanded_ = geometry.x_expanded;
    x_collapsed_ = geometry.x_collapsed;
    x_current_ = x_collapsed_;

    slide_timer_ = new QTimer(this);
    slide_timer_->setObjectName(QStringLiteral("slide_timer"));
    slide_timer_->setSingleShot(true);
    slide_timer_->setInterval(PANEL_STEP_MS);
    connect(slide_timer_, &QTimer::timeout, this, &ControlPanel::slide_step);
    // Sized and placed collapsed until the first show.
    setGeometry(x_collapsed_, y_, width_, height_);
    if (contents == Contents::Now) {
        build_contents();
    }
}

void ControlPanel::build_contents() {
    if (layout() != nullptr) {
        return;
    }

    auto* root_layout = new QVBoxLayout(this);
    root_layout->setContentsMargins(0, 0, 0, 0);
    root_layout->setSpacing(0);

    auto* shell = new QFrame(this);
    shell->setObjectName(QStringLiteral("brimShell"));
    shell->setStyleSheet(QStringLiteral("QFrame#brimShell { background-color: %1; "
                                        "border: 1px solid #34598c; }")
                             .arg(c(WINDOW_BG)));
    root_layout->addWidget(shell);
    auto* shell_layout = new QHBoxLayout(shell);
    // The sheet's 1 px ring already insets the contents.
    shell_layout->setContentsMargins(0, 0, 0, 0);
    shell_layout->setSpacing(0);

    // Edge tab: the strip that stays on screen when the panel is collapsed.
    auto* tab = new QFrame(shell);
    tab->setObjectName(QStringLiteral("brimEdgeTab"));
    tab->setStyleSheet(
        QStringLiteral("QFrame#brimEdgeTab { background-color: %1; }").arg(c(EDGE_BG)));
    tab->setFixedWidth(visible_tab_width_);
    tab->setCursor(Qt::PointingHandCursor);
    // Reached with Tab and opened or closed with Space or Enter, as with a click.
    tab->setFocusPolicy(Qt::TabFocus);
    tab->setAccessibleName(tr("Brimsnap panel"));
    tab->setToolTip(tr("Open or close the panel"));
    tab->setStyleSheet(
        tab->styleSheet() +
        QStringLiteral(" QFrame#brimEdgeTab:focus { border: 1px solid %1; }").arg(c(ACCENT)));
    auto* tab_layout = new QVBoxLayout(tab);
    tab_layout->setContentsMargins(0, 0, 0, 0);
    tab_layout->setSpacing(0);
    auto* handle = edge_label(QStringLiteral("BRIM\nSNAP"), TEXT, FONT_FAMILY_SEMIBOLD, 11, tab);
    handle->setContentsMargins(10, 18, 10, 18);
    handle->setAccessibleName(QStringLiteral("BRIM SNAP"));
    edge_status_ = edge_label(QCoreApplication::translate("brimsnap", "ARMED"), ACCENT,
                              FONT_FAMILY_SEMIBOLD, 9, tab);
    edge_status_->setObjectName(QStringLiteral("edge_status"));
    edge_status_->setContentsMargins(0, 8, 0, 8);
    edge_status_->setProperty("edge_colour", c(ACCENT));
    auto* hint = edge_label(QCoreApplication::translate("brimsnap", "OPEN"), TEXT_MUTED,
                            FONT_FAMILY, 9, tab);
    tab_layout->addSpacing(18);
    tab_layout->addWidget(handle);
    tab_layout->addSpacing(6);
    tab_layout->addWidget(edge_status_);
    tab_layout->addWidget(hint);
    tab_layout->addSpacing(10);
    tab_layout->addStretch(1);
    auto* click = new ClickFilter([this] { toggle(); }, tab);
    for (QWidget* target : {static_cast<QWidget*>(tab), static_cast<QWidget*>(handle),
                            static_cast<QWidget*>(edge_status_), static_cast<QWidget*>(hint)}) {
        target->installEventFilter(click);
    }
    shell_layout->addWidget(tab);

    auto* panel = new QFrame(shell);
    panel->setObjectName(QStringLiteral("content"));
    set_style_name(panel, QStringLiteral("Panel.TFrame"));
    shell_layout->addWidget(panel, 1);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(0);

    // Top row: title and subtitle at the left, the two window buttons at the right.
    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    auto* heading = new QVBoxLayout();
    heading->setSpacing(2);
    auto* title = styled_label(QString::fromUtf8(APP_NAME), QStringLiteral("Title.TLabel"), panel);
    title->setWordWrap(true);
    auto* subtitle = styled_label(
        QCoreApplication::translate("brimsnap", "Futuristic capture overlay for clips and GIFs."),
        QStringLiteral("Body.TLabel"), panel);
    subtitle->setWordWrap(true);
    heading->addWidget(title);
    heading->addWidget(subtitle);
    top->addLayout(heading, 1);
    auto* slide_away = styled_button(QCoreApplication::translate("brimsnap", "Slide Away"),
                                     QStringLiteral("Small.TButton"), panel);
    connect(slide_away, &QPushButton::clicked, this, &ControlPanel::collapse);
    auto* close = styled_button(QCoreApplication::translate("brimsnap", "Close"),
                                QStringLiteral("Danger.TButton"), panel);
    connect(close, &QPushButton::clicked, this, &ControlPanel::close_requested);
    top->addWidget(slide_away, 0, Qt::AlignTop);
    top->addSpacing(6);
    top->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(top);

    // Status row.
    column->addSpacing(16);
    auto* status = new QHBoxLayout();
    status->setSpacing(0);
    indicator_ = styled_label(QCoreApplication::translate("brimsnap", "ARMED"),
                              QStringLiteral("Indicator.TLabel"), panel);
    indicator_->setObjectName(QStringLiteral("record_indicator"));
    auto* dot = styled_label(QStringLiteral("•"), QStringLiteral("Indicator.TLabel"), panel);
    status_text_ = styled_label(QCoreApplication::translate("brimsnap", "Initializing"),
                                QStringLiteral("Body.TLabel"), panel);
    status_text_->setObjectName(QStringLiteral("status_text"));
    status_text_->setWordWrap(true);
    status->addWidget(indicator_, 0, Qt::AlignTop);
    status->addSpacing(8);
    status->addWidget(dot, 0, Qt::AlignTop);
    status->addSpacing(8);
    status->addWidget(status_text_, 1, Qt::AlignVCenter);
    column->addLayout(status);
    // What can be done with the clip just saved, under its status.
    auto* clip_actions = new QHBoxLayout();
    clip_actions->setSpacing(8);
    open_clip_ = styled_button(tr("Open"), QStringLiteral("Small.TButton"), panel);
    open_clip_->setObjectName(QStringLiteral("open_clip"));
    open_clip_->setToolTip(tr("Play the clip"));
    connect(open_clip_, &QPushButton::clicked, this, &ControlPanel::open_clip_requested);
    show_clip_ = styled_button(tr("Show in Folder"), QStringLiteral("Small.TButton"), panel);
    show_clip_->setObjectName(QStringLiteral("show_clip"));
    show_clip_->setToolTip(tr("Show the clip in its folder"));
    connect(show_clip_, &QPushButton::clicked, this, &ControlPanel::show_clip_requested);
    make_gif_ = styled_button(tr("Make GIF"), QStringLiteral("Small.TButton"), panel);
    make_gif_->setObjectName(QStringLiteral("make_gif"));
    make_gif_->setToolTip(tr("Turn the clip into a GIF in GIF Studio"));
    connect(make_gif_, &QPushButton::clicked, this, [this] {
        offer_clip_actions(false);
        emit make_gif_requested();
    });
    for (QPushButton* action : {open_clip_, show_clip_, make_gif_}) {
        action->setVisible(false);
        clip_actions->addWidget(action);
    }
    clip_actions->addStretch(1);
    column->addLayout(clip_actions);
    column->addSpacing(16);

    // Navigation row.
    auto* navigation = new QHBoxLayout();
    navigation->setSpacing(0);
    capture_tab_ = styled_button(QCoreApplication::translate("brimsnap", "Capture"),
                                 QStringLiteral("TabActive.TButton"), panel);
    gif_tab_ = styled_button(QCoreApplication::translate("brimsnap", "GIF Studio"),
                             QStringLiteral("Tab.TButton"), panel);
    connect(capture_tab_, &QPushButton::clicked, this, [this] { show_view(PanelView::Capture); });
    connect(gif_tab_, &QPushButton::clicked, this, [this] { show_view(PanelView::Gif); });
    navigation->addWidget(capture_tab_);
    navigation->addSpacing(8);
    navigation->addWidget(gif_tab_);
    navigation->addStretch(1);
    column->addLayout(navigation);
    column->addSpacing(14);

    // View host: both views cover it, one raised over the other. The views come later, once
    // the edge tab is on screen (build_views).
    view_host_ = new QFrame(panel);
    set_style_name(view_host_, QStringLiteral("Panel.TFrame"));
    view_stack_ = new QStackedLayout(view_host_);
    view_stack_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view_host_, 1);
    show_view(PanelView::Capture);
    if (isVisible()) {
        // Children added to a shown window would only show from the event loop.
        shell->show();
        paint_now();
    }
    build_views();
}

void ControlPanel::build_views() {
    capture_view_ = new CaptureView(capture_form_);
    gif_view_ = new GifView(gif_form_);
    view_stack_->addWidget(capture_view_);
    view_stack_->addWidget(gif_view_);
    show_view(view_);
    if (isVisible()) {
        view_stack_->currentWidget()->show();
    }
    // Styling and layout are done now, while the device listing still runs, so the slide in
    // only has to move the window.
    ensurePolished();
    layout()->activate();
}

void ControlPanel::set_status(const QString& text, StatusLevel level) {
    offer_clip_actions(false);
    status_text_->setText(text);
    QString label = QCoreApplication::translate("brimsnap", "ARMED");
    QString colour = c(ACCENT);
    if (level == StatusLevel::Record) {
        label = QCoreApplication::translate("brimsnap", "REC");
        colour = c(RECORD_RED);
    } else if (level == StatusLevel::Pause) {
        label = QCoreApplication::translate("brimsnap", "PAUSE");
        colour = c(PAUSE_AMBER);
    }
    edge_status_->setText(label);
    edge_status_->setProperty("edge_colour", colour);
    edge_status_->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(colour, c(EDGE_BG)));
}

QRect ControlPanel::tab_geometry() const {
    const QScreen* shown_on = screen();
    const QRect collapsed(x_collapsed_, y_, width_, height_);
    return shown_on != nullptr ? collapsed.intersected(shown_on->geometry()) : collapsed;
}

void ControlPanel::offer_clip_actions(bool offered) {
    for (QPushButton* action : {open_clip_, show_clip_, make_gif_}) {
        action->setVisible(offered);
    }
}

void ControlPanel::set_recording_state(RecordingState state) {
    indicator_->setText(indicator_text(state));
    if (capture_view_ != nullptr) {
        capture_view_->set_recording_state(state);
    }
}

void ControlPanel::show_view(PanelView view) {
    view_ = view;
    const bool capture = view == PanelView::Capture;
    if (capture_view_ != nullptr) {
        view_stack_->setCurrentIndex(capture ? 0 : 1);
    }
    set_style_name(capture_tab_,
                   capture ? QStringLiteral("TabActive.TButton") : QStringLiteral("Tab.TButton"));
    set_style_name(gif_tab_,
                   capture ? QStringLiteral("Tab.TButton") : QStringLiteral("TabActive.TButton"));
}

void ControlPanel::place() {
    setGeometry(static_cast<int>(x_current_), y_, width_, height_);
}

void ControlPanel::show_edge_tab() {
    if (isVisible()) {
        return;
    }
    setGeometry(x_collapsed_, y_, width_, height_);
    show();
    if (!paints_early()) {
        return;
    }
    // Wait briefly for the window system to expose the window (a window manager may take its
    // time; then the event loop paints it as usual).
    QElapsedTimer waited;
    waited.start();
    while (windowHandle() != nullptr && !windowHandle()->isExposed() &&
           waited.elapsed() < FIRST_PAINT_WAIT_MS) {
        take_window_events();
    }
    paint_now();
}

bool ControlPanel::paints_early() {
    // Only X11's event dispatch can hand over the window system's events while leaving timers
    // and sockets alone, so nothing else runs before start-up is done; elsewhere the window is
    // painted by the event loop.
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

void ControlPanel::take_window_events() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers |
                                        QEventLoop::X11ExcludeTimers,
                                    FIRST_PAINT_WAIT_MS);
}

void ControlPanel::paint_now() {
    if (!paints_early()) {
        return;
    }
    take_window_events();
    if (windowHandle() != nullptr && windowHandle()->isExposed()) {
        repaint();
    }
}

void ControlPanel::show_and_slide_in() {
    show_edge_tab();
    build_contents();
    QTimer::singleShot(PLACE_DELAY_MS, this, [this] { place(); });
    intro_pending_ = true;
    QTimer::singleShot(INTRO_DELAY_MS, this, [this] {
        // A collapse asked for meanwhile (a recording started at once) wins over the intro.
        if (!intro_pending_) {
            return;
        }
        intro_pending_ = false;
        x_current_ = QGuiApplication::primaryScreen()->geometry().width();
        place();
        expand();
    });
}

bool ControlPanel::sliding() const {
    return slide_timer_->isActive();
}

void ControlPanel::animate_to(int target_x) {
    slide_timer_->stop();
    slide_target_ = target_x;
    slide_step();
}

void ControlPanel::slide_step() {
    const PanelStep step = next_panel_step(x_current_, slide_target_);
    x_current_ = step.position;
    place();
    if (step.more) {
        slide_timer_->start();
    }
}

void ControlPanel::expand() {
    expanded_ = true;
    animate_to(x_expanded_);
}

void ControlPanel::collapse() {
    intro_pending_ = false;
    expanded_ = false;
    animate_to(x_collapsed_);
}

void ControlPanel::toggle() {
    if (expanded_) {
        collapse();
    } else {
        expand();
    }
}

void ControlPanel::closeEvent(QCloseEvent* event) {
    // The program decides when the panel goes: a recording may have to finish first.
    event->ignore();
    emit close_requested();
}

void ControlPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit escape_pressed();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace brimsnap
