#include "platform/global_shortcuts.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QtDebug>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

// X11: the keys are grabbed on the root window of Qt's own xcb connection, and their presses
// come back through Qt's native event filter before Qt looks for a window to give them to.
namespace brimsnap {

namespace {

constexpr xcb_keysym_t KEYSYM_NUM_LOCK = 0xff7f;
constexpr xcb_keysym_t KEYSYM_ALT_L = 0xffe9;
constexpr xcb_keysym_t KEYSYM_ALT_R = 0xffea;
constexpr std::uint8_t X_ERROR_ACCESS = 10;
// A key event's state holds the pointer buttons and the keyboard group above the eight
// modifier bits.
constexpr std::uint16_t MODIFIER_BITS = 0xff;

struct Combination {
    GlobalShortcut shortcut;
    xcb_keysym_t keysym;  // Latin letters: the keysym is the lower-case letter's code
};

constexpr std::array<Combination, 3> COMBINATIONS{
    {{GlobalShortcut::Record, 'r'}, {GlobalShortcut::Pause, 'p'}, {GlobalShortcut::Delete, 'd'}}};

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

template <typename T>
using XcbPointer = std::unique_ptr<T, FreeDeleter>;

std::vector<xcb_keycode_t> keycodes_of(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
    std::vector<xcb_keycode_t> found;
    const XcbPointer<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    for (const xcb_keycode_t* code = codes.get(); code != nullptr && *code != XCB_NO_SYMBOL;
         ++code) {
        found.push_back(*code);
    }
    return found;
}

// The modifier bit one of these keys sets (Alt is usually Mod1, Num Lock Mod2, but the keymap
// decides); 0 when none does.
std::uint16_t modifier_of(xcb_connection_t* connection, const std::vector<xcb_keycode_t>& keys) {
    const XcbPointer<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!reply) {
        return 0;
    }
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply.get());
    const int per_modifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < per_modifier; ++i) {
            const xcb_keycode_t code = map[(modifier * per_modifier) + i];
            if (code != 0 && std::find(keys.begin(), keys.end(), code) != keys.end()) {
                return static_cast<std::uint16_t>(1U << modifier);
            }
        }
    }
    return 0;
}

}  // namespace

class GlobalShortcuts::Native : public QAbstractNativeEventFilter {
  public:
    Native(GlobalShortcuts& owner, xcb_connection_t* connection)
        : owner_(owner), connection_(connection) {
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
             it.rem > 0; xcb_screen_next(&it)) {
            roots_.push_back(it.data->root);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Native() override { release(); }

    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    QStringList grab();
    void release();
    QList<GlobalShortcut> active() const;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

  private:
    struct Grab {
        GlobalShortcut shortcut;
        xcb_window_t root;
        xcb_keycode_t keycode;
        std::uint16_t modifiers;
    };
    void read_modifiers();
    const Grab* grab_for(xcb_window_t window, xcb_keycode_t keycode) const;

    GlobalShortcuts& owner_;
    xcb_connection_t* connection_;
    std::vector<xcb_window_t> roots_;
    std::vector<Grab> grabs_;
    std::uint16_t wanted_ = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    std::uint16_t locks_ = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
    // A held key repeats: as further presses alone, or (without detectable auto-repeat) as a
    // release and a press with the same time stamp. Only the first press counts.
    xcb_keycode_t held_ = 0;
    xcb_keycode_t released_ = 0;
    xcb_timestamp_t released_at_ = 0;
};

void GlobalShortcuts::Native::read_modifiers() {
    const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(connection_), &xcb_key_symbols_free);
    std::vector<xcb_keycode_t> alt_keys = keycodes_of(symbols.get(), KEYSYM_ALT_L);
    const std::vector<xcb_keycode_t> alt_right = keycodes_of(symbols.get(), KEYSYM_ALT_R);
    alt_keys.insert(alt_keys.end(), alt_right.begin(), alt_right.end());
    const std::uint16_t alt = modifier_of(connection_, alt_keys);
    const std::uint16_t num_lock =
        modifier_of(connection_, keycodes_of(symbols.get(), KEYSYM_NUM_LOCK));
    wanted_ = XCB_MOD_MASK_CONTROL | (alt != 0 ? alt : std::uint16_t{XCB_MOD_MASK_1});
    locks_ = XCB_MOD_MASK_LOCK | num_lock;
}

