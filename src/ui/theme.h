#pragma once

#include <QFont>
#include <QPalette>
#include <QString>
#include <vector>

class QWidget;

namespace brimsnap {

// One named style: the widget class it dresses, its colours and its font. Empty texts and zero
// sizes mean "not set", so the rule leaves that property to the widget's general style.
struct NamedStyle {
    QString name;          // "Primary.TButton"
    QString widget_class;  // "QPushButton"
    QString background;
    QString foreground;
    QString active_background;  // under the pointer and while pressed
    QString font_family;
    int font_points = 0;
    int padding_x = -1;  // px left and right, -1 = not set
    int padding_y = -1;  // px above and below
    int border_width = -1;
    QString border_colour;
};

// The dynamic property that carries a widget's style name; the style sheet selects on it.
inline constexpr char STYLE_PROPERTY[] = "brimStyle";

std::vector<NamedStyle> style_table();

// A font family that exists here, and the weight to draw it with: "Segoe UI Semibold" falls
// back to the system's sans family at DemiBold weight, "Segoe UI" to the same family at Normal.
struct ResolvedFont {
    QString family;
    QFont::Weight weight = QFont::Normal;
};
ResolvedFont resolve_font_family(const QString& wanted, const QStringList& available,
                                 const QString& sans_family);
// A point-size font of the wanted family, resolved against this system's fonts.
QFont theme_font(const QString& wanted, int points);

// The application style sheet for the table, with every family already resolved.
QString build_style_sheet(const std::vector<NamedStyle>& table, const QStringList& available,
                          const QString& sans_family);

// The dark colours for everything the style sheet doesn't name, boxes and choosers included.
QPalette theme_palette();

// Fusion, the program's palette and font and the style sheet built from the table, for the whole
// application.
void configure_styles();

// Gives the widget a named style and re-polishes it so a change at run time shows at once.
void set_style_name(QWidget* widget, const QString& name);
QString style_name(const QWidget* widget);

}  // namespace brimsnap
