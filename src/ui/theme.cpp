#include "ui/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "ui/palette.h"

namespace brimsnap {

namespace {

QString c(const char* colour) {
    return QString::fromLatin1(colour);
}

NamedStyle button(const char* name, const QString& background, const QString& active,
                  const QString& foreground, int padding_x, int padding_y) {
    NamedStyle style;
    style.name = QString::fromLatin1(name);
    style.widget_class = QStringLiteral("QPushButton");
    style.background = background;
    style.active_background = active;
    style.foreground = foreground;
    style.padding_x = padding_x;
    style.padding_y = padding_y;
    style.border_width = 0;
    return style;
}

NamedStyle label(const char* name, const char* background, const char* foreground,
                 const char* family, int points) {
    NamedStyle style;
    style.name = QString::fromLatin1(name);
    style.widget_class = QStringLiteral("QLabel");
    style.background = c(background);
    style.foreground = c(foreground);
    style.font_family = QString::fromLatin1(family);
    style.font_points = points;
    return style;
}

QString system_sans_family() {
    QFont probe;
    probe.setStyleHint(QFont::SansSerif);
    probe.setFamily(QStringLiteral("sans-serif"));
    return QFontInfo(probe).family();
}

QString selector(const NamedStyle& style, const QString& state = {}) {
    return QStringLiteral("%1[%2=\"%3\"]%4")
        .arg(style.widget_class, QString::fromLatin1(STYLE_PROPERTY), style.name, state);
}

QString declarations(const NamedStyle& style, const QStringList& available, const QString& sans) {
    QStringList lines;
    if (!style.background.isEmpty()) {
        lines << QStringLiteral("background-color: %1;").arg(style.background);
    }
    if (!style.foreground.isEmpty()) {
        lines << QStringLiteral("color: %1;").arg(style.foreground);
    }
    if (!style.font_family.isEmpty()) {
        const ResolvedFont font = resolve_font_family(style.font_family, available, sans);
        lines << QStringLiteral("font-family: \"%1\";").arg(font.family)
              << QStringLiteral("font-size: %1pt;").arg(style.font_points)
              << QStringLiteral("font-weight: %1;").arg(font.weight == QFont::Normal ? 400 : 600);
    }
    if (style.padding_x >= 0) {
        lines << QStringLiteral("padding: %1px %2px;").arg(style.padding_y).arg(style.padding_x);
    }
    if (style.border_width == 0) {
        lines << QStringLiteral("border: none;");
    } else if (style.border_width > 0) {
        lines << QStringLiteral("border: %1px solid %2;")
                     .arg(style.border_width)
                     .arg(style.border_colour.isEmpty() ? c(BORDER) : style.border_colour);
    }
    return lines.join(QLatin1Char(' '));
}

// Message boxes and choosers are built by Qt from plain widgets: their buttons, lists, headers
// and menus get the dark look here, and their window colour comes from the palette.
QString dialog_rules() {
    return QStringLiteral(
               "QDialog { background-color: %2; }\n"
               "QPushButton { background-color: %3; color: %1; border: 1px solid %4; "
               "padding: 6px 14px; }\n"
               "QPushButton:hover, QPushButton:pressed { background-color: %5; }\n"
               "QPushButton:default, QPushButton:focus { border-color: %6; }\n"
               "QPushButton:disabled { color: %7; }\n"
               "QToolButton { background-color: transparent; color: %1; border: none; "
               "padding: 3px; }\n"
               "QToolButton:hover, QToolButton:pressed { background-color: %5; }\n"
               "QAbstractItemView { background-color: %8; color: %1; "
               "selection-background-color: %5; selection-color: %1; }\n"
               "QHeaderView::section { background-color: %9; color: %1; border: none; "
               "border-right: 1px solid %4; padding: 4px 6px; }\n"
               "QMenu { background-color: %9; color: %1; border: 1px solid %4; }\n"
               "QMenu::item:selected { background-color: %5; }\n"
               "QToolTip { background-color: %9; color: %1; border: 1px solid %4; }\n")
        .arg(c(TEXT), c(PANEL_BG), QStringLiteral("#1a3057"), c(BORDER), QStringLiteral("#284372"),
             c(ACCENT_ALT), c(TEXT_MUTED), QStringLiteral("#081426"), c(CARD_BG));
}

// Rules for widgets no named style covers: the "." defaults, entries, lists, check boxes,
// spin boxes, sliders, the progress bar and scroll bars.
QString general_rules() {
    const QString field = QStringLiteral("#081426");
    return QStringLiteral(
               "QWidget { color: %1; }\n"
               "QFrame, QLabel, QCheckBox, QSlider, QAbstractScrollArea { background-color: %2; "
               "border: none; }\n"
               "QLineEdit { background-color: %3; color: %1; border: 1px solid %4; "
               "padding: 5px 6px; selection-background-color: %5; selection-color: %6; }\n"
               "QLineEdit:focus, QComboBox:focus, QAbstractSpinBox:focus { border-color: %5; }\n"
               "QComboBox { background-color: %3; color: %1; border: 1px solid %4; "
               "padding: 4px 8px; }\n"
               "QComboBox:disabled { color: %7; }\n"
               "QComboBox::drop-down { border: none; width: 20px; }\n"
               "QComboBox QAbstractItemView { background-color: %3; color: %1; "
               "border: 1px solid %4; selection-background-color: #1a3057; }\n"
               "QAbstractSpinBox { background-color: #0c1730; color: %1; border: 1px solid %4; "
               "padding: 4px 6px; selection-background-color: %5; selection-color: %6; }\n"
               "QCheckBox { background-color: %8; color: %1; spacing: 8px; }\n"
               "QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %4; "
               "background-color: %3; }\n"
               "QCheckBox::indicator:hover { border-color: %5; }\n"
               "QCheckBox::indicator:checked { background-color: %9; border-color: %9; }\n"
               "QSlider { background-color: %8; }\n"
               "QSlider::groove:horizontal { height: 6px; background-color: %3; "
               "border: 1px solid %4; border-radius: 3px; }\n"
               "QSlider::sub-page:horizontal { background-color: %5; border-radius: 3px; }\n"
               "QSlider::handle:horizontal { background-color: %9; width: 14px; "
               "margin: -5px 0; border-radius: 7px; }\n"
               "QSlider::handle:horizontal:hover { background-color: #76f7df; }\n"
               // The percentage is drawn over both the chunk and the field: both stay dark.
               "QProgressBar { background-color: %3; color: %1; border: 1px solid %4; "
               "text-align: center; }\n"
               "QProgressBar::chunk { background-color: #284372; }\n"
               "QScrollBar:vertical { background-color: %2; width: 8px; margin: 0; }\n"
               "QScrollBar::handle:vertical { background-color: #294269; min-height: 30px; "
               "border-radius: 4px; }\n"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { "
               "background: none; }\n")
               .arg(c(TEXT), c(PANEL_BG), field, c(BORDER), c(ACCENT_ALT), c(WINDOW_BG),
                    c(TEXT_MUTED), c(CARD_BG), c(ACCENT)) +
           dialog_rules();
}

}  // namespace

std::vector<NamedStyle> style_table() {
    std::vector<NamedStyle> table;
    NamedStyle panel;
    panel.name = QStringLiteral("Panel.TFrame");
    panel.widget_class = QStringLiteral("QFrame");
    panel.background = c(PANEL_BG);
    table.push_back(panel);

    NamedStyle card;
    card.name = QStringLiteral("Card.TFrame");
    card.widget_class = QStringLiteral("QFrame");
    card.background = c(CARD_BG);
    card.border_width = 1;
    card.border_colour = c(BORDER);
    table.push_back(card);

    table.push_back(label("Title.TLabel", PANEL_BG, TEXT, FONT_FAMILY_SEMIBOLD, 21));
    table.push_back(label("Body.TLabel", PANEL_BG, TEXT_MUTED, FONT_FAMILY, 10));
    table.push_back(label("Section.TLabel", CARD_BG, TEXT, FONT_FAMILY_SEMIBOLD, 12));
    table.push_back(label("CardBody.TLabel", CARD_BG, TEXT_MUTED, FONT_FAMILY, 10));
    table.push_back(label("Indicator.TLabel", PANEL_BG, ACCENT, FONT_FAMILY_SEMIBOLD, 11));

    table.push_back(button("Primary.TButton", c(ACCENT), QStringLiteral("#76f7df"),
                           QStringLiteral("#03110d"), 13, 8));
    table.push_back(button("Secondary.TButton", QStringLiteral("#1a3057"),
                           QStringLiteral("#284372"), c(TEXT), 12, 8));
    table.push_back(button("Danger.TButton", c(RECORD_RED), QStringLiteral("#ff708b"),
                           QStringLiteral("#fff4f7"), 12, 8));
    table.push_back(button("TabActive.TButton", c(ACCENT_ALT), QStringLiteral("#8ab8ff"),
                           c(WINDOW_BG), 12, 10));
    table.push_back(button("Tab.TButton", QStringLiteral("#14233c"), QStringLiteral("#1e3356"),
                           c(TEXT_MUTED), 12, 10));
    table.push_back(button("Small.TButton", QStringLiteral("#14233c"), QStringLiteral("#25416f"),
                           c(TEXT), 8, 6));
    return table;
}

ResolvedFont resolve_font_family(const QString& wanted, const QStringList& available,
                                 const QString& sans_family) {
    if (available.contains(wanted, Qt::CaseInsensitive)) {
        return {wanted, QFont::Normal};
    }
    const bool semibold =
        wanted.compare(QString::fromLatin1(FONT_FAMILY_SEMIBOLD), Qt::CaseInsensitive) == 0;
    if (semibold && available.contains(QString::fromLatin1(FONT_FAMILY), Qt::CaseInsensitive)) {
        return {QString::fromLatin1(FONT_FAMILY), QFont::DemiBold};
    }
    return {sans_family, semibold ? QFont::DemiBold : QFont::Normal};
}

QFont theme_font(const QString& wanted, int points) {
    const ResolvedFont resolved =
        resolve_font_family(wanted, QFontDatabase::families(), system_sans_family());
    QFont font(resolved.family, points, resolved.weight);
    return font;
}

QString build_style_sheet(const std::vector<NamedStyle>& table, const QStringList& available,
                          const QString& sans_family) {
    QString sheet = general_rules();
    for (const NamedStyle& style : table) {
        sheet += QStringLiteral("%1 { %2 }\n")
                     .arg(selector(style), declarations(style, available, sans_family));
        if (!style.active_background.isEmpty()) {
            sheet += QStringLiteral("%1, %2 { background-color: %3; }\n")
                         .arg(selector(style, QStringLiteral(":hover")),
                              selector(style, QStringLiteral(":pressed")), style.active_background);
        }
        if (style.border_width > 0) {
            // The ring marks the outer edge only: rows inside a card share its look, not its
            // border.
            sheet += QStringLiteral("%1 %1 { border: none; }\n").arg(selector(style));
        }
        if (style.widget_class == QLatin1String("QPushButton")) {
            sheet += QStringLiteral("%1 { color: %2; }\n")
                         .arg(selector(style, QStringLiteral(":disabled")), c(TEXT_MUTED));
        }
    }
    return sheet;
}

void set_style_name(QWidget* widget, const QString& name) {
    if (widget->property(STYLE_PROPERTY).toString() == name) {
        return;
    }
    widget->setProperty(STYLE_PROPERTY, name);
    // A widget not yet polished picks the style up when it is; re-polishing each new widget
    // would cost start-up time for nothing.
    if (!widget->testAttribute(Qt::WA_WState_Polished)) {
        return;
    }
    // Property selectors are only re-evaluated on polish.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QString style_name(const QWidget* widget) {
    return widget->property(STYLE_PROPERTY).toString();
}

QPalette theme_palette() {
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const char* colour) {
        palette.setColor(QPalette::All, role, QColor(QString::fromLatin1(colour)));
    };
    set(QPalette::Window, PANEL_BG);
    set(QPalette::WindowText, TEXT);
    set(QPalette::Base, "#081426");
    set(QPalette::AlternateBase, CARD_BG);
    set(QPalette::Text, TEXT);
    set(QPalette::PlaceholderText, TEXT_MUTED);
    set(QPalette::Button, "#1a3057");
    set(QPalette::ButtonText, TEXT);
    set(QPalette::BrightText, "#ffffff");
    set(QPalette::Highlight, "#284372");
    set(QPalette::HighlightedText, TEXT);
    set(QPalette::ToolTipBase, CARD_BG);
    set(QPalette::ToolTipText, TEXT);
    set(QPalette::Link, ACCENT_ALT);
    set(QPalette::LinkVisited, ACCENT_ALT);
    // Fusion draws bevels and frames from these.
    set(QPalette::Light, "#2f4c7c");
    set(QPalette::Midlight, "#243d66");
    set(QPalette::Mid, BORDER);
    set(QPalette::Dark, WINDOW_BG);
    set(QPalette::Shadow, "#000000");
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(QString::fromLatin1(TEXT_MUTED)));
    }
    return palette;
}

void configure_styles() {
    // Fusion draws every control from the palette and the sheet alike on every platform; without
    // it the platform's default style stays.
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive)) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            QApplication::setStyle(fusion);
        }
    }
    const QStringList available = QFontDatabase::families();
    const QString sans = system_sans_family();
    const ResolvedFont body =
        resolve_font_family(QString::fromLatin1(FONT_FAMILY), available, sans);
    QApplication::setFont(QFont(body.family, 10, body.weight));
    // Windows Qt builds itself (message boxes, choosers) take their colours from the palette.
    QApplication::setPalette(theme_palette());
    qApp->setStyleSheet(build_style_sheet(style_table(), available, sans));
}

}  // namespace brimsnap
