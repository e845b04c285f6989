#include <QTest>
#include <vector>

#include "support/key_press.h"
#include "ui/key_caption.h"

using brimsnap::KeyCaption;
using brimsnap::KeyPress;
using brimsnap::testing::key_press;

namespace {

constexpr Qt::KeyboardModifiers NONE = Qt::NoModifier;
constexpr Qt::KeyboardModifiers CTRL = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers SHIFT = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ALT = Qt::AltModifier;
constexpr Qt::KeyboardModifiers SUPER = Qt::MetaModifier;
constexpr Qt::KeyboardModifiers KEYPAD = Qt::KeypadModifier;

KeyPress dead(int qt_key, char16_t accent, Qt::KeyboardModifiers modifiers = NONE) {
    KeyPress press = key_press(qt_key, modifiers, QString(QChar(accent)));
    press.dead = true;
    return press;
}

KeyPress repeated(KeyPress press) {
    press.repeat = true;
    return press;
}

// A press and the time it comes, from the first press of the row.
struct Timed {
    KeyPress press;
    qint64 at_ms;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<Timed>)

// The caption's text from the presses heard: which are shown, how they read, how repeats and
// typing run together, and when the caption goes.
class KeyCaptionTest : public QObject {
    Q_OBJECT

  private slots:
    void reads_one_press_data() {
        QTest::addColumn<KeyPress>("press");
        QTest::addColumn<bool>("all_keys");
        QTest::addColumn<QString>("text");
        struct Row {
            const char* name;
            KeyPress press;
            bool all_keys;
            const char* text;
        };
        const Row rows[] = {
            {"ctrl letter", key_press(Qt::Key_Z, CTRL, "z"), false, "Ctrl+Z"},
            {"ctrl shift letter", key_press(Qt::Key_S, CTRL | SHIFT, "S"), false, "Ctrl+Shift+S"},
            {"all four in order", key_press(Qt::Key_K, SUPER | SHIFT | ALT | CTRL, "K"), false,
             "Ctrl+Alt+Shift+Super+K"},
            {"alt function key", key_press(Qt::Key_F4, ALT), false, "Alt+F4"},
            {"super alone with a letter", key_press(Qt::Key_E, SUPER, "e"), false, "Super+E"},
            {"ctrl digit", key_press(Qt::Key_1, CTRL, "1"), false, "Ctrl+1"},
            {"ctrl symbol", key_press(Qt::Key_Minus, CTRL, "-"), false, "Ctrl+-"},
            {"ctrl space", key_press(Qt::Key_Space, CTRL, " "), false, "Ctrl+Space"},
            {"ctrl enter", key_press(Qt::Key_Return, CTRL), false, "Ctrl+Enter"},
            {"ctrl alt delete", key_press(Qt::Key_Delete, CTRL | ALT), false, "Ctrl+Alt+Del"},
            {"the program's own shortcut", key_press(Qt::Key_R, CTRL | ALT, "r"), false,
             "Ctrl+Alt+R"},
            {"shift tab", key_press(Qt::Key_Tab, SHIFT), false, "Shift+Tab"},
            {"shift backtab", key_press(Qt::Key_Backtab, SHIFT), false, "Shift+Tab"},
            {"shift function key", key_press(Qt::Key_F5, SHIFT), false, "Shift+F5"},
            {"shift arrow", key_press(Qt::Key_Left, SHIFT), false, "Shift+Left"},
            {"shift page down", key_press(Qt::Key_PageDown, SHIFT), false, "Shift+PgDn"},
            {"shift letter is typing", key_press(Qt::Key_A, SHIFT, "A"), false, ""},
            {"shift space is typing", key_press(Qt::Key_Space, SHIFT, " "), false, ""},
            {"letter is typing", key_press(Qt::Key_A, NONE, "a"), false, ""},
            {"lone named key", key_press(Qt::Key_Tab, NONE), false, ""},
            {"lone function key", key_press(Qt::Key_F5, NONE), false, ""},
            {"lone escape", key_press(Qt::Key_Escape, NONE), false, ""},
            {"ctrl alone", key_press(Qt::Key_Control, CTRL), false, ""},
            {"shift alone with all keys", key_press(Qt::Key_Shift, SHIFT), true, ""},
            {"super alone", key_press(Qt::Key_Super_L, SUPER), true, ""},
            {"altgr alone", key_press(Qt::Key_AltGr, NONE), true, ""},
            {"caps lock", key_press(Qt::Key_CapsLock, NONE), true, ""},
            {"letter with all keys", key_press(Qt::Key_A, NONE, "a"), true, "a"},
            {"capital with all keys", key_press(Qt::Key_A, SHIFT, "A"), true, "A"},
            {"altgr typing with all keys", key_press(Qt::Key_Q, NONE, "@"), true, "@"},
            {"lone named key with all keys", key_press(Qt::Key_Return, NONE), true, "Enter"},
            {"escape with all keys", key_press(Qt::Key_Escape, NONE), true, "Esc"},
            {"backspace with all keys", key_press(Qt::Key_Backspace, NONE), true, "Backspace"},
            {"lone function key with all keys", key_press(Qt::Key_F11, NONE), true, "F11"},
            {"keypad digit with ctrl", key_press(Qt::Key_5, CTRL | KEYPAD, "5"), false,
             "Ctrl+Num 5"},
            {"keypad plus with ctrl", key_press(Qt::Key_Plus, CTRL | KEYPAD, "+"), false,
             "Ctrl+Num +"},
            {"keypad enter with shift", key_press(Qt::Key_Enter, SHIFT | KEYPAD), false,
             "Shift+Num Enter"},
            {"keypad arrow with shift", key_press(Qt::Key_Home, SHIFT | KEYPAD), false,
             "Shift+Num Home"},
            {"keypad digit is typing", key_press(Qt::Key_7, KEYPAD, "7"), false, ""},
            {"keypad digit with all keys", key_press(Qt::Key_7, KEYPAD, "7"), true, "7"},
            {"dead key alone", dead(Qt::Key_Dead_Acute, 0x0301), false, ""},
            {"dead key with ctrl", dead(Qt::Key_Dead_Circumflex, 0x0302, CTRL), false, "Ctrl+^"},
            {"dead acute with alt", dead(Qt::Key_Dead_Acute, 0x0301, ALT), false, "Alt+\u00b4"},
            {"non-latin letter with ctrl", key_press(0x0444, CTRL, "\u0444"), false, "Ctrl+\u0424"},
        };
        for (const Row& row : rows) {
            QTest::newRow(row.name) << row.press << row.all_keys << QString::fromUtf8(row.text);
        }
    }

