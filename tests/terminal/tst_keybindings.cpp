// keybindings.json: written once with the defaults, read again on every change, lenient on bad input.
#include "base/config.h"
#include "terminal/terminal_keybindings.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace hd;

namespace {

// Compared byte for byte with the written file, so indentation, entry order and the final newline
// all count. The raw string starts right at "[" to avoid a leading line break.
const QByteArray DEFAULT_TEXT = R"([
  {
    "key": "cmd+k",
    "command": "terminal.clear"
  },
  {
    "key": "cmd+c",
    "command": "terminal.copy"
  },
  {
    "key": "cmd+v",
    "command": "terminal.paste"
  },
  {
    "key": "cmd+up",
    "command": "terminal.scrollPageUp"
  },
  {
    "key": "cmd+down",
    "command": "terminal.scrollPageDown"
  },
  {
    "key": "cmd+home",
    "command": "terminal.scrollToTop"
  },
  {
    "key": "cmd+end",
    "command": "terminal.scrollToBottom"
  }
]
)";

// Builds the expected map from the program's own table, whereas DEFAULT_TEXT is a separate
// literal. A changed default therefore needs an edit to that text but none here.
KeyBindings defaults() {
    KeyBindings map;
    for (const KeyBinding& b : DEFAULT_KEYBINDINGS)
        map[QString::fromLatin1(b.key)] = QString::fromLatin1(b.command);
    return map;
}

} // namespace

// Tests that touch the file create a Sandbox first and keep it until they return. Loading is
// checked through load_keybindings(), which gives the whole map, and terminal_command_for(), which
// answers for one key; the last test covers the key texts themselves.
class TestKeybindings : public QObject {
    Q_OBJECT

  private slots:
    void missing_file_is_written_once_with_defaults() {
        test::Sandbox sb;
        QVERIFY(!QFile::exists(keybindings_file()));
        // Loading has a side effect: with no file present it returns the defaults and also writes
        // them out, which the next line checks.
        QCOMPARE(load_keybindings(), defaults());
        QCOMPARE(test::read_bytes(keybindings_file()), DEFAULT_TEXT);
        QCOMPARE(terminal_command_for(QStringLiteral("cmd+k")), QStringLiteral("terminal.clear"));
        // Never rewritten while it exists, even when it says something else.
        QVERIFY(test::write_text(keybindings_file(), "[]\n"));
        // An empty list is valid content meaning no bindings at all, so it must not fall back to
        // the defaults.
        QCOMPARE(load_keybindings(), KeyBindings());
        QCOMPARE(test::read_bytes(keybindings_file()), QByteArray("[]\n"));
        // Deleted: the defaults come back.
        QVERIFY(QFile::remove(keybindings_file()));
        QCOMPARE(load_keybindings(), defaults());
        QCOMPARE(test::read_bytes(keybindings_file()), DEFAULT_TEXT);
    }

    // An edit takes effect on the next look-up, even within the same clock tick.
    void edits_apply_without_restart() {
        test::Sandbox sb;
        // This look-up also creates the file that the next line reads and edits.
        QCOMPARE(terminal_command_for(QStringLiteral("cmd+k")), QStringLiteral("terminal.clear"));
        QByteArray text = test::read_bytes(keybindings_file());
        // The replacement has the same length, so the file size stays the same. Two writes within
        // one clock tick may share a modification time as well, so neither size nor time is enough
        // to notice the edit.
        text.replace("\"cmd+k\"", "\"cmd+l\"");
        QVERIFY(test::write_text(keybindings_file(), text));
        QCOMPARE(terminal_command_for(QStringLiteral("cmd+l")), QStringLiteral("terminal.clear"));
        // The old key must be gone, not merely joined by the new one: a reload replaces the whole
        // map.
        QCOMPARE(terminal_command_for(QStringLiteral("cmd+k")), QString());
        text.replace("\"cmd+l\"", "\"cmd+j\"");
        QVERIFY(test::write_text(keybindings_file(), text));
        QCOMPARE(terminal_command_for(QStringLiteral("cmd+j")), QStringLiteral("terminal.clear"));
        QCOMPARE(terminal_command_for(QStringLiteral("cmd+l")), QString());
    }

