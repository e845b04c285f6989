#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "shell/app.h"
#include "shell/constants.h"
#include "ui/panel_animation.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace brimsnap {

namespace {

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

QPushButton* styled_button(const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    set_style_name(button, style);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A view scrolls when the screen is too short for all its cards.
QScrollArea* view_page(QWidget* view, QWidget* host) {
    auto* page = new QScrollArea(host);
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    set_style_name(page, QStringLiteral("Panel.TFrame"));
    page->setWidget(view);
    return page;
}

}  // namespace

void BrimsnapApp::_compute_panel_geometry() {
    const PanelGeometry geometry =
        panel_geometry_for(QGuiApplication::primaryScreen()->geometry().size());
    panel_width = geometry.width;
    visible_tab_width = geometry.visible_tab_width;
    panel_height = geometry.height;
    panel_y = geometry.y;
    panel_x_expanded = geometry.x_expanded;
    panel_x_collapsed = geometry.x_collapsed;
    panel_x_current = panel_x_collapsed;
    panel_expanded = false;
}

void BrimsnapApp::_build_ui() {
    // Sized and placed collapsed; the constructor shows it once the device listing is in.
    root->setGeometry(panel_x_collapsed, panel_y, panel_width, panel_height);
    slide_after_id = new QTimer(this);
    slide_after_id->setSingleShot(true);
    slide_after_id->setInterval(PANEL_STEP_MS);
    connect(slide_after_id, &QTimer::timeout, this, &BrimsnapApp::_slide_step);

    auto* root_layout = new QVBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    root_layout->setSpacing(0);

    auto* shell = new QFrame(root);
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
    edge_tab = tab;
    tab->setObjectName(QStringLiteral("brimEdgeTab"));
    tab->setStyleSheet(
        QStringLiteral("QFrame#brimEdgeTab { background-color: %1; }").arg(c(EDGE_BG)));
    tab->setFixedWidth(visible_tab_width);
    tab->setCursor(Qt::PointingHandCursor);
    auto* tab_layout = new QVBoxLayout(tab);
    tab_layout->setContentsMargins(0, 0, 0, 0);
    tab_layout->setSpacing(0);
    auto* handle = edge_label(QStringLiteral("BRIM\nSNAP"), TEXT, FONT_FAMILY_SEMIBOLD, 11, tab);
    handle->setContentsMargins(10, 18, 10, 18);
    handle->setAccessibleName(QStringLiteral("BRIM SNAP"));
    edge_status = edge_label(QStringLiteral("ARMED"), ACCENT, FONT_FAMILY_SEMIBOLD, 9, tab);
    edge_status->setContentsMargins(0, 8, 0, 8);
    edge_status->setProperty("edge_colour", c(ACCENT));
    auto* hint = edge_label(QStringLiteral("OPEN"), TEXT_MUTED, FONT_FAMILY, 9, tab);
    tab_layout->addSpacing(18);
    tab_layout->addWidget(handle);
    tab_layout->addSpacing(6);
    tab_layout->addWidget(edge_status);
    tab_layout->addWidget(hint);
    tab_layout->addSpacing(10);
    tab_layout->addStretch(1);
    auto* click = new ClickFilter([this] { toggle_panel(); }, tab);
    for (QWidget* target : {static_cast<QWidget*>(tab), static_cast<QWidget*>(handle),
                            static_cast<QWidget*>(edge_status), static_cast<QWidget*>(hint)}) {
        target->installEventFilter(click);
    }
    shell_layout->addWidget(tab);

    auto* panel = new QFrame(shell);
    content = panel;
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
    auto* subtitle = styled_label(QStringLiteral("Futuristic capture overlay for clips and GIFs."),
                                  QStringLiteral("Body.TLabel"), panel);
    subtitle->setWordWrap(true);
    heading->addWidget(title);
    heading->addWidget(subtitle);
    top->addLayout(heading, 1);
    auto* slide_away =
        styled_button(QStringLiteral("Slide Away"), QStringLiteral("Small.TButton"), panel);
    connect(slide_away, &QPushButton::clicked, this, [this] { collapse_panel(); });
    auto* close = styled_button(QStringLiteral("Close"), QStringLiteral("Danger.TButton"), panel);
    connect(close, &QPushButton::clicked, this, [this] { on_close(); });
    top->addWidget(slide_away, 0, Qt::AlignTop);
    top->addSpacing(6);
    top->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(top);

    // Status row.
    column->addSpacing(16);
    auto* status = new QHBoxLayout();
    status->setSpacing(0);
    auto* indicator = styled_label(QString(), QStringLiteral("Indicator.TLabel"), panel);
    indicator->setObjectName(QStringLiteral("record_indicator"));
    bind_label(indicator, record_indicator);
    auto* dot = styled_label(QStringLiteral("•"), QStringLiteral("Indicator.TLabel"), panel);
    auto* status_label = styled_label(QString(), QStringLiteral("Body.TLabel"), panel);
    status_label->setObjectName(QStringLiteral("status_text"));
    status_label->setWordWrap(true);
    bind_label(status_label, status_text);
    status->addWidget(indicator, 0, Qt::AlignTop);
    status->addSpacing(8);
    status->addWidget(dot, 0, Qt::AlignTop);
    status->addSpacing(8);
    status->addWidget(status_label, 1, Qt::AlignVCenter);
    column->addLayout(status);
    column->addSpacing(16);

    // Navigation row.
    auto* navigation = new QHBoxLayout();
    navigation->setSpacing(0);
    capture_tab_button =
        styled_button(QStringLiteral("Capture"), QStringLiteral("TabActive.TButton"), panel);
    gif_tab_button =
        styled_button(QStringLiteral("GIF Studio"), QStringLiteral("Tab.TButton"), panel);
    connect(capture_tab_button, &QPushButton::clicked, this,
            [this] { show_view(QStringLiteral("capture")); });
    connect(gif_tab_button, &QPushButton::clicked, this,
            [this] { show_view(QStringLiteral("gif")); });
    navigation->addWidget(capture_tab_button);
    navigation->addSpacing(8);
    navigation->addWidget(gif_tab_button);
    navigation->addStretch(1);
    column->addLayout(navigation);
    column->addSpacing(14);

    // View host: both views cover it, one raised over the other.
    auto* host = new QFrame(panel);
    view_host = host;
    set_style_name(host, QStringLiteral("Panel.TFrame"));
    view_stack = new QStackedLayout(host);
    view_stack->setContentsMargins(0, 0, 0, 0);
    capture_view = new QFrame();
    set_style_name(capture_view, QStringLiteral("Panel.TFrame"));
    gif_view = new QFrame();
    set_style_name(gif_view, QStringLiteral("Panel.TFrame"));
    view_stack->addWidget(view_page(capture_view, host));
    view_stack->addWidget(view_page(gif_view, host));
    column->addWidget(host, 1);

    _build_capture_view(capture_view);
    _build_gif_view(gif_view);
    show_view(QStringLiteral("capture"));

    // Styling, layout and the native window are done now, while the device listing still runs,
    // so the first show only has to map the window.
    root->ensurePolished();
    root_layout->activate();
    root->winId();
}

void BrimsnapApp::_place_panel() {
    root->setGeometry(static_cast<int>(panel_x_current), panel_y, panel_width, panel_height);
}

void BrimsnapApp::_intro_animation() {
    panel_x_current = QGuiApplication::primaryScreen()->geometry().width();
    _place_panel();
    expand_panel();
}

void BrimsnapApp::animate_panel_to(double target_x) {
    if (slide_after_id != nullptr) {
        slide_after_id->stop();
    }
    slide_target = static_cast<int>(target_x);
    _slide_step();
}

void BrimsnapApp::_slide_step() {
    const PanelStep step = next_panel_step(panel_x_current, slide_target);
    panel_x_current = step.position;
    _place_panel();
    if (step.more && slide_after_id != nullptr) {
        slide_after_id->start();
    }
}

void BrimsnapApp::expand_panel() {
    panel_expanded = true;
    animate_panel_to(panel_x_expanded);
}

void BrimsnapApp::collapse_panel() {
    panel_expanded = false;
    animate_panel_to(panel_x_collapsed);
}

void BrimsnapApp::toggle_panel() {
    if (panel_expanded) {
        collapse_panel();
    } else {
        expand_panel();
    }
}

void BrimsnapApp::show_view(const QString& name) {
    const bool capture = name == QLatin1String("capture");
    view_stack->setCurrentIndex(capture ? 0 : 1);
    set_style_name(capture_tab_button,
                   capture ? QStringLiteral("TabActive.TButton") : QStringLiteral("Tab.TButton"));
    set_style_name(gif_tab_button,
                   capture ? QStringLiteral("Tab.TButton") : QStringLiteral("TabActive.TButton"));
}

}  // namespace brimsnap
