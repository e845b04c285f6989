#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/app.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace brimsnap {

namespace {

QString fixed_two(const BoundValue& value, const QString& unit) {
    return QString::number(value.real(), 'f', 2) + unit;
}

QString truncated(const BoundValue& value, const QString& unit) {
    return QString::number(value.whole()) + unit;
}

}  // namespace

QWidget* BrimsnapApp::_slider_row(QWidget* parent, const QString& label, BoundValue& variable,
                                  double low, double high,
                                  const std::function<QString(const BoundValue&)>& formatter) {
    auto [row, line] = captioned_row(parent, label, 14);
    auto* slider = new ValueSlider(variable, low, high, row);
    slider->setAccessibleName(label);
    slider->setCursor(Qt::PointingHandCursor);
    auto* shown = styled_label(QString(), QStringLiteral("CardBody.TLabel"), row);
    shown->setObjectName(QStringLiteral("value_") + label);
    shown->setFixedWidth(char_width(shown, 12));
    const auto rewrite = [shown, formatter, &variable] {
        try {
            shown->setText(formatter(variable));
        } catch (const ValueError&) {
            shown->setText(variable.text());
        }
    };
    rewrite();
    connect(&variable, &BoundValue::changed, shown, rewrite);
    line->addWidget(slider, 1);
    line->addSpacing(8);
    line->addWidget(shown);
    add_card_row(parent, row, 5);
    return row;
}

void BrimsnapApp::_build_gif_view(QWidget* parent) {
    auto* view = new QVBoxLayout(parent);
    view->setContentsMargins(0, 0, 0, 0);
    view->setSpacing(0);

    QFrame* forge = make_card(parent, QStringLiteral("GIF Forge"));
    auto* intro = styled_label(
        QStringLiteral("Convert any clip into a custom GIF with timing, color, and fade control."),
        QStringLiteral("CardBody.TLabel"), forge);
    intro->setWordWrap(true);
    card_column(forge)->addSpacing(6);
    card_column(forge)->addWidget(intro);
    view->addWidget(forge);
    view->addSpacing(12);

    QFrame* source = make_card(parent, QStringLiteral("Source Video"));
    auto* source_row = new QHBoxLayout();
    source_row->setSpacing(0);
    auto* source_entry = new QLineEdit(source);
    source_entry->setAccessibleName(QStringLiteral("Source Video"));
    bind_line_edit(source_entry, selected_video);
    auto* browse = new QPushButton(QStringLiteral("Browse"), source);
    set_style_name(browse, QStringLiteral("Secondary.TButton"));
    browse->setAccessibleName(QStringLiteral("Browse"));
    browse->setAccessibleDescription(QStringLiteral("Source Video"));
    browse->setCursor(Qt::PointingHandCursor);
    connect(browse, &QPushButton::clicked, this, [this] { select_video(); });
    source_row->addWidget(source_entry, 1);
    source_row->addSpacing(8);
    source_row->addWidget(browse);
    card_column(source)->addSpacing(10);
    card_column(source)->addLayout(source_row);
    view->addWidget(source);
    view->addSpacing(12);

    QFrame* output = make_card(parent, QStringLiteral("GIF Output"));
    _labeled_entry(output, QStringLiteral("Folder"), gif_dir, [this] { browse_gif_dir(); });
    _labeled_entry(output, QStringLiteral("Name"), gif_name);
    view->addWidget(output);
    view->addSpacing(12);

    QFrame* controls = make_card(parent, QStringLiteral("Export Controls"));
    _slider_row(controls, QStringLiteral("Start"), trim_start, 0, 30,
                [this](const BoundValue& value) { return _format_start_label(value.real()); });
    _slider_row(controls, QStringLiteral("Length"), trim_duration, 0.5, 15,
                [](const BoundValue& value) { return fixed_two(value, QStringLiteral("s")); });
    _slider_row(controls, QStringLiteral("Frame Delay"), frame_ms, 20, 200,
                [](const BoundValue& value) { return truncated(value, QStringLiteral(" ms")); });
    _slider_row(controls, QStringLiteral("Width"), gif_width, 200, 900,
                [](const BoundValue& value) { return truncated(value, QStringLiteral(" px")); });
    _slider_row(controls, QStringLiteral("Colors"), gif_colors, 8, 256,
                [](const BoundValue& value) { return truncated(value, QStringLiteral(" max")); });
    _slider_row(controls, QStringLiteral("Saturation"), gif_saturation, 0.2, 2.2,
                [](const BoundValue& value) { return fixed_two(value, QStringLiteral("x")); });
    _slider_row(controls, QStringLiteral("Fade In"), fade_in, 0, 3,
                [](const BoundValue& value) { return fixed_two(value, QStringLiteral("s")); });
    _slider_row(controls, QStringLiteral("Fade Out"), fade_out, 0, 3,
                [](const BoundValue& value) { return fixed_two(value, QStringLiteral("s")); });
    auto* loop = new QCheckBox(QStringLiteral("Loop Forever"), controls);
    loop->setAccessibleName(loop->text());
    bind_check_box(loop, loop_forever);
    card_column(controls)->addSpacing(10);
    card_column(controls)->addWidget(loop);
    card_column(controls)->addStretch(1);
    view->addWidget(controls, 1);
    view->addSpacing(12);

    auto* create = new QPushButton(QStringLiteral("Create GIF"), parent);
    set_style_name(create, QStringLiteral("Primary.TButton"));
    create->setAccessibleName(create->text());
    create->setCursor(Qt::PointingHandCursor);
    connect(create, &QPushButton::clicked, this, [this] { export_gif(); });
    view->addWidget(create, 0, Qt::AlignLeft);
}

void BrimsnapApp::browse_gif_dir() {
    const QString folder =
        dialogs().choose_folder(QStringLiteral("Choose GIF folder"), gif_dir.text());
    if (!folder.isEmpty()) {
        gif_dir.set(folder);
    }
}

}  // namespace brimsnap
