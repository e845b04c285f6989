#include "ui/gif_view.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gif/gif_form.h"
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

GifView::GifView(GifForm& form, QWidget* parent) : QFrame(parent), form_(form) {
    set_style_name(this, QStringLiteral("Panel.TFrame"));
    auto* view = new QVBoxLayout(this);
    view->setContentsMargins(0, 0, 0, 0);
    view->setSpacing(0);

    QFrame* forge = make_card(this, QStringLiteral("GIF Forge"));
    auto* intro = styled_label(
        QStringLiteral("Convert any clip into a custom GIF with timing, color, and fade control."),
        QStringLiteral("CardBody.TLabel"), forge);
    intro->setWordWrap(true);
    card_column(forge)->addSpacing(6);
    card_column(forge)->addWidget(intro);
    view->addWidget(forge);
    view->addSpacing(12);

    QFrame* source = make_card(this, QStringLiteral("Source Video"));
    auto* source_row = new QHBoxLayout();
    source_row->setSpacing(0);
    auto* source_entry = new QLineEdit(source);
    source_entry->setAccessibleName(QStringLiteral("Source Video"));
    bind_line_edit(source_entry, form_.selected_video());
    auto* browse =
        styled_button(QStringLiteral("Browse"), QStringLiteral("Secondary.TButton"), source);
    browse->setAccessibleDescription(QStringLiteral("Source Video"));
    connect(browse, &QPushButton::clicked, this, &GifView::browse_source_requested);
    source_row->addWidget(source_entry, 1);
    source_row->addSpacing(8);
    source_row->addWidget(browse);
    card_column(source)->addSpacing(10);
    card_column(source)->addLayout(source_row);
    view->addWidget(source);
    view->addSpacing(12);

    QFrame* output = make_card(this, QStringLiteral("GIF Output"));
    labeled_entry(output, QStringLiteral("Folder"), form_.gif_dir(),
                  [this] { emit browse_folder_requested(); });
    labeled_entry(output, QStringLiteral("Name"), form_.gif_name());
    view->addWidget(output);
    view->addSpacing(12);

    QFrame* controls = make_card(this, QStringLiteral("Export Controls"));
    slider_row(controls, QStringLiteral("Start"), form_.trim_start(), 0, 30,
               [this](const BoundValue& value) { return form_.format_start_label(value.real()); });
    slider_row(controls, QStringLiteral("Length"), form_.trim_duration(), 0.5, 15,
               [](const BoundValue& value) { return fixed_two(value, QStringLiteral("s")); });
    slider_row(controls, QStringLiteral("Frame Delay"), form_.frame_ms(), 20, 200,
               [](const BoundValue& value) { return truncated(value, QStringLiteral(" ms")); });
    slider_row(controls, QStringLiteral("Width"), form_.gif_width(), 200, 900,
               [](const BoundValue& value) { return truncated(value, QStringLiteral(" px")); });
    slider_row(controls, QStringLiteral("Colors"), form_.gif_colors(), 8, 256,
               [](const BoundValue& value) { return truncated(value, QStringLiteral(" max")); });
    slider_row(controls, QStringLiteral("Saturation"), form_.gif_saturation(), 0.2, 2.2,
               [](const BoundValue& value) { return fixed_two(value, QStringLiteral("x")); });
    slider_row(controls, QStringLiteral("Fade In"), form_.fade_in(), 0, 3,
               [](const BoundValue& value) { return fixed_two(value, QStringLiteral("s")); });
    slider_row(controls, QStringLiteral("Fade Out"), form_.fade_out(), 0, 3,
               [](const BoundValue& value) { return fixed_two(value, QStringLiteral("s")); });
    auto* loop = new QCheckBox(QStringLiteral("Loop Forever"), controls);
    loop->setAccessibleName(loop->text());
    bind_check_box(loop, form_.loop_forever());
    card_column(controls)->addSpacing(10);
    card_column(controls)->addWidget(loop);
    card_column(controls)->addStretch(1);
    view->addWidget(controls, 1);
    view->addSpacing(12);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(0);
    create_ = styled_button(QStringLiteral("Create GIF"), QStringLiteral("Primary.TButton"), this);
    connect(create_, &QPushButton::clicked, this, [this] {
        if (exporting_) {
            emit cancel_export_requested();
        } else {
            emit export_requested();
        }
    });
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("export_progress"));
    progress_->setAccessibleName(QStringLiteral("Export progress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setVisible(false);
    actions->addWidget(create_, 0, Qt::AlignLeft);
    actions->addSpacing(10);
    actions->addWidget(progress_, 1);
    view->addLayout(actions);
}

void GifView::set_exporting(bool exporting) {
    exporting_ = exporting;
    const QString text = exporting ? QStringLiteral("Cancel") : QStringLiteral("Create GIF");
    create_->setText(text);
    create_->setAccessibleName(text);
    set_style_name(
        create_, exporting ? QStringLiteral("Danger.TButton") : QStringLiteral("Primary.TButton"));
    progress_->setValue(0);
    progress_->setVisible(exporting);
}

void GifView::set_progress(double fraction) {
    // A progress line before the duration is known can divide by zero; keep what is shown.
    if (std::isnan(fraction)) {
        return;
    }
    progress_->setValue(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0)));
}

}  // namespace brimsnap
