#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace brimsnap::testing {

// WCAG 2 relative luminance of an sRGB colour.
inline double relative_luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

inline double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a patch of grabbed pixels shows: its background is its most frequent colour, its text the
// colour that stands out most from that background (the cores of the glyph strokes; the
// anti-aliased edges lie between the two). Colours seen fewer than min_count times are noise.
struct TextPatch {
    QColor background;
    QColor text;
    int text_pixels = 0;  // pixels not of the background colour
    double ratio = 1.0;
};

inline TextPatch measure_text(const QImage& image, const QRect& area, int min_count = 3) {
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    TextPatch patch;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            patch.background = QColor::fromRgb(it.key());
        }
    }
    patch.text = patch.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (QColor::fromRgb(it.key()) == patch.background) {
            continue;
        }
        patch.text_pixels += it.value();
        const double ratio = contrast_ratio(QColor::fromRgb(it.key()), patch.background);
        if (it.value() >= min_count && ratio > patch.ratio) {
            patch.ratio = ratio;
            patch.text = QColor::fromRgb(it.key());
        }
    }
    return patch;
}

}  // namespace brimsnap::testing
