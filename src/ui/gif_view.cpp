#include "ui/gif_view.h"
#include "platform/file_manager.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gif/gif_exporter.h"
#include "gif/gif_form.h"
#include "gif/size_estimate.h"
#include "gif/size_fit.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace brimsnap {

namespace {

QString fixed_two(const BoundValue& value, const QString& unit) {
    return QString::number(value.real(), 'f', 2) + unit;
}

// form: the translated "%1 ms" and the like.
QString truncated(const BoundValue& value, const char* form) {
    return QCoreApplication::translate("brimsnap", form).arg(value.whole());
}

// A captioned list of fixed entries bound to value, added to card; the caption is its
// accessible name.
QWidget* choice_row(QWidget* card, const QString& caption, const QString& object_name,
                    const QString& tip, const QStringList& entries, BoundValue& value) {
    auto [row, line] = captioned_row(card, caption, 14);
    auto* combo = new QComboBox(row);
    combo->setObjectName(object_name);
    combo->setAccessibleName(caption);
    combo->setToolTip(tip);
    combo->addItems(entries);
    combo->setCurrentIndex(std::max(0, combo->findText(value.text())));
    wheel_only_when_focused(combo);
    bind_combo_box(combo, value);
    line->addWidget(combo, 1);
    add_card_row(card, row, 5);
    return row;
}

// The preview's picture never grows past this height, so the card stays in the panel.
constexpr int PREVIEW_MAX_HEIGHT = 240;

}  // namespace

QString gif_size_text(qint64 bytes) {
    constexpr qint64 KB = 1024;
    constexpr qint64 MB = 1024 * KB;
    if (bytes < MB) {
        const qint64 kb = std::max<qint64>(1, (bytes + KB / 2) / KB);
        return QCoreApplication::translate("brimsnap", "%1 KB").arg(kb);
    }
    return QCoreApplication::translate("brimsnap", "%1 MB")
        .arg(QString::number(static_cast<double>(bytes) / MB, 'f', 1));
}

QString gif_preview_text(const QString& path, const GifFileInfo& info) {
    const QString frames =
        info.frames == 1 ? QCoreApplication::translate("brimsnap", "1 frame")
                         : QCoreApplication::translate("brimsnap", "%1 frames").arg(info.frames);
    return QCoreApplication::translate("brimsnap", "%1, %2, %3x%4, %5")
        .arg(QFileInfo(path).fileName(), gif_size_text(info.bytes))
        .arg(info.size.width())
        .arg(info.size.height())
        .arg(frames);
}

