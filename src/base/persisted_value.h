#pragma once

#include <QString>
#include <QVariant>
#include <functional>

namespace brimsnap {

class BoundValue;

// Whether a stored value may be taken back as it is; one that no longer fits leaves the bound
// value at its default.
using Fit = std::function<bool(const QVariant&)>;

// One remembered setting: its key in the settings file and the value it is loaded into and
// saved from. Each form lists its own in persisted(); adding a setting is one line there.
struct PersistedValue {
    QString key;
    BoundValue* value;
    Fit fits;
};

namespace fits {
bool anything(const QVariant& stored);
bool flag(const QVariant& stored);
// An existing folder: a folder that is gone falls back to the default.
bool folder(const QVariant& stored);
// A number within [low, high], as the control that edits it offers.
Fit number(double low, double high);
}  // namespace fits

}  // namespace brimsnap
