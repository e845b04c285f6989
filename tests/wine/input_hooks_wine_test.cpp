// Checks the low-level hooks for real, run under Wine: clicks and keys sent with SendInput from
// another thread reach the hooks of this one, come out as the program's own events, go on to
// the next hook in the chain, and stop coming once the hooks are removed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/low_level_hooks_win.h"

using namespace brimsnap;

namespace {

int failures = 0;

void check(bool condition, const std::string& what) {
    std::printf("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!condition) {
        ++failures;
    }
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", value);
    return text;
}

std::vector<HookedClick> clicks;
std::vector<HookedKey> keys;

// A hook set before the program's, so later in the chain: it hears only what the program's hooks
// pass on.
int next_mouse = 0;
int next_keyboard = 0;

LRESULT CALLBACK next_mouse_hook(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && message != WM_MOUSEMOVE) {
        ++next_mouse;
    }
    return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK next_keyboard_hook(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION) {
        ++next_keyboard;
    }
    return CallNextHookEx(nullptr, code, message, data);
}

INPUT mouse_input(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    return input;
}

INPUT key_input(WORD vk, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return input;
}

constexpr POINT LEFT_POINT{100, 120};
constexpr POINT RIGHT_POINT{300, 210};
constexpr POINT MIDDLE_POINT{520, 330};

// A left, a right and a middle click at known points, Ctrl+Shift+S and a plain "a": six button
// and eight key presses and releases for the next hook, four key presses for the program.
void send_round() {
    std::vector<INPUT> keys_down_up = {key_input(VK_LCONTROL, true), key_input(VK_LSHIFT, true),
                                       key_input('S', true),         key_input('S', false),
                                       key_input(VK_LSHIFT, false),  key_input(VK_LCONTROL, false),
                                       key_input('A', true),         key_input('A', false)};
    SetCursorPos(LEFT_POINT.x, LEFT_POINT.y);
    INPUT left[] = {mouse_input(MOUSEEVENTF_LEFTDOWN), mouse_input(MOUSEEVENTF_LEFTUP)};
    SendInput(2, left, sizeof(INPUT));
    SetCursorPos(RIGHT_POINT.x, RIGHT_POINT.y);
    INPUT right[] = {mouse_input(MOUSEEVENTF_RIGHTDOWN), mouse_input(MOUSEEVENTF_RIGHTUP)};
    SendInput(2, right, sizeof(INPUT));
    SetCursorPos(MIDDLE_POINT.x, MIDDLE_POINT.y);
    INPUT middle[] = {mouse_input(MOUSEEVENTF_MIDDLEDOWN), mouse_input(MOUSEEVENTF_MIDDLEUP)};
    SendInput(2, middle, sizeof(INPUT));
    SendInput(static_cast<UINT>(keys_down_up.size()), keys_down_up.data(), sizeof(INPUT));
}

