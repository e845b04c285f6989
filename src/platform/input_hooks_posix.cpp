#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCursor>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <set>

#include "platform/input_hooks.h"
#include "platform/session_kind.h"

// X11: XInput 2 raw events, selected on the root windows of Qt's own xcb connection, come to
// this client as well as to the window that has the focus (and, since XI 2.1, during another
// client's grab too): nothing is grabbed, so no program loses an event. Raw events carry no
// modifier state and no position, so the held keys are followed here and the pointer is read.
namespace brimsnap {

namespace {

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

constexpr xcb_keysym_t KEYSYM_SHIFT_L = 0xffe1;
constexpr xcb_keysym_t KEYSYM_SHIFT_R = 0xffe2;
constexpr xcb_keysym_t KEYSYM_CONTROL_L = 0xffe3;
constexpr xcb_keysym_t KEYSYM_CONTROL_R = 0xffe4;
constexpr xcb_keysym_t KEYSYM_META_L = 0xffe7;
constexpr xcb_keysym_t KEYSYM_ALT_R = 0xffea;
constexpr xcb_keysym_t KEYSYM_SUPER_L = 0xffeb;
constexpr xcb_keysym_t KEYSYM_SUPER_R = 0xffec;
constexpr xcb_keysym_t KEYSYM_LEVEL3 = 0xfe03;
constexpr xcb_keysym_t KEYSYM_KP_FIRST = 0xff80;
constexpr xcb_keysym_t KEYSYM_KP_LAST = 0xffbd;
constexpr xcb_keysym_t KEYSYM_KP_ENTER = 0xff8d;
constexpr xcb_keysym_t KEYSYM_KP_0 = 0xffb0;
constexpr xcb_keysym_t KEYSYM_KP_9 = 0xffb9;
constexpr xcb_keysym_t KEYSYM_F1 = 0xffbe;
constexpr xcb_keysym_t KEYSYM_F35 = 0xffe0;
constexpr xcb_keysym_t KEYSYM_DEAD_FIRST = 0xfe50;
constexpr xcb_keysym_t KEYSYM_UNICODE = 0x01000000;
constexpr std::uint16_t NUM_LOCK_MASK = XCB_MOD_MASK_2;
// xcb_key_symbols' columns: group 1 levels 1 and 2, group 2, then level 3 and 4 (AltGr).
constexpr int COLUMN_SHIFT = 1;
constexpr int COLUMN_LEVEL3 = 4;

struct Named {
    xcb_keysym_t keysym;
    int key;
};

constexpr Named NAMED_KEYS[] = {
    {0xff08, Qt::Key_Backspace},
    {0xff09, Qt::Key_Tab},
    {0xfe20, Qt::Key_Backtab},
    {0xff0d, Qt::Key_Return},
    {0xff13, Qt::Key_Pause},
    {0xff14, Qt::Key_ScrollLock},
    {0xff15, Qt::Key_SysReq},
    {0xff1b, Qt::Key_Escape},
    {0xff50, Qt::Key_Home},
    {0xff51, Qt::Key_Left},
    {0xff52, Qt::Key_Up},
    {0xff53, Qt::Key_Right},
    {0xff54, Qt::Key_Down},
    {0xff55, Qt::Key_PageUp},
    {0xff56, Qt::Key_PageDown},
    {0xff57, Qt::Key_End},
    {0xff61, Qt::Key_Print},
    {0xff63, Qt::Key_Insert},
    {0xff67, Qt::Key_Menu},
    {0xff7f, Qt::Key_NumLock},
    {0xffff, Qt::Key_Delete},
    {0xffe1, Qt::Key_Shift},
    {0xffe2, Qt::Key_Shift},
    {0xffe3, Qt::Key_Control},
    {0xffe4, Qt::Key_Control},
    {0xffe5, Qt::Key_CapsLock},
    {0xffe7, Qt::Key_Alt},
    {0xffe8, Qt::Key_Alt},
    {0xffe9, Qt::Key_Alt},
    {0xffea, Qt::Key_Alt},
    {0xffeb, Qt::Key_Super_L},
    {0xffec, Qt::Key_Super_R},
    {0xfe03, Qt::Key_AltGr},
    // The keypad's own keys without Num Lock.
    {0xff8d, Qt::Key_Enter},
    {0xff95, Qt::Key_Home},
    {0xff96, Qt::Key_Left},
    {0xff97, Qt::Key_Up},
    {0xff98, Qt::Key_Right},
    {0xff99, Qt::Key_Down},
    {0xff9a, Qt::Key_PageUp},
    {0xff9b, Qt::Key_PageDown},
    {0xff9c, Qt::Key_End},
    {0xff9d, Qt::Key_Clear},
    {0xff9e, Qt::Key_Insert},
    {0xff9f, Qt::Key_Delete},
};

// The keypad's symbols, which type as the main keys do.
constexpr std::pair<xcb_keysym_t, char> KEYPAD_SYMBOLS[] = {
    {0xffaa, '*'}, {0xffab, '+'}, {0xffac, ','}, {0xffad, '-'},
    {0xffae, '.'}, {0xffaf, '/'}, {0xffbd, '='}};

// The dead keys from dead_grave on, as combining accents.
constexpr char16_t DEAD_ACCENTS[] = {0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307,
                                     0x0308, 0x030a, 0x030b, 0x030c, 0x0327, 0x0328};

// The character a keysym types; 0 for none.
char32_t keysym_character(xcb_keysym_t keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
        return keysym;
    }
    if (keysym >= KEYSYM_UNICODE + 0x100 && keysym <= KEYSYM_UNICODE + 0x10ffff) {
        return keysym - KEYSYM_UNICODE;
    }
    for (const auto& [symbol, character] : KEYPAD_SYMBOLS) {
        if (symbol == keysym) {
            return static_cast<char32_t>(character);
        }
    }
    if (keysym >= KEYSYM_KP_0 && keysym <= KEYSYM_KP_9) {
        return U'0' + (keysym - KEYSYM_KP_0);
    }
    return 0;
}

bool is_keypad(xcb_keysym_t keysym) {
    return keysym >= KEYSYM_KP_FIRST && keysym <= KEYSYM_KP_LAST;
}

}  // namespace

