// Where the keyboard goes: panel buttons never keep it, a closed terminal hands it to its
// neighbour, a newcomer in a column gets a fair share of it, and the window's Linux shortcuts
// reach the window even from inside a terminal.
#include "base/docking.h"
#include "base/window_keys.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"
#include "terminal/native_terminal.h"
#include "terminal/terminal_panel.h"
#include "tests/shell/keyboard_window.h"
#include "tests/shell/note_panel.h"
#include "tests/support/test_main.h"
#include "tests/terminal/terminal_panel_parts.h"
#include "tests/terminal/terminal_screen.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>

using hd::MainWindow;
using hd::ProjectWorkspace;
using hd::TerminalPanel;
using hd::test::on_screen;
using hd::test::Sandbox;
using hd::test::screen_of;
using hd::test::ShownProject;

namespace {

// Upper limit for text to appear on a terminal's screen, which depends on a real shell. The
// waiting macros return as soon as the condition holds, so a long limit costs time just when a
// test fails.
constexpr int WAIT_MS = 20000;

} // namespace

// Most of these tests drive a real window and read QApplication::focusWidget(), so they first wait
// for the window to become active; without that the focus checks would have nothing reliable to
// look at. The key table tests need no window at all, and the column test needs it merely exposed,
// since it measures sizes.
class WorkspaceFocusTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before the other tests, so the note kind is known by the time a NotePanel is put
    // into a column.
    void initTestCase() { hd::test::register_note_kind(); }

    void start_button_gives_the_keys_back_to_the_terminal() {
        Sandbox box;
        ShownProject shown(box);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        ProjectWorkspace* ws = shown.workspace();
        QVERIFY(ws);
        // The project opens its first terminal by itself, but not necessarily before the window is
        // ready, so its arrival is awaited before the panel is taken from the list.
        QTRY_COMPARE(int(ws->terminals().panels().size()), 1);
        TerminalPanel* panel = ws->terminals().panels()[0];
        // Something else holds the keyboard when the button is clicked.
        shown.window.sidebar()->setFocus();
        QSignalSpy started(panel, &TerminalPanel::agentRequested);
        QTest::mouseClick(hd::test::start_button(*panel), Qt::LeftButton);
        QCOMPARE(started.size(), 1);
        // The policy is checked as well as the result: a button that accepts focus could keep the
        // keyboard after a click and take the next Space as another press.
        QCOMPARE(hd::test::start_button(*panel)->focusPolicy(), Qt::NoFocus);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(panel->terminal()));
        // A typed line with spaces reaches the shell whole; no Space presses the button again.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo Say hello please"));
        QTRY_VERIFY2_WITH_TIMEOUT(on_screen(panel->terminal(), "echo Say hello please"),
                                  qPrintable(screen_of(panel->terminal())), WAIT_MS);
        // Counted again after the typing. The line holds three spaces, and one of them landing on
        // the button would have raised the count above 1.
        QCOMPARE(started.size(), 1);
    }

    // Both numbers are positions among the three terminals before the close. The next terminal
    // inherits the keyboard, and the one before it does so when there is no next.
    void closing_a_terminal_hands_the_keys_to_its_neighbour_data() {
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("heir");
        QTest::newRow("first of three: the next") << 0 << 1;
        QTest::newRow("middle: the next") << 1 << 2;
        QTest::newRow("last: the one before") << 2 << 1;
    }
    void closing_a_terminal_hands_the_keys_to_its_neighbour() {
        QFETCH(int, closed);
        QFETCH(int, heir);
        Sandbox box;
        ShownProject shown(box);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        ProjectWorkspace* ws = shown.workspace();
        QTRY_COMPARE(int(ws->terminals().panels().size()), 1);
        // Together with the terminal the project opened, these make the three that the rows count
        // on.
        ws->terminals().new_terminal(false);
        ws->terminals().new_terminal(false);
        // A copy, taken before the close: the workspace's own list shrinks to two, and the row's
        // positions would then point at other terminals. In the first row, position 1 is the heir
        // here but would be the third terminal afterwards.
        std::vector<TerminalPanel*> panels = ws->terminals().panels();
        QCOMPARE(int(panels.size()), 3);
        TerminalPanel* expected = panels[heir];
        // close_terminal() is given no panel, so the one to close has to be both the focused and
        // the active one first. The wait below makes sure the focus has really moved there.
        panels[closed]->terminal()->setFocus();
        ws->make_active(panels[closed]);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(panels[closed]->terminal()));
        shown.window.close_terminal();
        QTRY_COMPARE(int(ws->terminals().panels().size()), 2);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(expected->terminal()));
        // The active panel and the keyboard focus are separate states, and both must move to the
        // heir. Typing afterwards shows that the keys reach its shell too.
        QCOMPARE(ws->active_panel(), static_cast<hd::DockPanel*>(expected));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo landed"));
        QTRY_VERIFY_WITH_TIMEOUT(on_screen(expected->terminal(), "echo landed"), WAIT_MS);
    }

    // A newcomer must split the height with the panel already there, not be squeezed in at its
    // minimum.
    void a_panel_added_to_a_laid_out_column_gets_a_fair_share() {
        Sandbox box;
        ShownProject shown(box);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        ProjectWorkspace* ws = shown.workspace();
        QTRY_COMPARE(int(ws->terminals().panels().size()), 1);
        hd::DockArea* group = ws->docks()[0];
        hd::DockColumn* column = group->columns().value(0);
        QVERIFY(column);
        // Waits until the column has been laid out with a real height. Two panels in a column of
        // almost no height would look equal whatever share they were given.
        QTRY_VERIFY(column->sizes().value(0) > 200);
        auto* dropped = new hd::test::NotePanel(QStringLiteral("dropped"), QStringLiteral("#888888"));
        column->add_panel(dropped);
        // Read straight after add_panel(), with no turn of the event loop between, so the sharing
        // has to happen inside that call.
        const QList<int> sizes = column->sizes();
        QCOMPARE(sizes.size(), 2);
        // Two pixels of slack, because an odd height has no equal halves: 701 would split into 350
        // and 351.
        QVERIFY2(std::abs(sizes[0] - sizes[1]) <= 2,
                 qPrintable(QString("%1 / %2").arg(sizes[0]).arg(sizes[1])));
    }

    // True marks a key that belongs to the window even while a terminal has the focus; false marks
    // one the terminal must receive. Near pairs show the border: Ctrl+Shift+T is the window's,
    // while Ctrl+Shift+C stays with the terminal.
    void window_keys_data() {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<bool>("window");
        QTest::newRow("ctrl+shift+t") << (Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_T) << true;
        QTest::newRow("super+t") << (Qt::MetaModifier | Qt::Key_T) << true;
        QTest::newRow("alt+3") << (Qt::AltModifier | Qt::Key_3) << true;
        QTest::newRow("ctrl+pagedown") << (Qt::ControlModifier | Qt::Key_PageDown) << true;
        QTest::newRow("ctrl+=") << (Qt::ControlModifier | Qt::Key_Equal) << true;
        QTest::newRow("ctrl+0") << (Qt::ControlModifier | Qt::Key_0) << true;
        QTest::newRow("ctrl+shift+e inspects")
            << (Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_E) << true;
        QTest::newRow("ctrl+shift+n new project")
            << (Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_N) << true;
        // The shell's own keys stay the shell's.
        QTest::newRow("ctrl+c") << (Qt::ControlModifier | Qt::Key_C) << false;
        QTest::newRow("ctrl+shift+c copies")
            << (Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_C) << false;
        QTest::newRow("ctrl+shift+v pastes")
            << (Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_V) << false;
        QTest::newRow("alt+b") << (Qt::AltModifier | Qt::Key_B) << false;
        QTest::newRow("shift+pageup") << (Qt::ShiftModifier | Qt::Key_PageUp) << false;
    }
    // Asks the key table directly, without a window; the tests further down press the keys for
    // real.
    void window_keys() {
        QFETCH(QKeyCombination, keys);
        QFETCH(bool, window);
        QCOMPARE(hd::is_window_key(keys), window);
    }

    // The first sequence of a key must do without Super, and at least one of its sequences must
    // use it, so two sequences are the least a key can have.
    void every_window_key_has_a_linux_form_and_a_super_form() {
        // The keys are spelled out here, not taken from ALL_WINDOW_KEYS, so a new key has to be
        // added to this list to be held to the rule.
        for (hd::WindowKey key :
             {hd::WindowKey::OpenFolder, hd::WindowKey::StackBelow, hd::WindowKey::Broadcast,
              hd::WindowKey::CloseProject, hd::WindowKey::Quit, hd::WindowKey::NewTerminal,
              hd::WindowKey::CloseTerminal, hd::WindowKey::StartAgent, hd::WindowKey::TodoBoard,
              hd::WindowKey::FontBigger, hd::WindowKey::FontSmaller, hd::WindowKey::FontReset,
              hd::WindowKey::NewProject, hd::WindowKey::Inspector}) {
            const QList<QKeySequence> keys = hd::window_keys(key);
            QVERIFY(keys.size() >= 2);
            // keys[0][0] is the first key press of the first sequence. Indexing is fine here
            // because the size was checked just above.
            QVERIFY2(!(keys[0][0].keyboardModifiers() & Qt::MetaModifier), qPrintable(keys[0].toString()));
            bool super = false;
            for (const QKeySequence& k : keys)
                super = super || (k[0].keyboardModifiers() & Qt::MetaModifier);
            QVERIFY(super);
        }
    }

    // Works in two steps. First it collects what answers each key and requires a single owner;
    // then it presses each key of the window inside a terminal and counts what fires. The first
    // step names the rivals when two actions claim the same key, the second shows that the key
    // gets past the terminal.
    void every_window_key_fires_exactly_one_action() {
        // Two actions answering one key cancel each other out ("Ambiguous shortcut overload"), and
        // neither runs: every key of the window belongs to one action, and pressing it (from
        // inside a terminal, where the keyboard usually is) fires that one once.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Ambiguous shortcut")));
        Sandbox box;
        ShownProject shown(box);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        ProjectWorkspace* ws = shown.workspace();
        QTRY_COMPARE(int(ws->terminals().panels().size()), 1);
        hd::Terminal* terminal = ws->terminals().panels()[0]->terminal();
        terminal->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(terminal));

        // Whatever answers a key anywhere in the window, its own work taken off it: only counted.
        std::map<QObject*, int> fired;
        std::map<QString, QStringList> owners; // key → what answers it
        // The static_cast relies on the callers: just actions and shortcuts are passed in, so
        // whatever is not an action is a shortcut.
        auto name_of = [](QObject* o) {
            if (auto* a = qobject_cast<QAction*>(o)) return QStringLiteral("action “%1”").arg(a->text());
            return QStringLiteral("shortcut %1").arg(static_cast<QShortcut*>(o)->key().toString());
        };
        // The search goes through the whole tree of children, so actions that belong to inner
        // panels and terminals are found as well as the window's own.
        for (QAction* a : shown.window.findChildren<QAction*>()) {
            // An action with the WidgetShortcut context answers while its own widget has the
            // focus, so it does not compete for the key across the window. Actions without a key
            // have nothing to count.
            if (a->shortcuts().isEmpty() || a->shortcutContext() == Qt::WidgetShortcut) continue;
            for (const QKeySequence& k : a->shortcuts())
                owners[k.toString()] << name_of(a);
            // Cuts off the real work before the counter is attached; in the other order the
            // counter would be cut off too. With the work left in place, pressing the keys for
            // quitting or closing a terminal would take away the window or the focus in the middle
            // of the loop.
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
            QObject::connect(a, &QAction::triggered, a, [&fired, a] { ++fired[a]; });
        }
        // Free-standing shortcuts get the same treatment as actions. Both write into the same two
        // maps, so an action and a shortcut sharing one key are caught as well.
        for (QShortcut* s : shown.window.findChildren<QShortcut*>()) {
            if (s->context() == Qt::WidgetShortcut) continue;
            for (const QKeySequence& k : s->keys())
                owners[k.toString()] << name_of(s);
            QObject::disconnect(s, &QShortcut::activated, nullptr, nullptr);
            QObject::connect(s, &QShortcut::activated, s, [&fired, s] { ++fired[s]; });
        }
        // Sequences are compared by their text, so two objects that spell the same key end up in
        // one entry, and a list longer than one is a clash.
        for (const auto& [key, who] : owners)
            QVERIFY2(who.size() == 1, qPrintable(key + QStringLiteral(" is taken by ") + who.join(", ")));

        // Built from the key definitions, not from what was found in the window. A key that is
        // defined but connected to nothing is therefore noticed.
        QList<QKeySequence> keys;
        for (hd::WindowKey key : hd::ALL_WINDOW_KEYS)
            keys << hd::window_keys(key);
        // Adds the keys of the first nine project rows, which are not among the WindowKey values.
        for (int row = 0; row < 9; ++row)
            keys << hd::project_keys(row);
        for (const QKeySequence& k : keys) {
            // Has to come before the lookup in the message below, where owners[...] would quietly
            // add an empty entry for a key nobody answers.
            QVERIFY2(owners.count(k.toString()), qPrintable(k.toString() + " answers nothing"));
            // Emptied for each key, so the total below belongs to this press alone.
            fired.clear();
            const QKeyCombination c = k[0];
            QTest::keyClick(QApplication::focusWidget(), c.key(), c.keyboardModifiers());
            // Adds up over all objects: one action firing twice and two objects firing once each
            // both give 2 and fail.
            int total = 0;
            for (const auto& [who, n] : fired)
                total += n;
            QVERIFY2(total == 1, qPrintable(QStringLiteral("%1 fired %2 times (%3)")
                                                .arg(k.toString())
                                                .arg(total)
                                                .arg(owners[k.toString()].join(", "))));
            // The focus must still be in the terminal, or the remaining keys would be pressed
            // somewhere else and no longer show that they get out of a terminal.
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(terminal));
        }
    }

    // The actions keep their real work here, unlike in the counting test, so the effect in the
    // window is what is checked.
    void linux_shortcut_from_inside_a_terminal_reaches_the_window() {
        Sandbox box;
        ShownProject shown(box);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        ProjectWorkspace* ws = shown.workspace();
        QTRY_COMPARE(int(ws->terminals().panels().size()), 1);
        TerminalPanel* first = ws->terminals().panels()[0];
        first->terminal()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first->terminal()));
        QTest::keyClick(first->terminal(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(int(ws->terminals().panels().size()), 2);
        const int before = shown.window.font_size();
        // Sent to whichever widget has the focus now, since opening the second terminal may have
        // moved it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(shown.window.font_size(), before + 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_0, Qt::ControlModifier);
        // Holds because nothing changed the size beforehand: it starts at the reset size n, goes
        // to n + 1, and Ctrl+0 brings it back to n.
        QCOMPARE(shown.window.font_size(), before);
    }
};

HD_TEST_MAIN(WorkspaceFocusTest)
#include "tst_workspace_focus.moc"
