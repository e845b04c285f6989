#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

#include "platform/input_hooks.h"
#include "platform/low_level_hooks_win.h"

// Windows: the low-level hooks of the UI thread (low_level_hooks_win.cpp) hand each event over
// through the event loop, so that no slot runs inside the hook, which the system times.
namespace brimsnap {

namespace {

static_assert(hooked_keys::ESCAPE == Qt::Key_Escape && hooked_keys::TAB == Qt::Key_Tab &&
              hooked_keys::BACKSPACE == Qt::Key_Backspace &&
              hooked_keys::RETURN == Qt::Key_Return && hooked_keys::ENTER == Qt::Key_Enter &&
              hooked_keys::INSERT == Qt::Key_Insert && hooked_keys::DEL == Qt::Key_Delete &&
              hooked_keys::PAUSE == Qt::Key_Pause && hooked_keys::PRINT == Qt::Key_Print &&
              hooked_keys::HOME == Qt::Key_Home && hooked_keys::END == Qt::Key_End &&
              hooked_keys::LEFT == Qt::Key_Left && hooked_keys::UP == Qt::Key_Up &&
              hooked_keys::RIGHT == Qt::Key_Right && hooked_keys::DOWN == Qt::Key_Down &&
              hooked_keys::PAGE_UP == Qt::Key_PageUp &&
              hooked_keys::PAGE_DOWN == Qt::Key_PageDown && hooked_keys::SHIFT == Qt::Key_Shift &&
              hooked_keys::CONTROL == Qt::Key_Control && hooked_keys::ALT == Qt::Key_Alt &&
              hooked_keys::CAPS_LOCK == Qt::Key_CapsLock &&
              hooked_keys::NUM_LOCK == Qt::Key_NumLock &&
              hooked_keys::SCROLL_LOCK == Qt::Key_ScrollLock && hooked_keys::F1 == Qt::Key_F1 &&
              hooked_keys::F1 + 23 == Qt::Key_F24 && hooked_keys::SUPER_L == Qt::Key_Super_L &&
              hooked_keys::SUPER_R == Qt::Key_Super_R && hooked_keys::MENU == Qt::Key_Menu &&
              hooked_keys::ALT_GR == Qt::Key_AltGr && hooked_keys::SPACE == Qt::Key_Space);
static_assert(hooked_keys::SHIFT_MODIFIER == Qt::ShiftModifier &&
              hooked_keys::CONTROL_MODIFIER == Qt::ControlModifier &&
              hooked_keys::ALT_MODIFIER == Qt::AltModifier &&
              hooked_keys::META_MODIFIER == Qt::MetaModifier &&
              hooked_keys::KEYPAD_MODIFIER == Qt::KeypadModifier);

PointerButton pointer_button(HookedButton button) {
    switch (button) {
        case HookedButton::Middle:
            return PointerButton::Middle;
        case HookedButton::Right:
            return PointerButton::Right;
        case HookedButton::Left:
            break;
    }
    return PointerButton::Left;
}

// The hook's point is in the screen's pixels. Qt keeps each screen's top left corner where the
// system has it and scales the rest of the screen by its pixel ratio.
QPoint logical_point(POINT native) {
    const QPoint point(native.x, native.y);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect pixels(geometry.topLeft(), (QSizeF(geometry.size()) * ratio).toSize());
        if (pixels.contains(point)) {
            return geometry.topLeft() + ((point - geometry.topLeft()).toPointF() / ratio).toPoint();
        }
    }
    return point;
}

KeyPress key_press(const HookedKey& hooked) {
    KeyPress press;
    press.key = static_cast<int>(hooked.key);
    press.modifiers = Qt::KeyboardModifiers::fromInt(static_cast<int>(hooked.modifiers));
    press.text = QString::fromStdU16String(hooked.text);
    press.dead = hooked.dead;
    press.repeat = hooked.repeat;
    return press;
}

}  // namespace

class InputHooks::Native {
  public:
    explicit Native(InputHooks& owner)
        : hooks_([&owner](const HookedClick& click) { Native::click(owner, click); },
                 [&owner](const HookedKey& key) {
                     QMetaObject::invokeMethod(
                         &owner,
                         [&owner, press = key_press(key)] { emit owner.key_pressed(press); },
                         Qt::QueuedConnection);
                 }) {}

    bool start() { return hooks_.start(); }
    void stop() { hooks_.stop(); }

  private:
    static void click(InputHooks& owner, const HookedClick& click) {
        const PointerButton button = pointer_button(click.button);
        if (click.pressed) {
            const QPoint position = logical_point(click.point);
            QMetaObject::invokeMethod(
                &owner, [&owner, button, position] { emit owner.button_pressed(button, position); },
                Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(
                &owner, [&owner, button] { emit owner.button_released(button); },
                Qt::QueuedConnection);
        }
    }

    LowLevelHooks hooks_;
};

InputHooks::InputHooks(QObject* parent)
    : QObject(parent), native_(std::make_unique<Native>(*this)) {}

InputHooks::~InputHooks() = default;

bool InputHooks::available() const {
    return true;
}

bool InputHooks::start() {
    running_ = native_->start();
    return running_;
}

void InputHooks::stop() {
    native_->stop();
    running_ = false;
}

}  // namespace brimsnap