    void reads_one_press() {
        QFETCH(KeyPress, press);
        QFETCH(bool, all_keys);
        QFETCH(QString, text);
        QCOMPARE(brimsnap::key_text(press, all_keys).text, text);
        KeyCaption caption(all_keys);
        caption.press(press, 1000);
        // Shown from the press for SHOWN_MS, gone after it.
        QCOMPARE(caption.text(1000), text);
        QCOMPARE(caption.text(1000 + KeyCaption::SHOWN_MS - 1), text);
        QCOMPARE(caption.text(1000 + KeyCaption::SHOWN_MS), QString());
    }

    void runs_presses_together_data() {
        QTest::addColumn<std::vector<Timed>>("presses");
        QTest::addColumn<bool>("all_keys");
        QTest::addColumn<qint64>("now_ms");
        QTest::addColumn<QString>("text");
        const KeyPress undo = key_press(Qt::Key_Z, CTRL, "z");
        const KeyPress save = key_press(Qt::Key_S, CTRL | SHIFT, "S");
        const KeyPress h = key_press(Qt::Key_H, NONE, "h");
        const KeyPress i = key_press(Qt::Key_I, NONE, "i");
        const KeyPress e = key_press(Qt::Key_E, NONE, "e");
        const KeyPress x = key_press(Qt::Key_X, NONE, "x");
        const KeyPress space = key_press(Qt::Key_Space, NONE, " ");
        const KeyPress acute = dead(Qt::Key_Dead_Acute, 0x0301);
        const KeyPress circumflex = dead(Qt::Key_Dead_Circumflex, 0x0302);
        struct Row {
            const char* name;
            std::vector<Timed> presses;
            bool all_keys;
            qint64 now_ms;
            const char* text;
        };
        const Row rows[] = {
            {"three undos collapse",
             {{undo, 0}, {undo, 300}, {undo, 600}},
             false,
             700,
             "Ctrl+Z \u00d73"},
            {"the count holds until the last press's time is up",
             {{undo, 0}, {undo, 1400}},
             false,
             2800,
             "Ctrl+Z \u00d72"},
            {"gone after the last press's time", {{undo, 0}, {undo, 1400}}, false, 2900, ""},
            {"a press after the caption went starts again",
             {{undo, 0}, {undo, 1600}},
             false,
             1700,
             "Ctrl+Z"},
            {"a held key repeating does not count",
             {{undo, 0}, {repeated(undo), 500}, {repeated(undo), 530}},
             false,
             600,
             "Ctrl+Z"},
            {"a held key repeating keeps the caption up",
             {{undo, 0}, {repeated(undo), 1400}},
             false,
             2000,
             "Ctrl+Z"},
            {"another combination replaces it",
             {{undo, 0}, {undo, 100}, {save, 200}},
             false,
             300,
             "Ctrl+Shift+S"},
            {"typing while a combination shows leaves it",
             {{save, 0}, {h, 200}, {i, 300}},
             false,
             400,
             "Ctrl+Shift+S"},
            {"typing keeps nothing up", {{save, 0}, {h, 1400}}, false, 1600, ""},
            {"typing runs on with all keys",
             {{h, 0}, {i, 100}, {space, 200}, {h, 300}},
             true,
             400,
             "hi h"},
            {"typing after a combination starts a word",
             {{save, 0}, {h, 100}, {i, 200}},
             true,
             300,
             "hi"},
            {"a combination after typing replaces it",
             {{h, 0}, {i, 100}, {undo, 200}},
             true,
             300,
             "Ctrl+Z"},
            {"a pause ends the word", {{h, 0}, {i, 1600}}, true, 1700, "i"},
            {"a lone space reads as Space", {{space, 0}}, true, 10, "Space"},
            {"typing keeps its tail",
             {{h, 0},  {h, 1},  {h, 2},  {h, 3},  {h, 4},  {h, 5},  {h, 6},  {h, 7},  {h, 8},
              {h, 9},  {h, 10}, {h, 11}, {h, 12}, {h, 13}, {h, 14}, {h, 15}, {h, 16}, {h, 17},
              {h, 18}, {h, 19}, {h, 20}, {h, 21}, {h, 22}, {h, 23}, {i, 24}},
             true,
             30,
             "hhhhhhhhhhhhhhhhhhhhhhhi"},
            {"dead key then letter composes", {{acute, 0}, {e, 100}}, true, 200, "\u00e9"},
            {"dead key waits for its letter", {{h, 0}, {acute, 100}}, true, 200, "h"},
            {"dead key then a letter it can't go on", {{circumflex, 0}, {x, 100}}, true, 200, "^x"},
            {"dead key then space types the accent",
             {{acute, 0}, {space, 100}},
             true,
             200,
             "\u00b4"},
            {"dead key then letter is hidden without all keys",
             {{acute, 0}, {e, 100}},
             false,
             200,
             ""},
        };
        for (const Row& row : rows) {
            QTest::newRow(row.name)
                << row.presses << row.all_keys << row.now_ms << QString::fromUtf8(row.text);
        }
    }

    void runs_presses_together() {
        QFETCH(std::vector<Timed>, presses);
        QFETCH(bool, all_keys);
        QFETCH(qint64, now_ms);
        QFETCH(QString, text);
        KeyCaption caption(all_keys);
        for (const Timed& timed : presses) {
            caption.press(timed.press, timed.at_ms);
        }
        QCOMPARE(caption.text(now_ms), text);
    }
};

QTEST_GUILESS_MAIN(KeyCaptionTest)
#include "test_key_caption.moc"
