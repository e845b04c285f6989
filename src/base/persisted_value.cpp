#include "base/persisted_value.h"

#include <QFileInfo>
#include <cmath>

namespace brimsnap {

namespace fits {

bool anything(const QVariant& /*stored*/) {
    return true;
}

bool flag(const QVariant& stored) {
    return stored.typeId() == QMetaType::Bool;
}

bool folder(const QVariant& stored) {
    const QString path = stored.toString();
    return !path.isEmpty() && QFileInfo(path).isDir();
}

Fit number(double low, double high) {
    return [low, high](const QVariant& stored) {
        bool ok = false;
        const double number = stored.toDouble(&ok);
        return ok && std::isfinite(number) && number >= low && number <= high;
    };
}

}  // namespace fits

}  // namespace brimsnap