class InputHooks::Native : public QAbstractNativeEventFilter {
  public:
    Native(InputHooks& owner, xcb_connection_t* connection, std::uint8_t opcode)
        : owner_(owner), connection_(connection), opcode_(opcode) {}
    ~Native() override { stop(); }

    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    void start();
    void stop();
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

  private:
    void select(std::uint32_t mask);
    void key_press(xcb_keycode_t code, bool repeat);
    Qt::KeyboardModifiers held_modifiers() const;
    bool num_lock_on() const;
    bool level3_held() const;

    InputHooks& owner_;
    xcb_connection_t* connection_;
    std::uint8_t opcode_;
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols_{
        nullptr, &xcb_key_symbols_free};
    std::set<xcb_keycode_t> held_;
    bool listening_ = false;
};

void InputHooks::Native::select(std::uint32_t mask) {
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } masks{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
         it.rem > 0; xcb_screen_next(&it)) {
        xcb_input_xi_select_events(connection_, it.data->root, 1, &masks.head);
    }
    xcb_flush(connection_);
}

void InputHooks::Native::start() {
    if (listening_) {
        return;
    }
    // Read anew each time: the keyboard layout may have changed since the last recording.
    symbols_.reset(xcb_key_symbols_alloc(connection_));
    held_.clear();
    QCoreApplication::instance()->installNativeEventFilter(this);
    select(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE);
    listening_ = true;
}

void InputHooks::Native::stop() {
    if (!listening_) {
        return;
    }
    select(0);
    QCoreApplication::instance()->removeNativeEventFilter(this);
    symbols_.reset();
    held_.clear();
    listening_ = false;
}

Qt::KeyboardModifiers InputHooks::Native::held_modifiers() const {
    Qt::KeyboardModifiers modifiers;
    for (const xcb_keycode_t code : held_) {
        const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols_.get(), code, 0);
        if (keysym == KEYSYM_SHIFT_L || keysym == KEYSYM_SHIFT_R) {
            modifiers |= Qt::ShiftModifier;
        } else if (keysym == KEYSYM_CONTROL_L || keysym == KEYSYM_CONTROL_R) {
            modifiers |= Qt::ControlModifier;
        } else if (keysym >= KEYSYM_META_L && keysym <= KEYSYM_ALT_R) {
            modifiers |= Qt::AltModifier;
        } else if (keysym == KEYSYM_SUPER_L || keysym == KEYSYM_SUPER_R) {
            modifiers |= Qt::MetaModifier;
        }
    }
    return modifiers;
}

bool InputHooks::Native::level3_held() const {
    for (const xcb_keycode_t code : held_) {
        if (xcb_key_symbols_get_keysym(symbols_.get(), code, 0) == KEYSYM_LEVEL3) {
            return true;
        }
    }
    return false;
}

bool InputHooks::Native::num_lock_on() const {
    // A lock is a state, not a held key; asked only for keypad keys.
    const std::unique_ptr<xcb_query_pointer_reply_t, FreeDeleter> reply(xcb_query_pointer_reply(
        connection_,
        xcb_query_pointer(connection_,
                          xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root),
        nullptr));
    return reply && (reply->mask & NUM_LOCK_MASK) != 0;
}

