#include <windows.h>

#include <QCoreApplication>
#include <QCursor>
#include <QMetaObject>
#include <set>

#include "platform/input_hooks.h"

// Windows: low-level mouse and keyboard hooks of the UI thread. The system calls them from the
// thread's message loop before the event goes on to its window, and takes a hook that is slow to
// answer as failed: each one only notes the event for the event loop and passes it on.
namespace brimsnap {

namespace {

constexpr std::pair<DWORD, int> NAMED_KEYS[] = {
    {VK_BACK, Qt::Key_Backspace},   {VK_TAB, Qt::Key_Tab},
    {VK_RETURN, Qt::Key_Return},    {VK_ESCAPE, Qt::Key_Escape},
    {VK_PRIOR, Qt::Key_PageUp},     {VK_NEXT, Qt::Key_PageDown},
    {VK_END, Qt::Key_End},          {VK_HOME, Qt::Key_Home},
    {VK_LEFT, Qt::Key_Left},        {VK_UP, Qt::Key_Up},
    {VK_RIGHT, Qt::Key_Right},      {VK_DOWN, Qt::Key_Down},
    {VK_INSERT, Qt::Key_Insert},    {VK_DELETE, Qt::Key_Delete},
    {VK_SNAPSHOT, Qt::Key_Print},   {VK_PAUSE, Qt::Key_Pause},
    {VK_APPS, Qt::Key_Menu},        {VK_CAPITAL, Qt::Key_CapsLock},
    {VK_NUMLOCK, Qt::Key_NumLock},  {VK_SCROLL, Qt::Key_ScrollLock},
    {VK_SHIFT, Qt::Key_Shift},      {VK_LSHIFT, Qt::Key_Shift},
    {VK_RSHIFT, Qt::Key_Shift},     {VK_CONTROL, Qt::Key_Control},
    {VK_LCONTROL, Qt::Key_Control}, {VK_RCONTROL, Qt::Key_Control},
    {VK_MENU, Qt::Key_Alt},         {VK_LMENU, Qt::Key_Alt},
    {VK_RMENU, Qt::Key_AltGr},      {VK_LWIN, Qt::Key_Super_L},
    {VK_RWIN, Qt::Key_Super_R},
};

constexpr std::pair<DWORD, char> KEYPAD_SYMBOLS[] = {{VK_MULTIPLY, '*'},  {VK_ADD, '+'},
                                                     {VK_SEPARATOR, ','}, {VK_SUBTRACT, '-'},
                                                     {VK_DECIMAL, '.'},   {VK_DIVIDE, '/'}};

// The combining accents of the dead keys Windows layouts have, by the accent's own character.
constexpr std::pair<char16_t, char16_t> DEAD_ACCENTS[] = {
    {u'`', 0x0300},   {0x00b4, 0x0301}, {u'\'', 0x0301},  {u'^', 0x0302},  {u'~', 0x0303},
    {0x00a8, 0x0308}, {u'"', 0x0308},   {0x02c7, 0x030c}, {0x00b8, 0x0327}};

constexpr UINT MAP_DEAD_KEY = 0x80000000U;

}  // namespace

class InputHooks::Native {
  public:
    explicit Native(InputHooks& owner) : owner_(owner) {}
    ~Native() { stop(); }

    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    bool start() {
        if (mouse_ != nullptr) {
            return true;
        }
        instance_ = this;
        const HINSTANCE module = GetModuleHandleW(nullptr);
        mouse_ = SetWindowsHookExW(WH_MOUSE_LL, &Native::mouse_hook, module, 0);
        keyboard_ = SetWindowsHookExW(WH_KEYBOARD_LL, &Native::keyboard_hook, module, 0);
        if (mouse_ == nullptr || keyboard_ == nullptr) {
            stop();
            return false;
        }
        return true;
    }

    void stop() {
        if (mouse_ != nullptr) {
            UnhookWindowsHookEx(mouse_);
        }
        if (keyboard_ != nullptr) {
            UnhookWindowsHookEx(keyboard_);
        }
        mouse_ = nullptr;
        keyboard_ = nullptr;
        held_.clear();
        if (instance_ == this) {
            instance_ = nullptr;
        }
    }

  private:
    static LRESULT CALLBACK mouse_hook(int code, WPARAM message, LPARAM data) {
        if (code == HC_ACTION && instance_ != nullptr) {
            instance_->mouse(static_cast<UINT>(message));
        }
        return CallNextHookEx(nullptr, code, message, data);
    }

    static LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM data) {
        if (code == HC_ACTION && instance_ != nullptr) {
            const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
            instance_->key(static_cast<UINT>(message), *key);
        }
        return CallNextHookEx(nullptr, code, message, data);
    }

