#pragma once

#include <QString>

#include "platform/input_hooks.h"

namespace brimsnap::testing {

// A key press as the input hooks tell it.
inline KeyPress key_press(int qt_key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    KeyPress press;
    press.key = qt_key;
    press.modifiers = modifiers;
    press.text = text;
    return press;
}

}  // namespace brimsnap::testing