GifView::GifView(GifForm& form, QWidget* parent) : QFrame(parent), form_(form) {
    set_style_name(this, QStringLiteral("Panel.TFrame"));
    const ScrolledView layout = scrolled_view(this);
    QVBoxLayout* view = layout.cards;

    QFrame* forge = make_card(this, QCoreApplication::translate("brimsnap", "GIF Forge"));
    auto* intro = styled_label(
        QCoreApplication::translate(
            "brimsnap", "Convert any clip into a custom GIF with timing, color, and fade control."),
        QStringLiteral("CardBody.TLabel"), forge);
    intro->setWordWrap(true);
    card_column(forge)->addSpacing(6);
    card_column(forge)->addWidget(intro);
    view->addWidget(forge);
    view->addSpacing(12);

    QFrame* source = make_card(this, QCoreApplication::translate("brimsnap", "Source Video"));
    auto* source_row = new QHBoxLayout();
    source_row->setSpacing(0);
    auto* source_entry = new QLineEdit(source);
    source_entry->setAccessibleName(QCoreApplication::translate("brimsnap", "Source Video"));
    bind_line_edit(source_entry, form_.selected_video());
    // Leaving the field (or Enter) takes a typed or pasted path as the chosen source.
    connect(source_entry, &QLineEdit::editingFinished, this, [this, source_entry] {
        const QString path = source_entry->text().trimmed();
        if (!path.isEmpty() && path != taken_source_) {
            taken_source_ = path;
            emit source_entered(path);
        }
    });
    auto* browse = styled_button(QCoreApplication::translate("brimsnap", "Browse"),
                                 QStringLiteral("Secondary.TButton"), source);
    browse->setAccessibleName(tr("Browse for Source Video"));
    browse->setToolTip(browse->accessibleName());
    browse->setAccessibleDescription(QCoreApplication::translate("brimsnap", "Source Video"));
    connect(browse, &QPushButton::clicked, this, &GifView::browse_source_requested);
    source_row->addWidget(source_entry, 1);
    source_row->addSpacing(8);
    source_row->addWidget(browse);
    card_column(source)->addSpacing(10);
    card_column(source)->addLayout(source_row);
    view->addWidget(source);
    view->addSpacing(12);

    QFrame* output = make_card(this, QCoreApplication::translate("brimsnap", "GIF Output"));
    labeled_entry(
        output, QCoreApplication::translate("brimsnap", "Folder"), form_.gif_dir(),
        [this] { emit browse_folder_requested(); }, tr("GIF Folder"));
    labeled_entry(output, QCoreApplication::translate("brimsnap", "Name"), form_.gif_name());
    view->addWidget(output);
    view->addSpacing(12);

    QFrame* controls = make_card(this, QCoreApplication::translate("brimsnap", "Export Controls"));
    choice_row(controls, QCoreApplication::translate("brimsnap", "Format"),
               QStringLiteral("export_format"),
               tr("The kind of file to make: GIF, WebP, APNG, MP4 or WebM"), export_format_names(),
               form_.export_format());
    auto [fit_row, fit_line] =
        captioned_row(controls, QCoreApplication::translate("brimsnap", "Fit under"), 14);
    auto* fit = new QComboBox(fit_row);
    fit->setObjectName(QStringLiteral("fit_under"));
    fit->setAccessibleName(QCoreApplication::translate("brimsnap", "Fit under"));
    fit->setToolTip(
        tr("Off, or a size the file must stay under (such as 8 MB): the export "
           "chooses width, frame delay and colors to fit"));
    // A typed size is as good as a listed one.
    fit->setEditable(true);
    fit->setInsertPolicy(QComboBox::NoInsert);
    fit->lineEdit()->setAccessibleName(fit->accessibleName());
    fit->addItems(fit_under_choices());
    fit->setCurrentText(form_.fit_under().text());
    wheel_only_when_focused(fit);
    BoundValue& fit_value = form_.fit_under();
    connect(fit, &QComboBox::currentTextChanged, &fit_value, [&fit_value](const QString& text) {
        if (text != fit_value.text()) {
            fit_value.set(text);
        }
    });
    connect(&fit_value, &BoundValue::changed, fit, [fit, &fit_value] {
        if (fit->currentText() != fit_value.text()) {
            fit->setCurrentText(fit_value.text());
        }
    });
    fit_line->addWidget(fit, 1);
    add_card_row(controls, fit_row, 5);
    const SliderRange start = form_.start_range();
    start_slider_ = slider_row(controls, QCoreApplication::translate("brimsnap", "Start"),
                               form_.trim_start(), start.low, start.high,
                               [this](const BoundValue& value) {
                                   return form_.format_start_label(value.real());
                               })
                        ->findChild<ValueSlider*>();
    const SliderRange length = form_.length_range();
    length_slider_ =
        slider_row(controls, QCoreApplication::translate("brimsnap", "Length"),
                   form_.trim_duration(), length.low, length.high,
                   [](const BoundValue& value) { return fixed_two(value, QStringLiteral("s")); })
            ->findChild<ValueSlider*>();
    slider_row(controls, QCoreApplication::translate("brimsnap", "Frame Delay"), form_.frame_ms(),
               20, 200, [](const BoundValue& value) {
                   return truncated(value, QT_TRANSLATE_NOOP("brimsnap", "%1 ms"));
               });
    slider_row(controls, QCoreApplication::translate("brimsnap", "Width"), form_.gif_width(), 200,
               900, [](const BoundValue& value) {
                   return truncated(value, QT_TRANSLATE_NOOP("brimsnap", "%1 px"));
               });
    quality_row_ =
        slider_row(controls, QCoreApplication::translate("brimsnap", "Quality"), form_.quality(), 1,
                   100, [](const BoundValue& value) { return QString::number(value.whole()); });
    colors_row_ = slider_row(controls, QCoreApplication::translate("brimsnap", "Colors"),
                             form_.gif_colors(), 8, 256, [](const BoundValue& value) {
                                 return truncated(value, QT_TRANSLATE_NOOP("brimsnap", "%1 max"));
                             });
    content_row_ = choice_row(
        controls, QCoreApplication::translate("brimsnap", "Content"), QStringLiteral("gif_content"),
        tr("What the clip shows: Screen keeps flat areas clean and the file small; Camera or "
           "gradients gives every frame a palette of its own, closer to the source"),
        gif_content_names(), form_.gif_content());
    lossy_row_ =
        slider_row(controls, QCoreApplication::translate("brimsnap", "Lossy"), form_.lossy(), 0,
                   200, [](const BoundValue& value) {
                       return value.whole() <= 0 ? tr("Off") : QString::number(value.whole());
                   });
    slider_row(controls, QCoreApplication::translate("brimsnap", "Saturation"),
               form_.gif_saturation(), 0.2, 2.2,
               [](const BoundValue& value) { return fixed_two(value, QStringLiteral("x")); });
    slider_row(controls, QCoreApplication::translate("brimsnap", "Fade In"), form_.fade_in(), 0, 3,
               [](const BoundValue& value) { return fixed_two(value, QStringLiteral("s")); });
    slider_row(controls, QCoreApplication::translate("brimsnap", "Fade Out"), form_.fade_out(), 0,
               3, [](const BoundValue& value) { return fixed_two(value, QStringLiteral("s")); });
    loop_ = new QCheckBox(QCoreApplication::translate("brimsnap", "Loop Forever"), controls);
    loop_->setAccessibleName(loop_->text());
    bind_check_box(loop_, form_.loop_forever());
    card_column(controls)->addSpacing(10);
    card_column(controls)->addWidget(loop_);
    screen_ = new QCheckBox(tr("Screen content (smaller file)"), controls);
    screen_->setAccessibleName(screen_->text());
    bind_check_box(screen_, form_.screen_content());
    card_column(controls)->addSpacing(6);
    card_column(controls)->addWidget(screen_);
    card_column(controls)->addStretch(1);
    view->addWidget(controls, 1);
    view->addSpacing(12);

    preview_card_ = make_card(this, tr("Preview"));
    preview_card_->setObjectName(QStringLiteral("gif_preview"));
    preview_picture_ = new QLabel(preview_card_);
    preview_picture_->setObjectName(QStringLiteral("preview_picture"));
    preview_picture_->setAccessibleName(tr("Preview"));
    preview_picture_->setAlignment(Qt::AlignCenter);
    preview_line_ = new ElidedLabel(preview_card_);
    set_style_name(preview_line_, QStringLiteral("CardBody.TLabel"));
    preview_line_->setObjectName(QStringLiteral("preview_line"));
    auto* preview_actions = new QHBoxLayout();
    preview_actions->setSpacing(8);
    auto* open_folder =
        styled_button(tr("Open Folder"), QStringLiteral("Secondary.TButton"), preview_card_);
    connect(open_folder, &QPushButton::clicked, this, [this] { show_in_folder(preview_path_); });
    auto* copy_path =
        styled_button(tr("Copy Path"), QStringLiteral("Secondary.TButton"), preview_card_);
    connect(copy_path, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(preview_path_));
    });
    preview_actions->addWidget(open_folder);
    preview_actions->addWidget(copy_path);
    preview_actions->addStretch(1);
    card_column(preview_card_)->addSpacing(8);
    card_column(preview_card_)->addWidget(preview_picture_);
    card_column(preview_card_)->addSpacing(6);
    card_column(preview_card_)->addWidget(preview_line_);
    card_column(preview_card_)->addSpacing(6);
    card_column(preview_card_)->addLayout(preview_actions);
    preview_card_->setVisible(false);
    view->addWidget(preview_card_);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(0);
    create_ = styled_button(QCoreApplication::translate("brimsnap", "Create GIF"),
                            QStringLiteral("Primary.TButton"), this);
    connect(create_, &QPushButton::clicked, this, [this] {
        if (exporting_) {
            emit cancel_export_requested();
        } else {
            emit export_requested();
        }
    });
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("export_progress"));
    progress_->setAccessibleName(QCoreApplication::translate("brimsnap", "Export progress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setVisible(false);
    estimate_ = styled_label(QString(), QStringLiteral("CardBody.TLabel"), this);
    estimate_->setObjectName(QStringLiteral("gif_estimate"));
    // Wrapped, so that a long estimate never widens the panel.
    estimate_->setWordWrap(true);
    actions->addWidget(create_, 0, Qt::AlignLeft);
    actions->addSpacing(10);
    // The estimate and the progress bar share the place beside the button: one shows at a time.
    actions->addWidget(estimate_, 1);
    actions->addWidget(progress_, 1);
    // Under the scrolled cards, so that Create GIF is on screen however short the screen is.
    layout.footer->addLayout(actions);

    connect(&form_, &GifForm::source_changed, this, &GifView::follow_source);
    connect(&form_, &GifForm::probing_changed, this, &GifView::follow_probe);
    connect(&form_.trim_start(), &BoundValue::changed, this, &GifView::update_ranges);
    for (BoundValue* value : {&form_.trim_start(), &form_.trim_duration(), &form_.frame_ms(),
                              &form_.gif_width(), &form_.export_format()}) {
        connect(value, &BoundValue::changed, this, &GifView::update_estimate);
    }
    connect(&form_.export_format(), &BoundValue::changed, this, &GifView::follow_format);
    connect(&form_.size_estimator(), &SizeEstimator::estimate_changed, this,
            &GifView::update_estimate);
    follow_format();
    update_estimate();
}

void GifView::follow_format() {
    const ExportFormat format = form_.format();
    colors_row_->setEnabled(format_has_palette(format));
    screen_->setEnabled(format_has_palette(format));
    content_row_->setEnabled(format_has_palette(format));
    // Lossy (GIF) and Quality (the others) take turns in one place, so the view grows by one
    // row only; APNG has neither and keeps Lossy's place greyed out.
    lossy_row_->setEnabled(format_has_palette(format));
    lossy_row_->setVisible(!format_has_quality(format));
    quality_row_->setVisible(format_has_quality(format));
    loop_->setEnabled(format_has_loop(format));
}

void GifView::follow_source() {
    taken_source_ = form_.selected_video().text();
    clear_preview();
    update_ranges();
    update_estimate();
}

void GifView::update_ranges() {
    start_slider_ = with_range(start_slider_, form_.trim_start(), form_.start_range());
    length_slider_ = with_range(length_slider_, form_.trim_duration(), form_.length_range());
}

ValueSlider* GifView::with_range(ValueSlider* slider, BoundValue& value, const SliderRange& range) {
    if (slider == nullptr || (slider->low() == range.low && slider->high() == range.high)) {
        return slider;
    }
    // The slider's range is fixed at construction: a new one takes the old one's place.
    QWidget* row = slider->parentWidget();
    auto* fresh = new ValueSlider(value, range.low, range.high, row);
    fresh->setAccessibleName(slider->accessibleName());
    fresh->setAccessibleDescription(slider->accessibleDescription());
    fresh->setCursor(slider->cursor());
    delete row->layout()->replaceWidget(slider, fresh);
    const bool had_focus = slider->hasFocus();
    delete slider;
    if (had_focus) {
        fresh->setFocus();
    }
    return fresh;
}

void GifView::follow_probe() {
    // Create GIF waits for what the probe finds; Cancel stays while an export runs.
    create_->setEnabled(exporting_ || !form_.probing());
    update_estimate();
}

void GifView::update_estimate() {
    QString text = form_.probing() ? tr("Reading the video...") : form_.estimate_text();
    const QString size = size_estimate_text(form_.size_estimator().bytes());
    if (!form_.probing() && !text.isEmpty() && !size.isEmpty()) {
        text = tr("%1, %2").arg(text, size);
    }
    estimate_->setText(text);
    estimate_->setAccessibleName(text);
}

void GifView::show_preview(const QString& path, const QString& playable) {
    clear_preview();
    const QString shown = playable.isEmpty() ? path : playable;
    GifFileInfo info = read_image_info(shown, preview_image_format(shown));
    info.bytes = QFileInfo(path).size();
    preview_path_ = path;
    movie_ = new QMovie(shown, preview_image_format(shown), this);
    preview_picture_->setMovie(movie_);
    preview_line_->set_full_text(gif_preview_text(path, info));
    preview_card_->setVisible(true);
    fit_preview();
    movie_->start();
}

void GifView::clear_preview() {
    preview_card_->setVisible(false);
    preview_picture_->setMovie(nullptr);
    preview_picture_->clear();
    preview_line_->set_full_text(QString());
    delete movie_;
    movie_ = nullptr;
    preview_path_.clear();
}

void GifView::fit_preview() {
    if (movie_ == nullptr) {
        return;
    }
    QImageReader reader(movie_->fileName(), movie_->format());
    const QSize natural = reader.size();
    if (!natural.isValid()) {
        return;
    }
    // The card spans the view and pads 16 px each side; a GIF smaller than that keeps its size.
    const int room = std::max(1, width() - 32);
    const QSize box(std::min(room, natural.width()),
                    std::min(PREVIEW_MAX_HEIGHT, natural.height()));
    movie_->setScaledSize(natural.scaled(box, Qt::KeepAspectRatio));
}

void GifView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fit_preview();
}

void GifView::set_exporting(bool exporting) {
    exporting_ = exporting;
    const QString text = exporting ? QCoreApplication::translate("brimsnap", "Cancel")
                                   : QCoreApplication::translate("brimsnap", "Create GIF");
    create_->setText(text);
    create_->setAccessibleName(text);
    create_->setEnabled(exporting || !form_.probing());
    set_style_name(
        create_, exporting ? QStringLiteral("Danger.TButton") : QStringLiteral("Primary.TButton"));
    progress_->setValue(0);
    progress_->setVisible(exporting);
    estimate_->setVisible(!exporting);
    if (exporting) {
        clear_preview();
    }
}

void GifView::set_progress(double fraction) {
    // A progress line before the duration is known can divide by zero; keep what is shown.
    if (std::isnan(fraction)) {
        return;
    }
    progress_->setValue(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0)));
}

}  // namespace brimsnap
