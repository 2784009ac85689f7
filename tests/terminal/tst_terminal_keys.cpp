// Key presses turned into what the program in the terminal reads, and Command combinations
// into the text the key bindings are looked up by.
#include "base/keys.h"
#include "terminal/screen_model.h"
#include "terminal/terminal_keys.h"
#include "tests/support/test_main.h"

#include <QtTest>

using namespace hd;

// Turns key presses into actions with encode_key_press and checks the result: bytes for the
// program, copy, paste, a binding to look up, or nothing. Each call takes a ScreenModel, because
// modes the program has set there change the bytes. The data functions fill tables whose rows run
// one by one through the test of the same name, each row with a fresh model, so no mode leaks from
// one to the next. The metatype declaration lets the modifiers be a table column.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class TestTerminalKeys : public QObject {
    Q_OBJECT
  private slots:
    // The modes column is program output fed to the model before the press; key, mods and text
    // describe the press, and sent is the exact byte string expected.
    void bytes_sent_data() {
        QTest::addColumn<QByteArray>("modes");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("sent");
        const Qt::KeyboardModifiers none;
        const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
        const auto alt = Qt::KeyboardModifiers(Qt::AltModifier);
        const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
        // What a program prints to ask for application cursor keys. In the rows that pass it, the
        // arrows go out as ESC O and a letter instead of ESC [ and a letter.
        const QByteArray app("\x1b[?1h");
        // The return type is spelled out because a deduced one would drop the reference, and
        // QTestData cannot be copied.
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        row("letter") << QByteArray() << int(Qt::Key_A) << none << "a" << QByteArray("a");
        // The key code says nothing here, so the text decides: é is sent as its two UTF-8 bytes.
        row("accented text") << QByteArray() << int(Qt::Key_unknown) << none << QStringLiteral("é")
                             << QByteArray("\xc3\xa9");
        row("ctrl+c") << QByteArray() << int(Qt::Key_C) << ctrl << "\x03" << QByteArray("\x03");
        // With no text to go by, the control code comes from the key: A is 0x41, and its low five
        // bits give 0x01. Z, 0x5a, gives 0x1a in the same way.
        row("ctrl+a") << QByteArray() << int(Qt::Key_A) << ctrl << "" << QByteArray("\x01");
        row("ctrl+z") << QByteArray() << int(Qt::Key_Z) << ctrl << "" << QByteArray("\x1a");
        row("ctrl+shift+d") << QByteArray() << int(Qt::Key_D) << (ctrl | shift) << "" << QByteArray("\x04");
        // Alt puts an ESC in front of the control code: X is 0x58, which gives 0x18.
        row("ctrl+alt+x") << QByteArray() << int(Qt::Key_X) << (ctrl | alt) << "" << QByteArray("\x1b\x18");
        // The length is passed because a byte array made from "\0" alone would end at the
        // terminator and be empty.
        row("ctrl+space") << QByteArray() << int(Qt::Key_Space) << ctrl << " " << QByteArray("\0", 1);
        row("ctrl+]") << QByteArray() << int(Qt::Key_BracketRight) << ctrl << "" << QByteArray("\x1d");
        // The expected literal is in two pieces because a hex escape swallows every hex digit
        // after it: written together, the b would become part of the number.
        row("alt+b") << QByteArray() << int(Qt::Key_B) << alt << "b"
                     << QByteArray("\x1b"
                                   "b");
        // For arrows the modifier is a parameter, 1 plus Shift 1, Alt 2, Ctrl 4. Alt gives 3 here
        // and Ctrl gives 5 in the ctrl+right row; an ESC in front as well would report Alt twice.
        row("alt+left, no second ESC")
            << QByteArray() << int(Qt::Key_Left) << alt << "" << QByteArray("\x1b[1;3D");
        row("return") << QByteArray() << int(Qt::Key_Return) << none << "\r" << QByteArray("\r");
        row("keypad enter") << QByteArray() << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                            << "\r" << QByteArray("\r");
        row("shift+return") << QByteArray() << int(Qt::Key_Return) << shift << "\r" << QByteArray("\r");
        row("alt+return") << QByteArray() << int(Qt::Key_Return) << alt << "\r" << QByteArray("\x1b\r");
        // The text holds 0x08 but 0x7f is sent, so the key has to be looked at before the text.
        row("backspace") << QByteArray() << int(Qt::Key_Backspace) << none << "\b" << QByteArray("\x7f");
        row("tab") << QByteArray() << int(Qt::Key_Tab) << none << "\t" << QByteArray("\t");
        // Qt reports Shift+Tab as a key of its own, so the row uses Key_Backtab and not Key_Tab.
        row("shift+tab") << QByteArray() << int(Qt::Key_Backtab) << shift << "" << QByteArray("\x1b[Z");
        row("escape") << QByteArray() << int(Qt::Key_Escape) << none << "\x1b" << QByteArray("\x1b");
        row("up") << QByteArray() << int(Qt::Key_Up) << none << "" << QByteArray("\x1b[A");
        row("down") << QByteArray() << int(Qt::Key_Down) << none << "" << QByteArray("\x1b[B");
        row("right") << QByteArray() << int(Qt::Key_Right) << none << "" << QByteArray("\x1b[C");
        row("left") << QByteArray() << int(Qt::Key_Left) << none << "" << QByteArray("\x1b[D");
        row("up, application mode") << app << int(Qt::Key_Up) << none << "" << QByteArray("\x1bOA");
        row("down, application mode") << app << int(Qt::Key_Down) << none << "" << QByteArray("\x1bOB");
        row("ctrl+right") << QByteArray() << int(Qt::Key_Right) << ctrl << "" << QByteArray("\x1b[1;5C");
        row("home") << QByteArray() << int(Qt::Key_Home) << none << "" << QByteArray("\x1b[H");
        row("end") << QByteArray() << int(Qt::Key_End) << none << "" << QByteArray("\x1b[F");
        row("page up") << QByteArray() << int(Qt::Key_PageUp) << none << "" << QByteArray("\x1b[5~");
        row("page down") << QByteArray() << int(Qt::Key_PageDown) << none << "" << QByteArray("\x1b[6~");
        row("delete") << QByteArray() << int(Qt::Key_Delete) << none << "" << QByteArray("\x1b[3~");
        row("insert") << QByteArray() << int(Qt::Key_Insert) << none << "" << QByteArray("\x1b[2~");
        // F1 and F4 are ESC O and a letter; the rows from F5 on use a number and a tilde, and the
        // numbers have gaps: F5 is 15, F10 is 21, F12 is 24.
        row("f1") << QByteArray() << int(Qt::Key_F1) << none << "" << QByteArray("\x1bOP");
        row("f4") << QByteArray() << int(Qt::Key_F4) << none << "" << QByteArray("\x1bOS");
        row("f5") << QByteArray() << int(Qt::Key_F5) << none << "" << QByteArray("\x1b[15~");
        row("f10") << QByteArray() << int(Qt::Key_F10) << none << "" << QByteArray("\x1b[21~");
        row("f12") << QByteArray() << int(Qt::Key_F12) << none << "" << QByteArray("\x1b[24~");
    }
    void bytes_sent() {
        QFETCH(QByteArray, modes);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(QString, text);
        QFETCH(QByteArray, sent);
        ScreenModel model(24, 80);
        // Empty modes feed nothing, which leaves the model in its starting state.
        model.feed(modes.toStdString());
        const KeyAction action = encode_key_press(model, key, mods, text);
        QCOMPARE(int(action.kind), int(KeyAction::Send));
        QCOMPARE(QByteArray::fromStdString(action.bytes), sent);
    }

    // Shift is what separates these from the control codes: Ctrl+C alone sends 0x03 to the
    // program, with Shift it becomes a copy.
    void copy_paste_and_unhandled_keys() {
        ScreenModel model(24, 80);
        const auto ctrl_shift = Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(int(encode_key_press(model, Qt::Key_C, ctrl_shift, "").kind), int(KeyAction::Copy));
        QCOMPARE(int(encode_key_press(model, Qt::Key_V, ctrl_shift, "").kind), int(KeyAction::Paste));
        // A modifier alone, or a key with no text, types nothing and is left to others.
        QCOMPARE(int(encode_key_press(model, Qt::Key_Shift, Qt::ShiftModifier, "").kind),
                 int(KeyAction::Unhandled));
        QCOMPARE(int(encode_key_press(model, Qt::Key_VolumeUp, {}, "").kind), int(KeyAction::Unhandled));
    }

    void command_combinations_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<QString>("combination");
        const auto cmd = Qt::KeyboardModifiers(CMD);
        QTest::newRow("cmd+k") << int(Qt::Key_K) << cmd << "cmd+k";
        QTest::newRow("cmd+up") << int(Qt::Key_Up) << cmd << "cmd+up";
        // The names come out as cmd, ctrl, alt, shift, key, whatever order the flags were combined
        // in, so a binding has to be written in that order to be found.
        QTest::newRow("all modifiers in order")
            << int(Qt::Key_PageDown) << (cmd | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)
            << "cmd+ctrl+alt+shift+pagedown";
        QTest::newRow("cmd+backspace") << int(Qt::Key_Backspace) << cmd << "cmd+backspace";
        QTest::newRow("cmd+delete") << int(Qt::Key_Delete) << cmd << "cmd+delete";
        QTest::newRow("cmd+home") << int(Qt::Key_Home) << cmd << "cmd+home";
        QTest::newRow("cmd+shift+z") << int(Qt::Key_Z) << (cmd | Qt::ShiftModifier) << "cmd+shift+z";
    }
    void command_combinations() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(QString, combination);
        ScreenModel model(24, 80);
        // Text is passed with the press, so the empty bytes checked below mean it was held back,
        // not that there was none.
        const KeyAction action = encode_key_press(model, key, mods, "x");
        QCOMPARE(int(action.kind), int(KeyAction::Binding));
        QCOMPARE(action.combination, combination);
        QVERIFY(action.bytes.empty()); // nothing is typed with Command held
    }

    void command_with_unnamed_key_is_left_alone() {
        ScreenModel model(24, 80);
        const KeyAction action = encode_key_press(model, Qt::Key_1, CMD, "1");
        QCOMPARE(int(action.kind), int(KeyAction::Unhandled));
        QVERIFY(action.bytes.empty());
        // An empty combination is the answer for a key that has no binding name.
        QCOMPARE(key_combination_text(Qt::Key_F5, CMD), QString());
    }
};

HD_TEST_MAIN(TestTerminalKeys)
#include "tst_terminal_keys.moc"