    void file_contents_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("expected"); // "key=command" pairs; "<defaults>" for the defaults
        QTest::newRow("syntax error") << QByteArray("[{\"key\": \"cmd+x\",") << QStringList{"<defaults>"};
        QTest::newRow("not JSON at all") << QByteArray("cmd+k = clear") << QStringList{"<defaults>"};
        // Zero bytes are not valid JSON, so this counts as a syntax error and gives the defaults,
        // unlike "[]" in the next row.
        QTest::newRow("empty file") << QByteArray("") << QStringList{"<defaults>"};
        QTest::newRow("empty list") << QByteArray("[]") << QStringList{};
        // Valid JSON with something other than a list at the top gives an empty map, not the
        // defaults; those are for text that cannot be parsed.
        QTest::newRow("object at the top")
            << QByteArray(R"({"key":"cmd+k","command":"terminal.clear"})") << QStringList{};
        // The rejected entries are a missing command, a numeric key, a bare string, a number,
        // null, an empty key and an empty command. Only the last entry survives, and its unknown
        // "extra" field does no harm.
        QTest::newRow("bad entries skipped")
            << QByteArray(R"([{"key":"cmd+k"},{"key":5,"command":"terminal.copy"},"cmd+v",7,null,
                 {"key":"","command":"terminal.paste"},{"key":"cmd+p","command":""},
                 {"key":"cmd+up","command":"terminal.scrollPageUp","extra":true}])")
            << QStringList{"cmd+up=terminal.scrollPageUp"};
        QTest::newRow("later entry wins")
            << QByteArray(
                   R"([{"key":"cmd+k","command":"terminal.copy"},{"key":"cmd+k","command":"terminal.clear"}])")
            << QStringList{"cmd+k=terminal.clear"};
        // Loading does not judge command names; terminal_command_for() filters them, as
        // unknown_commands_do_nothing() checks.
        QTest::newRow("unknown command kept in the map")
            << QByteArray(R"([{"key":"cmd+q","command":"window.explode"}])")
            << QStringList{"cmd+q=window.explode"};
    }
    void file_contents() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, expected);
        test::Sandbox sb;
        // The file is written before anything has been loaded, so its folder has to be created
        // explicitly.
        QVERIFY(ensure_dirs());
        QVERIFY(test::write_text(keybindings_file(), text));
        KeyBindings want;
        if (expected == QStringList{QStringLiteral("<defaults>")}) {
            want = defaults();
        } else {
            // Splits at the first "=": "cmd+k=terminal.clear" becomes key "cmd+k" and command
            // "terminal.clear". An empty list leaves the map empty.
            for (const QString& pair : expected)
                want[pair.section(QLatin1Char('='), 0, 0)] = pair.section(QLatin1Char('='), 1);
        }
        QCOMPARE(load_keybindings(), want);
        QCOMPARE(test::read_bytes(keybindings_file()), text); // left for the user to mend
    }

    void unknown_commands_do_nothing() {
        test::Sandbox sb;
        QVERIFY(ensure_dirs());
        QVERIFY(test::write_text(keybindings_file(), R"([{"key":"cmd+q","command":"window.explode"},
            {"key":"cmd+t","command":"terminal.scrollToTop"}])"));
        QCOMPARE(terminal_command_for(QStringLiteral("cmd+q")), QString());
        // An unknown command disables only its own entry; the valid one beside it still works.
        QCOMPARE(terminal_command_for(QStringLiteral("cmd+t")), QStringLiteral("terminal.scrollToTop"));
        QCOMPARE(terminal_command_for(QStringLiteral("CMD+T")), QString()); // matched exactly
        QCOMPARE(terminal_command_for(QString()), QString());
    }

    void unreadable_file_gives_defaults() {
        test::Sandbox sb;
        // mkpath() creates the parent folders too, so ensure_dirs() is not needed here.
        QVERIFY(QDir().mkpath(keybindings_file())); // a folder where the file should be
        QCOMPARE(load_keybindings(), defaults());
        // The folder must still be there afterwards: writing the defaults is for a missing file,
        // not for a path that is already taken.
        QVERIFY(QFileInfo(keybindings_file()).isDir());
    }

    void combo_text_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        // Meta stands for "cmd" and Control for "ctrl" here. By default Qt on macOS reports them
        // the other way round, so these rows expect the unswapped meaning.
        const int cmd = int(Qt::MetaModifier), ctrl = int(Qt::ControlModifier), alt = int(Qt::AltModifier),
                  shift = int(Qt::ShiftModifier);
        QTest::newRow("cmd+k") << cmd << int(Qt::Key_K) << "cmd+k";
        // Combining flags keeps no order, so the text must impose its own: cmd, ctrl, alt, shift,
        // then the key. Bindings are matched exactly, so another order in the file would not be
        // found.
        QTest::newRow("all modifiers in order")
            << (shift | alt | ctrl | cmd) << int(Qt::Key_Up) << "cmd+ctrl+alt+shift+up";
        QTest::newRow("ctrl is the physical control key") << ctrl << int(Qt::Key_A) << "ctrl+a";
        QTest::newRow("page down") << cmd << int(Qt::Key_PageDown) << "cmd+pagedown";
        QTest::newRow("backspace") << alt << int(Qt::Key_Backspace) << "alt+backspace";
        QTest::newRow("delete") << 0 << int(Qt::Key_Delete) << "delete";
        QTest::newRow("home end") << cmd << int(Qt::Key_End) << "cmd+end";
        // Keys without a name give an empty text even with a modifier held, and an empty text
        // finds no command.
        QTest::newRow("digits have none") << cmd << int(Qt::Key_1) << "";
        QTest::newRow("F1 has none") << cmd << int(Qt::Key_F1) << "";
        // Qt can set the keypad flag for navigation keys, on macOS even for the ordinary arrow
        // keys, so it must not change the text.
        QTest::newRow("keypad flag ignored")
            << (cmd | int(Qt::KeypadModifier)) << int(Qt::Key_Home) << "cmd+home";
    }
    void combo_text() {
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(QString, expected);
        // The columns hold plain integers, so the flags are turned back into Qt's type only for
        // the call.
        QCOMPARE(key_combo_text(Qt::KeyboardModifiers(modifiers), key), expected);
    }
};

HD_TEST_MAIN(TestKeybindings)
#include "tst_keybindings.moc"