// Sends a round from another thread, as input comes from elsewhere, and pumps this thread's
// messages (which is where the hooks run) until the next hook has heard all of it.
void round_trip() {
    const int mouse_goal = next_mouse + 6;
    const int keyboard_goal = next_keyboard + 8;
    std::thread sender(send_round);
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while ((next_mouse < mouse_goal || next_keyboard < keyboard_goal) &&
           GetTickCount64() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    sender.join();
    check(next_mouse >= mouse_goal, "the next hook heard 6 button events, heard " +
                                        std::to_string(next_mouse - mouse_goal + 6));
    check(next_keyboard >= keyboard_goal, "the next hook heard 8 key events, heard " +
                                              std::to_string(next_keyboard - keyboard_goal + 8));
}

bool same_point(POINT a, POINT b) {
    return a.x == b.x && a.y == b.y;
}

std::string point_text(POINT point) {
    return std::to_string(point.x) + "," + std::to_string(point.y);
}

void check_clicks() {
    check(clicks.size() == 6, "6 button events, got " + std::to_string(clicks.size()));
    if (clicks.size() != 6) {
        return;
    }
    const struct {
        HookedButton button;
        bool pressed;
        POINT point;
        const char* name;
    } expected[] = {{HookedButton::Left, true, LEFT_POINT, "left press"},
                    {HookedButton::Left, false, LEFT_POINT, "left release"},
                    {HookedButton::Right, true, RIGHT_POINT, "right press"},
                    {HookedButton::Right, false, RIGHT_POINT, "right release"},
                    {HookedButton::Middle, true, MIDDLE_POINT, "middle press"},
                    {HookedButton::Middle, false, MIDDLE_POINT, "middle release"}};
    for (std::size_t i = 0; i < 6; ++i) {
        const HookedClick& click = clicks[i];
        check(click.button == expected[i].button && click.pressed == expected[i].pressed,
              std::string(expected[i].name) + ": button and press");
        check(same_point(click.point, expected[i].point), std::string(expected[i].name) + " at " +
                                                              point_text(expected[i].point) +
                                                              ", got " + point_text(click.point));
    }
}

void check_keys() {
    // The modifiers' own presses come too (the caption ignores them); the combination and the
    // letter are the ones that count.
    const std::uint32_t ctrl = hooked_keys::CONTROL_MODIFIER;
    const std::uint32_t ctrl_shift = ctrl | hooked_keys::SHIFT_MODIFIER;
    const struct {
        std::uint32_t key;
        std::uint32_t modifiers;
        std::u16string text;
    } expected[] = {{hooked_keys::CONTROL, ctrl, u""},
                    {hooked_keys::SHIFT, ctrl_shift, u""},
                    {'S', ctrl_shift, u"S"},
                    {'A', 0, u"a"}};
    check(keys.size() == 4, "4 key presses, got " + std::to_string(keys.size()));
    for (std::size_t i = 0; i < keys.size() && i < 4; ++i) {
        const HookedKey& key = keys[i];
        check(key.key == expected[i].key && key.modifiers == expected[i].modifiers &&
                  key.text == expected[i].text && !key.repeat && !key.dead,
              "key press " + std::to_string(i) + ": key " + hex(expected[i].key) + " modifiers " +
                  hex(expected[i].modifiers) + ", got key " + hex(key.key) + " modifiers " +
                  hex(key.modifiers));
    }
}

KBDLLHOOKSTRUCT hook_key(DWORD vk, DWORD flags = 0) {
    KBDLLHOOKSTRUCT key{};
    key.vkCode = vk;
    key.flags = flags;
    return key;
}

// The translation by itself, fed the hook's structures in order: what it makes of each press
// given the keys held before it.
void check_translation() {
    LowLevelHooks hooks(nullptr, nullptr);
    const struct {
        const char* name;
        UINT message;
        DWORD vk;
        DWORD flags;
        bool shown;
        std::uint32_t key;
        std::uint32_t modifiers;
        std::u16string text;
        bool repeat;
    } steps[] = {
        {"F5", WM_KEYDOWN, VK_F5, 0, true, hooked_keys::F1 + 4, 0, u"", false},
        {"F5 release", WM_KEYUP, VK_F5, 0, false, 0, 0, u"", false},
        {"keypad 7", WM_KEYDOWN, VK_NUMPAD7, 0, true, '7', hooked_keys::KEYPAD_MODIFIER, u"7",
         false},
        {"keypad 7 held", WM_KEYDOWN, VK_NUMPAD7, 0, true, '7', hooked_keys::KEYPAD_MODIFIER, u"7",
         true},
        {"keypad 7 release", WM_KEYUP, VK_NUMPAD7, 0, false, 0, 0, u"", false},
        {"keypad Enter", WM_KEYDOWN, VK_RETURN, LLKHF_EXTENDED, true, hooked_keys::ENTER,
         hooked_keys::KEYPAD_MODIFIER, u"", false},
        {"keypad Enter release", WM_KEYUP, VK_RETURN, LLKHF_EXTENDED, false, 0, 0, u"", false},
        {"Return", WM_KEYDOWN, VK_RETURN, 0, true, hooked_keys::RETURN, 0, u"", false},
        {"Return release", WM_KEYUP, VK_RETURN, 0, false, 0, 0, u"", false},
        {"right Shift", WM_KEYDOWN, VK_RSHIFT, 0, true, hooked_keys::SHIFT,
         hooked_keys::SHIFT_MODIFIER, u"", false},
        {"Shift+Tab", WM_KEYDOWN, VK_TAB, 0, true, hooked_keys::TAB, hooked_keys::SHIFT_MODIFIER,
         u"", false},
        {"Tab release", WM_KEYUP, VK_TAB, 0, false, 0, 0, u"", false},
        {"Shift+D", WM_KEYDOWN, 'D', 0, true, 'D', hooked_keys::SHIFT_MODIFIER, u"D", false},
        {"D release", WM_KEYUP, 'D', 0, false, 0, 0, u"", false},
        {"right Shift release", WM_KEYUP, VK_RSHIFT, 0, false, 0, 0, u"", false},
        {"left Alt", WM_SYSKEYDOWN, VK_LMENU, 0, true, hooked_keys::ALT, hooked_keys::ALT_MODIFIER,
         u"", false},
        {"Alt+Space", WM_SYSKEYDOWN, VK_SPACE, 0, true, hooked_keys::SPACE,
         hooked_keys::ALT_MODIFIER, u" ", false},
        {"Space release", WM_SYSKEYUP, VK_SPACE, 0, false, 0, 0, u"", false},
        {"left Alt release", WM_SYSKEYUP, VK_LMENU, 0, false, 0, 0, u"", false},
        // AltGr comes as a left Ctrl and a right Alt: what it types is no combination.
        {"AltGr's Ctrl", WM_KEYDOWN, VK_LCONTROL, 0, true, hooked_keys::CONTROL,
         hooked_keys::CONTROL_MODIFIER, u"", false},
        {"AltGr", WM_SYSKEYDOWN, VK_RMENU, 0, true, hooked_keys::ALT_GR, 0, u"", false},
        {"AltGr+Q", WM_SYSKEYDOWN, 'Q', 0, true, 'Q', 0, u"q", false},
        {"Q release", WM_SYSKEYUP, 'Q', 0, false, 0, 0, u"", false},
        {"AltGr release", WM_SYSKEYUP, VK_RMENU, 0, false, 0, 0, u"", false},
        {"Ctrl+Q", WM_KEYDOWN, 'Q', 0, true, 'Q', hooked_keys::CONTROL_MODIFIER, u"q", false},
        {"Q release again", WM_KEYUP, 'Q', 0, false, 0, 0, u"", false},
        {"left Ctrl release", WM_KEYUP, VK_LCONTROL, 0, false, 0, 0, u"", false},
        {"Super", WM_KEYDOWN, VK_LWIN, 0, true, hooked_keys::SUPER_L, hooked_keys::META_MODIFIER,
         u"", false},
        {"Super+7", WM_KEYDOWN, '7', 0, true, '7', hooked_keys::META_MODIFIER, u"7", false},
        {"7 release", WM_KEYUP, '7', 0, false, 0, 0, u"", false},
        {"Super release", WM_KEYUP, VK_LWIN, 0, false, 0, 0, u"", false},
        {"keypad minus", WM_KEYDOWN, VK_SUBTRACT, 0, true, '-', hooked_keys::KEYPAD_MODIFIER, u"-",
         false},
        // VK_OEM_2 is the US layout's slash key, the layout Wine starts with.
        {"slash, from the layout", WM_KEYDOWN, VK_OEM_2, 0, true, '/', 0, u"/", false},
    };
    for (const auto& step : steps) {
        HookedKey press;
        press.key = 0xdead;
        const bool shown = hooks.translate_key(step.message, hook_key(step.vk, step.flags), press);
        if (!step.shown) {
            check(!shown, std::string(step.name) + ": shows nothing");
            continue;
        }
        check(shown && press.key == step.key && press.modifiers == step.modifiers &&
                  press.text == step.text && press.repeat == step.repeat && !press.dead,
              std::string(step.name) + ": key " + hex(step.key) + " modifiers " +
                  hex(step.modifiers) + ", got key " + hex(press.key) + " modifiers " +
                  hex(press.modifiers) + (press.repeat ? " repeat" : ""));
    }
}

}  // namespace