    void mouse(UINT message) {
        InputHooks* owner = &owner_;
        const auto later = [owner](auto call) {
            QMetaObject::invokeMethod(owner, call, Qt::QueuedConnection);
        };
        switch (message) {
            case WM_LBUTTONDOWN:
                later([owner] { emit owner->button_pressed(PointerButton::Left, QCursor::pos()); });
                break;
            case WM_RBUTTONDOWN:
                later(
                    [owner] { emit owner->button_pressed(PointerButton::Right, QCursor::pos()); });
                break;
            case WM_MBUTTONDOWN:
                later(
                    [owner] { emit owner->button_pressed(PointerButton::Middle, QCursor::pos()); });
                break;
            case WM_LBUTTONUP:
                later([owner] { emit owner->button_released(PointerButton::Left); });
                break;
            case WM_RBUTTONUP:
                later([owner] { emit owner->button_released(PointerButton::Right); });
                break;
            case WM_MBUTTONUP:
                later([owner] { emit owner->button_released(PointerButton::Middle); });
                break;
            default:
                break;
        }
    }

    bool held(DWORD first, DWORD second) const {
        return held_.contains(first) || held_.contains(second);
    }

    void key(UINT message, const KBDLLHOOKSTRUCT& key) {
        if (message == WM_KEYUP || message == WM_SYSKEYUP) {
            held_.erase(key.vkCode);
            return;
        }
        KeyPress press;
        press.repeat = held_.contains(key.vkCode);
        held_.insert(key.vkCode);
        // Right Alt is AltGr on the layouts that type with it, and Windows adds a left Ctrl to
        // it: taken as typing, so that no typed character shows as a combination.
        const bool alt_gr = held_.contains(VK_RMENU);
        if (!alt_gr && held(VK_LCONTROL, VK_RCONTROL)) {
            press.modifiers |= Qt::ControlModifier;
        }
        if (!alt_gr && held_.contains(VK_LMENU)) {
            press.modifiers |= Qt::AltModifier;
        }
        if (held(VK_LSHIFT, VK_RSHIFT)) {
            press.modifiers |= Qt::ShiftModifier;
        }
        if (held(VK_LWIN, VK_RWIN)) {
            press.modifiers |= Qt::MetaModifier;
        }
        const DWORD vk = key.vkCode;
        const bool shift = press.modifiers.testFlag(Qt::ShiftModifier);
        if (vk >= VK_F1 && vk <= VK_F24) {
            press.key = Qt::Key_F1 + static_cast<int>(vk - VK_F1);
        } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
            press.key = Qt::Key_0 + static_cast<int>(vk - VK_NUMPAD0);
            press.modifiers |= Qt::KeypadModifier;
            press.text = QString(QChar(u'0' + static_cast<char16_t>(vk - VK_NUMPAD0)));
        } else if (vk == VK_RETURN && (key.flags & LLKHF_EXTENDED) != 0) {
            press.key = Qt::Key_Enter;
            press.modifiers |= Qt::KeypadModifier;
        } else if (vk == VK_SPACE) {
            press.key = Qt::Key_Space;
            press.text = QStringLiteral(" ");
        } else if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
            press.key = static_cast<int>(vk);
            const QChar character(static_cast<char16_t>(vk));
            press.text = vk >= 'A' && !shift ? QString(character.toLower()) : QString(character);
        } else {
            for (const auto& [symbol_key, symbol] : KEYPAD_SYMBOLS) {
                if (symbol_key == vk) {
                    press.key = symbol;
                    press.modifiers |= Qt::KeypadModifier;
                    press.text = QString(QChar(static_cast<char16_t>(symbol)));
                }
            }
            for (const auto& [named_key, qt_key] : NAMED_KEYS) {
                if (named_key == vk) {
                    press.key = qt_key;
                }
            }
            if (press.key == 0) {
                // The key's unshifted character, as the layout has it. ToUnicode would tell the
                // shifted one too, but it changes the dead-key state the focused program reads.
                const UINT mapped = MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR);
                const auto character = static_cast<char16_t>(mapped & 0xffff);
                if (character != 0) {
                    press.key = QChar(character).toUpper().unicode();
                    press.text = QString(QChar(character));
                    if ((mapped & MAP_DEAD_KEY) != 0) {
                        press.dead = true;
                        for (const auto& [accent, combining] : DEAD_ACCENTS) {
                            if (accent == character) {
                                press.text = QString(QChar(combining));
                            }
                        }
                    }
                }
            }
        }
        if (press.key != 0) {
            InputHooks* owner = &owner_;
            QMetaObject::invokeMethod(
                owner, [owner, press] { emit owner->key_pressed(press); }, Qt::QueuedConnection);
        }
    }

    static inline Native* instance_ = nullptr;
    InputHooks& owner_;
    HHOOK mouse_ = nullptr;
    HHOOK keyboard_ = nullptr;
    std::set<DWORD> held_;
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