QStringList GlobalShortcuts::Native::grab() {
    read_modifiers();
    const std::uint16_t num_lock = locks_ & ~XCB_MOD_MASK_LOCK;
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (num_lock != 0) {
        variants.push_back(num_lock);
        variants.push_back(num_lock | XCB_MOD_MASK_LOCK);
    }
    const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(connection_), &xcb_key_symbols_free);
    const QList<GlobalShortcut> held = active();
    QStringList taken;
    for (const Combination& combination : COMBINATIONS) {
        if (held.contains(combination.shortcut)) {
            continue;
        }
        const std::vector<xcb_keycode_t> keycodes = keycodes_of(symbols.get(), combination.keysym);
        if (keycodes.empty()) {
            qWarning() << "global shortcut" << key_text(combination.shortcut)
                       << "has no key on this keyboard";
            continue;
        }
        std::vector<Grab> tried;
        std::vector<xcb_void_cookie_t> cookies;
        for (const xcb_window_t root : roots_) {
            for (const xcb_keycode_t keycode : keycodes) {
                for (const std::uint16_t variant : variants) {
                    const auto modifiers = static_cast<std::uint16_t>(wanted_ | variant);
                    // Not owner events: the press always comes to the root window, also when one
                    // of this program's windows has the focus.
                    cookies.push_back(xcb_grab_key_checked(connection_, 0, root, modifiers, keycode,
                                                           XCB_GRAB_MODE_ASYNC,
                                                           XCB_GRAB_MODE_ASYNC));
                    tried.push_back({combination.shortcut, root, keycode, modifiers});
                }
            }
        }
        // Another client holding any variant makes the combination unreliable: give all back.
        bool refused = false;
        std::vector<Grab> granted;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            const XcbPointer<xcb_generic_error_t> error(xcb_request_check(connection_, cookies[i]));
            if (!error) {
                granted.push_back(tried[i]);
            } else {
                refused = true;
                if (error->error_code != X_ERROR_ACCESS) {
                    qWarning() << "grabbing" << key_text(combination.shortcut)
                               << "failed with X error" << error->error_code;
                }
            }
        }
        if (refused) {
            for (const Grab& grab : granted) {
                xcb_ungrab_key(connection_, grab.keycode, grab.root, grab.modifiers);
            }
            taken << key_text(combination.shortcut);
        } else {
            grabs_.insert(grabs_.end(), granted.begin(), granted.end());
        }
    }
    xcb_flush(connection_);
    return taken;
}

void GlobalShortcuts::Native::release() {
    for (const Grab& grab : grabs_) {
        xcb_ungrab_key(connection_, grab.keycode, grab.root, grab.modifiers);
    }
    if (!grabs_.empty()) {
        xcb_flush(connection_);
    }
    grabs_.clear();
    held_ = 0;
}

QList<GlobalShortcut> GlobalShortcuts::Native::active() const {
    QList<GlobalShortcut> shortcuts;
    for (const Grab& grab : grabs_) {
        if (!shortcuts.contains(grab.shortcut)) {
            shortcuts << grab.shortcut;
        }
    }
    return shortcuts;
}

const GlobalShortcuts::Native::Grab* GlobalShortcuts::Native::grab_for(
    xcb_window_t window, xcb_keycode_t keycode) const {
    for (const Grab& grab : grabs_) {
        if (grab.root == window && grab.keycode == keycode) {
            return &grab;
        }
    }
    return nullptr;
}

bool GlobalShortcuts::Native::nativeEventFilter(const QByteArray& type, void* message,
                                                qintptr* /*result*/) {
    if (grabs_.empty() || type != QByteArrayLiteral("xcb_generic_event_t")) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) {
        return false;
    }
    // Presses and releases share one layout.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    const Grab* grab = grab_for(key->event, key->detail);
    if (grab == nullptr) {
        return false;
    }
    if (kind == XCB_KEY_RELEASE) {
        held_ = 0;
        released_ = key->detail;
        released_at_ = key->time;
        return true;
    }
    if ((key->state & MODIFIER_BITS & ~locks_) != wanted_) {
        return false;
    }
    const bool repeat =
        held_ == key->detail || (released_ == key->detail && released_at_ == key->time);
    held_ = key->detail;
    if (!repeat) {
        // Acted on from the event loop, not from inside Qt's event handling: the action may
        // open a box with an event loop of its own.
        const GlobalShortcut shortcut = grab->shortcut;
        QMetaObject::invokeMethod(
            &owner_, [owner = &owner_, shortcut] { owner->press(shortcut); }, Qt::QueuedConnection);
    }
    return true;
}

GlobalShortcuts::GlobalShortcuts(QObject* parent) : QObject(parent) {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 =
        gui != nullptr ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Other platforms (offscreen, Wayland) offer no grab: the shortcuts are unavailable there.
    if (x11 != nullptr && x11->connection() != nullptr) {
        native_ = std::make_unique<Native>(*this, x11->connection());
    }
}

GlobalShortcuts::~GlobalShortcuts() = default;

bool GlobalShortcuts::grab() {
    if (!native_) {
        return false;
    }
    const QStringList refused = native_->grab();
    if (!refused.isEmpty()) {
        emit taken(refused);
    }
    return true;
}

void GlobalShortcuts::release() {
    if (native_) {
        native_->release();
    }
}

QList<GlobalShortcut> GlobalShortcuts::active() const {
    return native_ ? native_->active() : QList<GlobalShortcut>{};
}

}  // namespace brimsnap
