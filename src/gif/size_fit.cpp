#include "gif/size_fit.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "base/bound_value.h"

namespace brimsnap {

namespace {

constexpr qint64 KB = 1000;
constexpr qint64 MB = 1000 * KB;
constexpr qint64 MIN_WIDTH = 120;
constexpr qint64 MAX_FRAME_MS = 200;
// Steps closer than 5 % tell too little; beyond the bounds a measurement is more likely noise
// than content.
constexpr double MIN_LOG_RATIO = 0.0488;  // ln 1.05
constexpr double MIN_WIDTH_EXPONENT = 0.6;
constexpr double MAX_WIDTH_EXPONENT = 2.5;
constexpr double MIN_RATE_EXPONENT = 0.3;
constexpr double MAX_RATE_EXPONENT = 1.6;
// How much likeness each step keeps. Down to half the width, the picture loses in proportion;
// below that, detail goes faster. Down to 10 fps a slower rate costs less than the width does
// for the same bytes; below it, motion turns to jumps. Each halving of the colours costs
// about a sixth (banding).
constexpr double SMALL_WIDTH = 0.5;
constexpr double SMALL_WIDTH_EXPONENT = 1.5;
constexpr qint64 SMOOTH_FRAME_MS = 100;
constexpr double RATE_LIKENESS_EXPONENT = 0.45;
constexpr double SLOW_RATE_LIKENESS_EXPONENT = 1.5;
constexpr double COLOR_LIKENESS_PER_HALVING = 0.15;

QString off_text() {
    return QCoreApplication::translate("brimsnap", "Off");
}

double likeness(const FitSteps& steps, const FitSteps& asked, bool palette) {
    const double width = static_cast<double>(steps.width) / static_cast<double>(asked.width);
    double score = width >= SMALL_WIDTH
                       ? width
                       : SMALL_WIDTH * std::pow(width / SMALL_WIDTH, SMALL_WIDTH_EXPONENT);
    // The rate down to 10 fps (or the asked one, if slower), then the rest of the way.
    const qint64 smooth =
        std::clamp(steps.frame_ms, asked.frame_ms, std::max(asked.frame_ms, SMOOTH_FRAME_MS));
    score *= std::pow(static_cast<double>(asked.frame_ms) / static_cast<double>(smooth),
                      RATE_LIKENESS_EXPONENT);
    score *= std::pow(static_cast<double>(smooth) / static_cast<double>(steps.frame_ms),
                      SLOW_RATE_LIKENESS_EXPONENT);
    if (palette) {
        score *= 1.0 - COLOR_LIKENESS_PER_HALVING * std::log2(static_cast<double>(asked.colors) /
                                                              static_cast<double>(steps.colors));
    }
    return score;
}

QList<qint64> delay_ladder(qint64 asked) {
    QList<qint64> ladder;
    for (const double factor : {1.0, 1.5, 2.0, 3.0, 4.0}) {
        const qint64 delay =
            std::min<qint64>(MAX_FRAME_MS, std::llround(static_cast<double>(asked) * factor));
        const qint64 rung = std::max(asked, delay);
        if (!ladder.contains(rung)) {
            ladder << rung;
        }
    }
    return ladder;
}

QList<qint64> color_ladder(qint64 asked, bool palette) {
    QList<qint64> ladder{asked};
    if (palette) {
        for (const qint64 colors : {64, 32, 16}) {
            if (colors < asked) {
                ladder << colors;
            }
        }
    }
    return ladder;
}

}  // namespace

QStringList fit_under_choices() {
    return {off_text(), QStringLiteral("8 MB"), QStringLiteral("10 MB"), QStringLiteral("25 MB")};
}

qint64 parse_fit_under(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(off_text(), Qt::CaseInsensitive) == 0 ||
        trimmed.compare(QLatin1String("Off"), Qt::CaseInsensitive) == 0) {
        return 0;
    }
    static const QRegularExpression size(QStringLiteral(R"(^(\d+(?:[.,]\d+)?)\s*(kb?|mb?)?$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = size.match(trimmed);
    if (!match.hasMatch()) {
        throw ValueError(
            QCoreApplication::translate("brimsnap",
                                        "Fit under must be Off or a size such as 8 MB, not \"%1\".")
                .arg(trimmed));
    }
    QString number = match.captured(1);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    const bool kilo = match.captured(2).startsWith(QLatin1Char('k'), Qt::CaseInsensitive);
    const auto bytes = std::llround(number.toDouble() * static_cast<double>(kilo ? KB : MB));
    if (bytes <= 0) {
        throw ValueError(
            QCoreApplication::translate("brimsnap",
                                        "Fit under must be Off or a size such as 8 MB, not \"%1\".")
                .arg(trimmed));
    }
    return bytes;
}

QString fit_under_text(qint64 bytes) {
    if (bytes <= 0) {
        return off_text();
    }
    if (bytes < MB) {
        return QStringLiteral("%1 KB").arg(std::max<qint64>(1, std::llround(bytes / double(KB))));
    }
    QString number = QString::number(static_cast<double>(bytes) / MB, 'f', 1);
    if (number.endsWith(QStringLiteral(".0"))) {
        number.chop(2);
    }
    return QStringLiteral("%1 MB").arg(number);
}

FitSteps fit_steps_of(const GifSettings& settings) {
    return {settings.width, settings.frame_ms, settings.colors};
}

double model_fit_bytes(const FitSteps& steps, const FitSteps& measured, double bytes, bool palette,
                       const FitModel& model) {
    const double width = static_cast<double>(steps.width) / static_cast<double>(measured.width);
    const double rate =
        static_cast<double>(measured.frame_ms) / static_cast<double>(steps.frame_ms);
    double modelled =
        bytes * std::pow(width, model.width_exponent) * std::pow(rate, model.rate_exponent);
    if (palette) {
        modelled *= std::log2(static_cast<double>(steps.colors)) /
                    std::log2(static_cast<double>(measured.colors));
    }
    return modelled;
}

FitModel learn_fit_model(const FitModel& model, const FitSteps& first, double first_bytes,
                         const FitSteps& second, double second_bytes, bool palette) {
    if (first_bytes <= 0 || second_bytes <= 0) {
        return model;
    }
    const double widths =
        std::log(static_cast<double>(second.width) / static_cast<double>(first.width));
    const double rates =
        std::log(static_cast<double>(first.frame_ms) / static_cast<double>(second.frame_ms));
    FitModel learnt = model;
    if (std::abs(rates) < MIN_LOG_RATIO) {
        if (std::abs(widths) < MIN_LOG_RATIO) {
            return model;
        }
        // The first moved to the second's delay and colours at its own width.
        const double moved = model_fit_bytes({first.width, second.frame_ms, second.colors}, first,
                                             first_bytes, palette, model);
        learnt.width_exponent = std::clamp(std::log(second_bytes / moved) / widths,
                                           MIN_WIDTH_EXPONENT, MAX_WIDTH_EXPONENT);
        return learnt;
    }
    // The first moved to the second's width and colours at its own rate.
    const double moved = model_fit_bytes({second.width, first.frame_ms, second.colors}, first,
                                         first_bytes, palette, model);
    learnt.rate_exponent =
        std::clamp(std::log(second_bytes / moved) / rates, MIN_RATE_EXPONENT, MAX_RATE_EXPONENT);
    return learnt;
}

FitChoice choose_fit(const GifSettings& asked, const FitSteps& measured, qint64 bytes,
                     qint64 budget, const FitModel& model) {
    const bool palette = format_has_palette(asked.format);
    const FitSteps wanted = fit_steps_of(asked);
    const qint64 floor_width = std::min(MIN_WIDTH, wanted.width);
    std::optional<FitChoice> best;
    double best_likeness = -1.0;
    FitChoice smallest;
    for (const qint64 delay : delay_ladder(wanted.frame_ms)) {
        for (const qint64 colors : color_ladder(wanted.colors, palette)) {
            FitSteps steps{measured.width, delay, colors};
            // The budget over the size at the measured width gives the width squared.
            const double at_width = model_fit_bytes(steps, measured, double(bytes), palette, model);
            const double scale =
                std::pow(static_cast<double>(budget) / at_width, 1.0 / model.width_exponent);
            steps.width = std::clamp<qint64>(
                static_cast<qint64>(std::floor(static_cast<double>(measured.width) * scale)),
                floor_width, wanted.width);
            const double modelled = model_fit_bytes(steps, measured, double(bytes), palette, model);
            if (smallest.bytes <= 0 || modelled < smallest.bytes) {
                smallest = {steps, modelled, false};
            }
            if (modelled > static_cast<double>(budget)) {
                continue;
            }
            const double score = likeness(steps, wanted, palette);
            if (score > best_likeness) {
                best_likeness = score;
                best = FitChoice{steps, modelled, true};
            }
        }
    }
    return best.value_or(smallest);
}

RawGifSettings with_fit_steps(const RawGifSettings& raw, const FitSteps& steps) {
    RawGifSettings fitted = raw;
    fitted.gif_width = steps.width;
    fitted.frame_ms = steps.frame_ms;
    fitted.gif_colors = steps.colors;
    return fitted;
}

QString fit_steps_text(const FitSteps& steps, ExportFormat format) {
    if (format_has_palette(format)) {
        return QCoreApplication::translate("brimsnap", "%1 px wide, %2 ms a frame, %3 colors")
            .arg(steps.width)
            .arg(steps.frame_ms)
            .arg(steps.colors);
    }
    return QCoreApplication::translate("brimsnap", "%1 px wide, %2 ms a frame")
        .arg(steps.width)
        .arg(steps.frame_ms);
}

}  // namespace brimsnap