void InputHooks::Native::key_press(xcb_keycode_t code, bool repeat) {
    KeyPress press;
    press.repeat = repeat;
    press.modifiers = held_modifiers();
    xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols_.get(), code, 0);
    if (is_keypad(keysym)) {
        press.modifiers |= Qt::KeypadModifier;
        const xcb_keysym_t locked = xcb_key_symbols_get_keysym(symbols_.get(), code, COLUMN_SHIFT);
        // Num Lock turns the keypad's arrows into digits; Shift turns them back.
        if (keysym != KEYSYM_KP_ENTER && is_keypad(locked) &&
            num_lock_on() != press.modifiers.testFlag(Qt::ShiftModifier)) {
            keysym = locked;
        }
    }
    if (keysym >= KEYSYM_F1 && keysym <= KEYSYM_F35) {
        press.key = Qt::Key_F1 + static_cast<int>(keysym - KEYSYM_F1);
    } else if (keysym >= KEYSYM_DEAD_FIRST &&
               keysym < KEYSYM_DEAD_FIRST + std::size(DEAD_ACCENTS)) {
        press.key = Qt::Key_Dead_Grave + static_cast<int>(keysym - KEYSYM_DEAD_FIRST);
        press.dead = true;
        press.text = QChar(DEAD_ACCENTS[keysym - KEYSYM_DEAD_FIRST]);
    } else if (const char32_t character = keysym_character(keysym); character != 0) {
        const QString unshifted = QString::fromUcs4(&character, 1);
        press.key = unshifted.toUpper().toUcs4().value(0);
        // What it types: Shift and AltGr pick the key's other symbols.
        int column = press.modifiers.testFlag(Qt::ShiftModifier) ? COLUMN_SHIFT : 0;
        if (level3_held()) {
            column += COLUMN_LEVEL3;
        }
        const xcb_keysym_t typed =
            is_keypad(keysym) ? keysym : xcb_key_symbols_get_keysym(symbols_.get(), code, column);
        const char32_t typed_character = keysym_character(typed);
        press.text = typed_character != 0 ? QString::fromUcs4(&typed_character, 1) : unshifted;
        if (character == U' ') {
            press.key = Qt::Key_Space;
        }
    } else {
        for (const Named& named : NAMED_KEYS) {
            if (named.keysym == keysym) {
                press.key = named.key;
                break;
            }
        }
    }
    if (press.key != 0) {
        emit owner_.key_pressed(press);
    }
}

bool InputHooks::Native::nativeEventFilter(const QByteArray& type, void* message,
                                           qintptr* /*result*/) {
    if (type != QByteArrayLiteral("xcb_generic_event_t")) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC) {
        return false;
    }
    const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
    if (generic->extension != opcode_) {
        return false;
    }
    // Raw key and button events share one layout. Qt has no use for them: they are left to it
    // all the same.
    const auto* raw = static_cast<const xcb_input_raw_key_press_event_t*>(message);
    switch (generic->event_type) {
        case XCB_INPUT_RAW_KEY_PRESS: {
            const auto code = static_cast<xcb_keycode_t>(raw->detail);
            const bool repeat =
                (raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0 || held_.contains(code);
            held_.insert(code);
            key_press(code, repeat);
            break;
        }
        case XCB_INPUT_RAW_KEY_RELEASE:
            held_.erase(static_cast<xcb_keycode_t>(raw->detail));
            break;
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE: {
            // Buttons 4 to 7 are the wheel, 8 and 9 back and forward: no click to show.
            PointerButton button = PointerButton::Left;
            if (raw->detail == 2) {
                button = PointerButton::Middle;
            } else if (raw->detail == 3) {
                button = PointerButton::Right;
            } else if (raw->detail != 1) {
                break;
            }
            if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                emit owner_.button_pressed(button, QCursor::pos());
            } else {
                emit owner_.button_released(button);
            }
            break;
        }
        default:
            break;
    }
    return false;
}

InputHooks::InputHooks(QObject* parent) : QObject(parent) {
    // Through XWayland the raw events are only those of the other X11 clients: a caption of
    // some of the presses would mislead, so on Wayland nothing is heard.
    if (detect_session_kind() == SessionKind::Wayland) {
        return;
    }
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 =
        gui != nullptr ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;  // offscreen, or Qt on Wayland itself: nothing to hear
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_input_id);
    if (extension == nullptr || extension->present == 0) {
        return;
    }
    // Raw events during another client's grab need XI 2.1; Qt asks for a later one already.
    const std::unique_ptr<xcb_input_xi_query_version_reply_t, FreeDeleter> version(
        xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2),
                                         nullptr));
    if (!version || (version->major_version == 2 && version->minor_version < 1)) {
        return;
    }
    native_ = std::make_unique<Native>(*this, connection, extension->major_opcode);
}

InputHooks::~InputHooks() = default;

bool InputHooks::available() const {
    return native_ != nullptr;
}

bool InputHooks::start() {
    if (!native_) {
        return false;
    }
    native_->start();
    running_ = true;
    return true;
}

void InputHooks::stop() {
    if (native_) {
        native_->stop();
    }
    running_ = false;
}

}  // namespace brimsnap
