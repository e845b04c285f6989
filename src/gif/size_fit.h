#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "gif/gif_command.h"

namespace brimsnap {

// The Fit under choice's entries: "Off", "8 MB", "10 MB", "25 MB"; any other size may be typed.
QStringList fit_under_choices();
// Bytes for "Off" or "" (0), "8 MB", "8", "7.5 mb", "900 KB". A megabyte is 1,000,000 bytes,
// so that the file is under the limit whichever way the site that takes it counts. Throws
// ValueError for any other text, or a size of 0 or less.
qint64 parse_fit_under(const QString& text);
// "8 MB", "900 KB", "7.5 MB": the size as the user would type it.
QString fit_under_text(qint64 bytes);

// What the fit may change: the width, the frame delay and (GIF) the colours.
struct FitSteps {
    qint64 width = 0;
    qint64 frame_ms = 0;
    qint64 colors = 0;
    friend bool operator==(const FitSteps&, const FitSteps&) = default;
};
FitSteps fit_steps_of(const GifSettings& settings);

// The steps chosen for a budget, and the size the model gives them.
struct FitChoice {
    FitSteps steps;
    double bytes = 0.0;
    // False: even the smallest steps are modelled over the budget (steps holds those).
    bool reachable = true;
};

// How bytes grow with the width and the frame rate, as exponents: bytes ~ width^w * rate^r.
// Before anything is measured the width goes with the pixels (2), the rate a little under
// its share (0.85: the frames left differ more); flat screen content, where headers and
// changed rectangles weigh more, shows less for the width and often more for the rate.
struct FitModel {
    double width_exponent = 2.0;
    double rate_exponent = 0.85;
};

// Bytes at `steps`, from `bytes` known at `measured`, by the model; a GIF's bits per pixel also
// go with log2 of its colours.
double model_fit_bytes(const FitSteps& steps, const FitSteps& measured, double bytes, bool palette,
                       const FitModel& model = {});
// The model two measurements show: the width exponent when only the width changed, else the
// rate exponent when the delay changed (the width taken as the model has it); each within
// bounds, the rest as it was.
FitModel learn_fit_model(const FitModel& model, const FitSteps& first, double first_bytes,
                         const FitSteps& second, double second_bytes, bool palette);

// The steps that keep the most of the asked settings and are modelled under budget. The frame
// delay and the colours come from short ladders (the asked value first); the width is solved
// for each rung, never above the asked width nor under 120 px.
FitChoice choose_fit(const GifSettings& asked, const FitSteps& measured, qint64 bytes,
                     qint64 budget, const FitModel& model = {});

// The settings with the chosen steps, Fit under left as asked.
RawGifSettings with_fit_steps(const RawGifSettings& raw, const FitSteps& steps);

// "384 px wide, 100 ms a frame, 64 colors"; no colours for a format without a palette.
QString fit_steps_text(const FitSteps& steps, ExportFormat format);

}  // namespace brimsnap
