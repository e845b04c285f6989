#include "ui/key_caption.h"

#include <QKeySequence>
#include <QStringList>
#include <utility>

namespace brimsnap {

namespace {

bool is_modifier_key(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
            return true;
        default:
            return false;
    }
}

// A dead key's accent as it stands alone.
QString spacing_accent(const QString& combining) {
    static const std::pair<char16_t, char16_t> ACCENTS[] = {
        {0x0300, u'`'},   {0x0301, 0x00b4}, {0x0302, u'^'},   {0x0303, u'~'},   {0x0304, 0x00af},
        {0x0306, 0x02d8}, {0x0307, 0x02d9}, {0x0308, 0x00a8}, {0x030a, 0x02da}, {0x030b, 0x02dd},
        {0x030c, 0x02c7}, {0x0327, 0x00b8}, {0x0328, 0x02db}};
    if (combining.size() == 1) {
        for (const auto& [mark, spacing] : ACCENTS) {
            if (combining.front().unicode() == mark) {
                return QString(QChar(spacing));
            }
        }
    }
    return combining;
}

QString named_key(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QStringLiteral("Enter");
        case Qt::Key_Escape:
            return QStringLiteral("Esc");
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return QStringLiteral("Tab");
        case Qt::Key_Backspace:
            return QStringLiteral("Backspace");
        case Qt::Key_Delete:
            return QStringLiteral("Del");
        case Qt::Key_Insert:
            return QStringLiteral("Ins");
        case Qt::Key_PageUp:
            return QStringLiteral("PgUp");
        case Qt::Key_PageDown:
            return QStringLiteral("PgDn");
        case Qt::Key_Space:
            return QStringLiteral("Space");
        case Qt::Key_Print:
            return QStringLiteral("PrtSc");
        default:
            break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    }
    if (key > 0 && key < Qt::Key_Escape) {
        // Printable keys are their unshifted symbol, letters in upper case as on the key cap.
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(&key), 1).toUpper();
    }
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

QString key_name(const KeyPress& press) {
    if (press.dead) {
        return spacing_accent(press.text);
    }
    if (press.modifiers.testFlag(Qt::KeypadModifier)) {
        return QStringLiteral("Num %1").arg(press.text.isEmpty() ? named_key(press.key)
                                                                 : press.text);
    }
    return named_key(press.key);
}

}  // namespace

KeyText key_text(const KeyPress& press, bool all_keys) {
    if (is_modifier_key(press.key)) {
        return {};
    }
    const Qt::KeyboardModifiers mods = press.modifiers;
    const bool command = (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    const bool named = press.text.isEmpty() && !press.dead;
    if (command || (named && mods.testFlag(Qt::ShiftModifier))) {
        QStringList parts;
        if (mods.testFlag(Qt::ControlModifier)) {
            parts << QStringLiteral("Ctrl");
        }
        if (mods.testFlag(Qt::AltModifier)) {
            parts << QStringLiteral("Alt");
        }
        if (mods.testFlag(Qt::ShiftModifier)) {
            parts << QStringLiteral("Shift");
        }
        if (mods.testFlag(Qt::MetaModifier)) {
            parts << QStringLiteral("Super");
        }
        parts << key_name(press);
        return {parts.join(QLatin1Char('+')), false};
    }
    if (!all_keys) {
        return {};
    }
    if (named) {
        return {key_name(press), false};
    }
    return {press.text, true};
}

void KeyCaption::set_all_keys(bool all_keys) {
    all_keys_ = all_keys;
    accent_.clear();
}

bool KeyCaption::press(const KeyPress& press, qint64 at_ms) {
    KeyText read = key_text(press, all_keys_);
    if (read.text.isEmpty()) {
        return false;
    }
    const bool showing = !text(at_ms).isEmpty();
    if (read.typed && press.dead) {
        // The accent waits for the letter it goes on, as the keyboard does.
        accent_ = press.text;
        return false;
    }
    if (read.typed && !accent_.isEmpty()) {
        const QString composed = (read.text + accent_).normalized(QString::NormalizationForm_C);
        // A letter the accent can't go on is typed after the accent, as the keyboard does.
        if (read.text == QLatin1String(" ")) {
            read.text = spacing_accent(accent_);
        } else {
            read.text = composed.size() == 1 ? composed : spacing_accent(accent_) + read.text;
        }
        accent_.clear();
    }
    last_ms_ = at_ms;
    if (read.typed) {
        shown_ = showing && typed_ ? (shown_ + read.text).right(TYPED_CHARS) : read.text;
        typed_ = true;
        count_ = 1;
        return true;
    }
    accent_.clear();
    if (showing && !typed_ && shown_ == read.text) {
        // A held key repeating keeps the caption up without counting.
        if (!press.repeat) {
            ++count_;
        }
        return !press.repeat;
    }
    shown_ = read.text;
    typed_ = false;
    count_ = 1;
    return true;
}

QString KeyCaption::text(qint64 now_ms) const {
    if (shown_.isEmpty() || now_ms >= ends_at()) {
        return {};
    }
    if (typed_) {
        return shown_.trimmed().isEmpty() ? QStringLiteral("Space") : shown_;
    }
    return count_ > 1 ? QStringLiteral("%1 ×%2").arg(shown_).arg(count_) : shown_;
}

void KeyCaption::clear() {
    shown_.clear();
    typed_ = false;
    count_ = 0;
    accent_.clear();
}

}  // namespace brimsnap