int main() {
    check_translation();

    const HINSTANCE module = GetModuleHandleW(nullptr);
    HHOOK next_mouse_handle = SetWindowsHookExW(WH_MOUSE_LL, next_mouse_hook, module, 0);
    HHOOK next_keyboard_handle = SetWindowsHookExW(WH_KEYBOARD_LL, next_keyboard_hook, module, 0);
    check(next_mouse_handle != nullptr && next_keyboard_handle != nullptr, "next hooks set");

    LowLevelHooks hooks([](const HookedClick& click) { clicks.push_back(click); },
                        [](const HookedKey& key) { keys.push_back(key); });
    check(hooks.start() && hooks.running(), "hooks set");
    round_trip();
    check_clicks();
    check_keys();

    hooks.stop();
    check(!hooks.running(), "hooks removed");
    clicks.clear();
    keys.clear();
    round_trip();
    check(clicks.empty() && keys.empty(), "nothing heard once removed, got " +
                                              std::to_string(clicks.size()) + " button and " +
                                              std::to_string(keys.size()) + " key events");

    check(hooks.start(), "hooks set again");
    round_trip();
    check(clicks.size() == 6 && keys.size() == 4, "heard again after a new start");
    hooks.stop();

    UnhookWindowsHookEx(next_mouse_handle);
    UnhookWindowsHookEx(next_keyboard_handle);
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
