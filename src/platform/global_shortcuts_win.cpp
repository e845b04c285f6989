#include "platform/global_shortcuts.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QtDebug>
#include <array>

// Windows: system-wide hot keys of the UI thread. With no window named, WM_HOTKEY arrives as a
// thread message, which Qt's event dispatcher shows its native event filters before dispatching.
namespace brimsnap {

namespace {

struct Combination {
    GlobalShortcut shortcut;
    UINT virtual_key;  // letters: the upper-case character
    int id;            // hot key ids of an application lie in 0x0000..0xBFFF
};

constexpr std::array<Combination, 3> COMBINATIONS{{{GlobalShortcut::Record, 'R', 0x4201},
                                                   {GlobalShortcut::Pause, 'P', 0x4202},
                                                   {GlobalShortcut::Delete, 'D', 0x4203}}};

}  // namespace

class GlobalShortcuts::Native : public QAbstractNativeEventFilter {
  public:
    explicit Native(GlobalShortcuts& owner) : owner_(owner) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Native() override { release(); }

    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    QStringList grab() {
        QStringList taken;
        for (const Combination& combination : COMBINATIONS) {
            if (active_.contains(combination.shortcut)) {
                continue;
            }
            // MOD_NOREPEAT: a held combination counts once.
            if (RegisterHotKey(nullptr, combination.id, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT,
                               combination.virtual_key) != 0) {
                active_ << combination.shortcut;
                continue;
            }
            const DWORD error = GetLastError();
            if (error == ERROR_HOTKEY_ALREADY_REGISTERED) {
                taken << key_text(combination.shortcut);
            } else {
                qWarning() << "RegisterHotKey" << key_text(combination.shortcut)
                           << "failed with error" << error;
            }
        }
        return taken;
    }

    void release() {
        for (const Combination& combination : COMBINATIONS) {
            if (active_.contains(combination.shortcut)) {
                UnregisterHotKey(nullptr, combination.id);
            }
        }
        active_.clear();
    }

    QList<GlobalShortcut> active() const { return active_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
        if (type != QByteArrayLiteral("windows_dispatcher_MSG") &&
            type != QByteArrayLiteral("windows_generic_MSG")) {
            return false;
        }
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_HOTKEY || msg->hwnd != nullptr) {
            return false;
        }
        for (const Combination& combination : COMBINATIONS) {
            if (msg->wParam == static_cast<WPARAM>(combination.id) &&
                active_.contains(combination.shortcut)) {
                // Acted on from the event loop: the action may open a box with a loop of its own.
                const GlobalShortcut shortcut = combination.shortcut;
                QMetaObject::invokeMethod(
                    &owner_, [owner = &owner_, shortcut] { owner->press(shortcut); },
                    Qt::QueuedConnection);
                return true;
            }
        }
        return false;
    }

  private:
    GlobalShortcuts& owner_;
    QList<GlobalShortcut> active_;
};

GlobalShortcuts::GlobalShortcuts(QObject* parent)
    : QObject(parent), native_(std::make_unique<Native>(*this)) {}

GlobalShortcuts::~GlobalShortcuts() = default;

bool GlobalShortcuts::grab() {
    const QStringList refused = native_->grab();
    if (!refused.isEmpty()) {
        emit taken(refused);
    }
    return true;
}

void GlobalShortcuts::release() {
    native_->release();
}

QList<GlobalShortcut> GlobalShortcuts::active() const {
    return native_->active();
}

}  // namespace brimsnap
