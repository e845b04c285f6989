#include "base/bound_value.h"

#include <cmath>
#include <utility>

namespace brimsnap {

BoundValue::BoundValue(Kind kind, QString label, QVariant initial, QObject* parent)
    : QObject(parent), kind_(kind), label_(std::move(label)), value_(std::move(initial)) {}

void BoundValue::set(const QVariant& value) {
    value_ = value;
    emit changed();
}

QString BoundValue::text() const {
    if (value_.typeId() == QMetaType::Double) {
        return QString::number(value_.toDouble(), 'g', 15);
    }
    return value_.toString();
}

double BoundValue::real() const {
    const int type = value_.typeId();
    if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong ||
        type == QMetaType::Bool || type == QMetaType::UInt || type == QMetaType::ULongLong) {
        return value_.toDouble();
    }
    const QString raw_text = value_.toString().trimmed();
    bool ok = false;
    const double number = raw_text.toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        throw ValueError(
            QStringLiteral("%1 must be a number, not \"%2\".").arg(label_, value_.toString()));
    }
    return number;
}

qint64 BoundValue::whole() const {
    const double number = real();
    // Out-of-range values saturate instead of overflowing the conversion.
    constexpr double limit = 9.0e18;
    return static_cast<qint64>(std::trunc(std::max(-limit, std::min(limit, number))));
}

bool BoundValue::flag() const {
    if (value_.typeId() == QMetaType::QString) {
        const QString t = value_.toString().trimmed().toLower();
        return !(t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("false"));
    }
    return value_.toBool();
}

}  // namespace brimsnap
