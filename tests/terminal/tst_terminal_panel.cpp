// The terminal panel with a real shell: saved commands added, run and removed through its menu,
// the agent start button and status pill, drops typed at the prompt, and its saved entry.
#include "agent_cli/active_agent.h"
#include "base/config.h"
#include "base/docking.h"
#include "base/palette.h"
#include "terminal/add_command_dialog.h"
#include "terminal/context_popup.h"
#include "terminal/dev_server_offer.h"
#include "terminal/drops.h"
#include "terminal/output_taps.h"
#include "terminal/saved_commands.h"
#include "terminal/terminal_panel.h"
#include "terminal/terminal_panel_logic.h"
#include "tests/support/dock_panel_parts.h"
#include "tests/support/test_main.h"
#include "tests/terminal/panel_fixture.h"
#include "tests/terminal/terminal_panel_parts.h"

#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>
#include <mutex>

using namespace hd;
using namespace hd::test;
using hd::test::screen_of;

namespace {

// Drives a TerminalPanel through its menu, buttons, drops and shell, and checks the screen, the
// signals and the group's saved list. make_window builds the panel in a dock group without showing
// it; tests that need the shell to answer call show_and_wait next, and those that check exact
// bytes then call start_keydump. A CommandDialogAnswer has to exist before the dialog is opened,
// since the opening call returns only after the dialog closes. The active agent and the dev-server
// switch are shared by all panels, so init sets them again before each test.
constexpr int WAIT_MS = 20000;

// The window owns the groups through Qt's parent tree, so the plain pointers are good only while
// it lives. The second group stays null unless make_window is asked for two.
struct Window {
    std::unique_ptr<QWidget> window;
    DockArea* area = nullptr;
    DockArea* other = nullptr;
    TerminalPanel* panel = nullptr;
};

// Compares the whole text, takes the first match and returns null when there is none, which is how
// tests check that an entry is absent. Submenus are not searched.
QAction* find_action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Answers the saved-command dialog once it shows, as a user would: types the command (none:
// cancels the dialog), then, when given, replaces the short name it filled in, and saves when it
// can (otherwise cancels). Records what the dialog showed.
struct CommandDialogAnswer {
    // No value cancels the dialog, while a blank string is still typed into it.
    std::optional<QString> command;
    // No value keeps the name the dialog filled in; an empty string clears it.
    std::optional<QString> name;
    int shown = 0;
    QString title;
    QSize size;
    QStringList labels;
    QString filled_name; // the short name the dialog put in for the command
    // Also false when the dialog was cancelled before Save was looked at.
    bool could_save = false;
    QString note;
    // Owned here, so polling ends with this object even if no dialog shows up. The timeout handler
    // keeps a pointer to this object, which therefore must stay where it was made.
    std::unique_ptr<QTimer> timer = std::make_unique<QTimer>();

    CommandDialogAnswer(std::optional<QString> c, std::optional<QString> n = std::nullopt)
        : command(std::move(c)), name(std::move(n)) {
        // Polling is needed because the code that opens the dialog is still waiting for it; the
        // timer fires from the event loop that runs meanwhile.
        timer->setInterval(20);
        QObject::connect(timer.get(), &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<AddCommandDialog*>(w);
                // Other windows, such as the test's own, fail the cast, and a dialog not yet
                // visible is left for the next tick.
                if (!dialog || !dialog->isVisible()) continue;
                // Stopped first, so a timeout arriving while the fields are being filled cannot
                // answer a second time.
                timer->stop();
                answer(dialog);
                return;
            }
        });
        timer->start();
    }

    void answer(AddCommandDialog* dialog) {
        ++shown;
        title = dialog->windowTitle();
        size = dialog->size();
        if (auto* form = dialog->findChild<QFormLayout*>())
            for (int row = 0; row < form->rowCount(); ++row)
                if (auto* l = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget()))
                    labels << l->text();
        auto* text = dialog->findChild<QLineEdit*>(QStringLiteral("addCommandText"));
        auto* short_name = dialog->findChild<QLineEdit*>(QStringLiteral("addCommandName"));
        // Title, size and labels are recorded above this, so a cancelled dialog reports them too.
        if (!command) {
            dialog->reject();
            return;
        }
        QTest::keyClicks(text, *command);
        // Read before the name is replaced, so it is the dialog's own proposal even when the test
        // gives a name.
        filled_name = short_name->text();
        if (name) {
            // Clearing is a step of its own because typing an empty name sends no keys and would
            // leave the proposal in place.
            short_name->selectAll();
            QTest::keyClick(short_name, Qt::Key_Backspace);
            QTest::keyClicks(short_name, *name);
        }
        QPushButton* save = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
        could_save = save->isEnabled();
        auto* shown_note = dialog->findChild<QLabel*>(QStringLiteral("addCommandNote"));
        // A hidden label counts as no note, whatever text it still holds.
        note = shown_note && !shown_note->isHidden() ? shown_note->text() : QString();
        // Both branches close the dialog. Left open, it would keep the call that opened it from
        // returning, and the test would hang.
        if (could_save)
            save->click();
        else
            dialog->reject();
    }
};

// Separators become "-", so one list comparison checks the entries, their order and the grouping.
QStringList action_texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// The id goes to the terminal, and the panel gives it back as its uid and in its saved entry. The
// caller has to put the panel into a group or own it.
TerminalPanel* make_panel(const QString& id = QStringLiteral("0badc0de")) {
    auto* term = new NativeTerminal(QStringLiteral("p1"), QStringLiteral("demo"), QDir::tempPath(), 43, 13,
                                    std::nullopt, nullptr, id);
    return new TerminalPanel(term, QStringLiteral("zsh 1"), QStringLiteral("#2dd4bf"), QStringLiteral("demo"),
                             QStringLiteral("/tmp/demo"));
}

// Every byte the key dumper read, in order.
QByteArray dumped(Terminal& t) {
    QString s = screen_of(t);
    // A long dump wraps on the screen and can split a group between two rows, so white space goes
    // first. Spaces the dumper read are not lost, since they are shown as hex 20.
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    QByteArray out;
    static const QRegularExpression hex(QStringLiteral("<([0-9a-f]*)>"));
    // Groups are joined in screen order: <2f74> followed by <6d70> gives "/tmp".
    for (auto it = hex.globalMatch(s); it.hasNext();)
        out += QByteArray::fromHex(it.next().captured(1).toLatin1());
    return out;
}

// The event does not own the data, so the caller has to keep the data alive as long as the event.
std::unique_ptr<QDropEvent> drop_event(QMimeData* data) {
    return std::make_unique<QDropEvent>(QPointF(20, 10), Qt::CopyAction, data, Qt::LeftButton,
                                        Qt::NoModifier);
}

} // namespace

class TestTerminalPanel : public QObject {
    Q_OBJECT

    QString keydump_;

    // The window stays hidden, so tests that look only at menus or saved data need not wait for a
    // shell. Returning the struct moves the owner alone; the widgets stay where they are and the
    // plain pointers remain good.
    Window make_window(bool two_groups = false) {
        Window w;
        w.window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(w.window.get());
        w.area = new DockArea(QStringLiteral("#2dd4bf"));
        layout->addWidget(w.area);
        if (two_groups) {
            w.other = new DockArea(QStringLiteral("#2dd4bf"));
            layout->addWidget(w.other);
        }
        w.panel = make_panel();
        w.area->add_panel(w.panel);
        w.window->resize(1500, 700);
        return w;
    }

    bool show_and_wait(Window& w) {
        w.window->show();
        if (!QTest::qWaitForWindowExposed(w.window.get())) return false;
        // The shell has to work out the sum: the typed line shows READY_$((40+2)), so READY_42 on
        // the screen means the command really ran. The other markers in these tests work the same
        // way.
        w.panel->terminal()->send_command(QStringLiteral("echo READY_$((40+2))"));
        return QTest::qWaitFor(
            [&] { return screen_of(*w.panel->terminal()).contains(QLatin1String("READY_42")); }, WAIT_MS);
    }

    // Needs a shell that already answers. The screen is cleared so that dumped() finds nothing
    // from before, and the wait for DUMPING keeps a test from sending bytes before the script is
    // running.
    bool start_keydump(Window& w, const QString& first = {}) {
        w.panel->terminal()->send_command(QStringLiteral("clear; python3 %1 %2").arg(keydump_, first));
        return QTest::qWaitFor(
            [&] { return screen_of(*w.panel->terminal()).contains(QLatin1String("DUMPING")); }, WAIT_MS);
    }

  private slots:
    void initTestCase() {
        qputenv("SHELL", "/bin/bash");
        // The process id keeps two runs at the same time from writing or removing each other's
        // script.
        keydump_ = QDir::temp().filePath(
            QStringLiteral("hd-panel-keydump-%1.py").arg(QCoreApplication::applicationPid()));
        QFile f(keydump_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(hd::test::KEYDUMP);
    }
    void cleanupTestCase() { QFile::remove(keydump_); }
    // Runs before each test: offer_switch_in_menu turns the offers off and
    // codex_caption_and_colour picks another agent, and both settings outlast the panel.
    void init() {
        set_dev_server_offers_enabled(true);
        set_active_agent(QStringLiteral("claude"));
    }

    // ---- saved commands ----

    void empty_group_menu() {
        Window w = make_window();
        // The caller owns the menu. It shows the list as it was when built, so tests build another
        // one to see a change. Being declared after the window, it is deleted before the panel its
        // actions work on.
        std::unique_ptr<QMenu> menu(w.panel->build_commands_menu());
        QCOMPARE(action_texts(menu.get()),
                 (QStringList{QStringLiteral("No saved commands yet"), QStringLiteral("-"),
                              QStringLiteral("Add command…"), QStringLiteral("-"),
                              QStringLiteral("Offer dev servers")}));
        QVERIFY(!find_action(menu.get(), QStringLiteral("No saved commands yet"))->isEnabled());
        QVERIFY(find_action(menu.get(), QStringLiteral("Offer dev servers"))->isChecked());
    }

    void add_command_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::optional<QString>>("short_name"); // none: keep what the dialog filled in
        QTest::addColumn<QString>("expected");                  // the stored entry as JSON
        const QString forty = QStringLiteral("npm run build -- --watch --mode=develop"); // 40 characters
        // Spaces around the command are cut, and since the name then equals the command, the entry
        // is stored as a plain string.
        QTest::newRow("name as filled in")
            << QStringLiteral("  npm test ") << std::optional<QString>() << QStringLiteral("\"npm test\"");
        // A name that differs from the command makes the entry an object with both, and the name
        // loses its outer spaces too.
        QTest::newRow("own short name")
            << QStringLiteral("npm run dev") << std::optional<QString>(QStringLiteral(" Dev "))
            << QStringLiteral(R"({"title":"Dev","command":"npm run dev"})");
        // An emptied name falls back to the command, so the entry is a plain string again.
        QTest::newRow("name emptied")
            << QStringLiteral("make") << std::optional<QString>(QString()) << QStringLiteral("\"make\"");
        // The proposal for a long command is its first 31 characters and an ellipsis, 32 in all.
        // As that differs from the command, both are stored.
        QTest::newRow("long command, name as filled in")
            << forty << std::optional<QString>()
            << QStringLiteral(R"({"title":"%1…","command":"%2"})").arg(forty.left(31), forty);
    }
    // One dialog asks for both the command and its short name; whole title, room to type.
    void add_command() {
        QFETCH(QString, command);
        QFETCH(std::optional<QString>, short_name);
        QFETCH(QString, expected);
        Window w = make_window();
        QSignalSpy changed(w.panel, &TerminalPanel::commandsChanged);
        CommandDialogAnswer answer(command, short_name);
        std::unique_ptr<QMenu> menu(w.panel->build_commands_menu());
        // Returns after the dialog has been answered and closed, so the checks below need no
        // waiting.
        find_action(menu.get(), QStringLiteral("Add command…"))->trigger();
        QCOMPARE(answer.shown, 1);
        QCOMPARE(answer.title, QStringLiteral("Add command"));
        QCOMPARE(answer.labels, (QStringList{QStringLiteral("Command to save:"),
                                             QStringLiteral("Short name for the menu:")}));
        QVERIFY2(answer.size.width() >= 400, qPrintable(QString::number(answer.size.width())));
        // The proposal has to be the title that command_title gives for the trimmed command.
        QCOMPARE(answer.filled_name, command_title(Json(command.trimmed().toStdString())));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(w.area->commands->size(), std::size_t(1));
        // Compared as text, so the order of the keys counts too: title before command.
        QCOMPARE(QString::fromStdString((*w.area->commands)[0].dump()), expected);
    }

    void add_command_cancelled_blank_or_duplicate_data() {
        QTest::addColumn<std::optional<QString>>("command"); // none: the dialog is cancelled
        QTest::addColumn<QString>("note");
        QTest::newRow("cancelled") << std::optional<QString>() << QString();
        // Spaces alone count as no command: Save stays disabled, and no note explains it.
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("   ")) << QString();
        // The leading space shows that the command is trimmed before it is compared with the saved
        // "ls".
        QTest::newRow("already saved") << std::optional<QString>(QStringLiteral(" ls"))
                                       << QStringLiteral("This command is already in the menu.");
    }
    void add_command_cancelled_blank_or_duplicate() {
        QFETCH(std::optional<QString>, command);
        QFETCH(QString, note);
        Window w = make_window();
        *w.area->commands = Json::array({"ls"});
        QSignalSpy changed(w.panel, &TerminalPanel::commandsChanged);
        CommandDialogAnswer answer(command);
        w.panel->add_command();
        QCOMPARE(answer.shown, 1);
        // In the cancelled row Save was not looked at; in the other two it was disabled after the
        // typing.
        QVERIFY(!answer.could_save);
        QCOMPARE(answer.note, note);
        QCOMPARE(changed.count(), 0);
        HD_COMPARE_JSON(*w.area->commands, Json::array({"ls"}));
    }

    // A name typed by hand stays when the command is edited afterwards; cleared, it follows again.
    void the_short_name_follows_the_command_until_typed() {
        // Not shown or run: the fields take the simulated keys anyway, and the empty list means
        // that no command counts as a duplicate.
        AddCommandDialog dialog(Json::array());
        auto* text = dialog.findChild<QLineEdit*>(QStringLiteral("addCommandText"));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("addCommandName"));
        QTest::keyClicks(text, QStringLiteral("make"));
        QCOMPARE(name->text(), QStringLiteral("make"));
        // Added after the filled-in "make", this makes the name the user's own, so the " -j4"
        // typed next changes the command alone.
        QTest::keyClicks(name, QStringLiteral(" all"));
        QTest::keyClicks(text, QStringLiteral(" -j4"));
        QCOMPARE(name->text(), QStringLiteral("make all"));
        QCOMPARE(dialog.command(), QStringLiteral("make -j4"));
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Backspace);
        // The command grows from "make -j4" to "make -j48", and the emptied name takes over all of
        // it, not just the new character.
        QTest::keyClicks(text, QStringLiteral("8"));
        QCOMPARE(name->text(), QStringLiteral("make -j48"));
    }

    void saved_command_runs_with_enter_and_is_removed() {
        Window w = make_window();
        QVERIFY(show_and_wait(w));
        *w.area->commands =
            Json::array({Json{{"title", "Greet"}, {"command", "echo SAVED_$((6*7))"}}, "pwd"});
        QSignalSpy activated(w.panel, &DockPanel::activated);
        std::unique_ptr<QMenu> menu(w.panel->build_commands_menu());
        QAction* greet = find_action(menu.get(), QStringLiteral("Greet"));
        QVERIFY(greet);
        // The entry shows the short name, so the tooltip is where the user can see what will run.
        QCOMPARE(greet->toolTip(), QStringLiteral("echo SAVED_$((6*7))"));
        greet->trigger();
        // Without Enter the line would stay at the prompt with the sum unsolved, and this would
        // time out.
        QVERIFY(QTest::qWaitFor(
            [&] { return screen_of(*w.panel->terminal()).contains(QLatin1String("SAVED_42")); }, WAIT_MS));
        QCOMPARE(activated.count(), 1);

        // The submenu repeats the titles, so "Greet" has to be looked up there; the entry of that
        // name in the main menu runs the command.
        QMenu* remove = find_action(menu.get(), QStringLiteral("Remove"))->menu();
        QVERIFY(remove);
        QSignalSpy changed(w.panel, &TerminalPanel::commandsChanged);
        find_action(remove, QStringLiteral("Greet"))->trigger();
        QCOMPARE(changed.count(), 1);
        HD_COMPARE_JSON(*w.area->commands, Json::array({"pwd"}));
        // The list changed meanwhile: a stale menu's remove does nothing.
        find_action(remove, QStringLiteral("Greet"))->trigger();
        // "pwd" has moved into the first place, where "Greet" was. Going by position alone, the
        // old action would have removed it and told of a change.
        QCOMPARE(changed.count(), 1);
        std::unique_ptr<QMenu> again(w.panel->build_commands_menu());
        QVERIFY(!find_action(again.get(), QStringLiteral("Greet")));
        QVERIFY(find_action(again.get(), QStringLiteral("pwd")));
    }

    void commands_follow_the_group() {
        Window w = make_window(true);
        *w.other->commands = Json::array({"make other"});
        TerminalPanel* second = make_panel(QStringLiteral("0000beef"));
        w.area->add_panel(second);
        // Two panes of one group share the list.
        CommandDialogAnswer answer(QStringLiteral("make shared"));
        // Added through the first panel and read through the second: the list belongs to the
        // group, not to the panel.
        w.panel->add_command();
        std::unique_ptr<QMenu> menu(second->build_commands_menu());
        QVERIFY(find_action(menu.get(), QStringLiteral("make shared")));
        // Moved to another group: that group's list at once.
        w.area->remove_panel(w.panel);
        w.other->add_panel(w.panel);
        std::unique_ptr<QMenu> moved(w.panel->build_commands_menu());
        QVERIFY(find_action(moved.get(), QStringLiteral("make other")));
        QVERIFY(!find_action(moved.get(), QStringLiteral("make shared")));
        // Outside any group: its own list.
        w.other->remove_panel(w.panel);
        // The menu goes first because the panel's new owner, declared later, would delete the
        // panel while this menu still existed.
        moved.reset();
        // With no parent left, the panel belongs to the pointer below alone and sits in no group
        // when its list is read.
        w.panel->setParent(nullptr);
        std::unique_ptr<TerminalPanel> alone(w.panel);
        QVERIFY(alone->commands().empty());
    }

    void offer_switch_in_menu() {
        Window w = make_window();
        std::unique_ptr<QMenu> menu(w.panel->build_commands_menu());
        find_action(menu.get(), QStringLiteral("Offer dev servers"))->trigger();
        // The switch holds for all panels, so a menu built afterwards shows it off as well.
        QVERIFY(!dev_server_offers_enabled());
        std::unique_ptr<QMenu> again(w.panel->build_commands_menu());
        QVERIFY(!find_action(again.get(), QStringLiteral("Offer dev servers"))->isChecked());
    }

    // ---- the agent start button and the pill ----

    void start_button_requests_the_agent() {
        Window w = make_window();
        QVERIFY(show_and_wait(w));
        QSignalSpy requested(w.panel, &TerminalPanel::agentRequested);
        QVERIFY(start_button(*w.panel)->isVisible());
        QTest::mouseClick(start_button(*w.panel), Qt::LeftButton);
        QCOMPARE(requested.count(), 1);
        // The signal carries the panel itself, so whoever receives it knows which terminal the
        // agent should start in.
        QCOMPARE(requested[0][0].value<TerminalPanel*>(), w.panel);
        // Floats over the terminal's bottom-right corner.
        const QSize t = w.panel->terminal()->size();
        const QRect b = start_button(*w.panel)->geometry();
        // The gap is 16 at the right and 34 at the bottom: in a terminal of 1000 by 600, a button
        // of 100 by 30 has its top left corner at (884, 536).
        QCOMPARE(b.topLeft(), QPoint(t.width() - 16 - b.width(), t.height() - 34 - b.height()));
    }

    void pill_follows_set_claude() {
        Window w = make_window();
        QVERIFY(show_and_wait(w));
        TerminalPanel* p = w.panel;
        QCOMPARE(context_pill(*p)->text(), QString());
        // Running without a known session: the dot and "—", no start button.
        p->set_claude(true, std::nullopt);
        QVERIFY(context_pill(*p)->text().contains(QStringLiteral("●")));
        // The dot has the colour that make_panel gave the panel.
        QVERIFY(context_pill(*p)->text().contains(QStringLiteral("#2dd4bf")));
        QVERIFY(context_pill(*p)->text().endsWith(QStringLiteral(" —")));
        QVERIFY(start_button(*p)->isHidden());
        // A known session: context and percentage.
        Usage u;
        u.context = 49000;
        u.peak = 49000;
        p->set_claude(true, u);
        // 49000 is written as 49k. The percentage is asked of the Usage, so the test does not
        // depend on how it is worked out.
        QVERIFY(context_pill(*p)->text().endsWith(QStringLiteral(" 49k · %1%").arg(u.percent())));
        // The saved entry follows the same state as the pill; before any agent runs it holds
        // false.
        QCOMPARE(p->serialize()["claude"], Json(true));
        // Claude Code exits: empty pill, the button is back.
        p->set_claude(false, std::nullopt);
        QCOMPARE(context_pill(*p)->text(), QString());
        QVERIFY(start_button(*p)->isVisible());
        QCOMPARE(panel_title(*p)->text(), QStringLiteral("demo"));
    }

    void start_button_hides_over_full_screen_programs_and_agents() {
        Window w = make_window();
        QVERIFY(show_and_wait(w));
        TerminalPanel* p = w.panel;
        QVERIFY(start_button(*p)->isVisible());
        // A full-screen program (the alternate screen) hides it until it leaves.
        p->terminal()->send_command(QStringLiteral("printf '\\e[?1049hFULL'; read x; printf '\\e[?1049l'"));
        // The program waits in its read, so the alternate screen stays up while this is checked.
        QTRY_VERIFY_WITH_TIMEOUT(start_button(*p)->isHidden(), 20000);
        // An empty command is just Enter. It ends the read, and the second printf then leaves the
        // alternate screen.
        p->terminal()->send_command(QString());
        QTRY_VERIFY_WITH_TIMEOUT(start_button(*p)->isVisible(), 20000);
        // So does an agent CLI the status poll found, Codex included, with or without a session.
        p->set_agent_running(true);
        QVERIFY(start_button(*p)->isHidden());
        // Two separate states hide the button. Saying that Claude is not running does not clear
        // the one set by the status poll, so the button stays hidden until that is cleared as
        // well.
        p->set_claude(false, std::nullopt);
        QVERIFY(start_button(*p)->isHidden());
        p->set_agent_running(false);
        QVERIFY(start_button(*p)->isVisible());
    }

    void pill_click_asks_for_the_context() {
        Window w = make_window();
        QVERIFY(show_and_wait(w));
        w.panel->set_claude(true, std::nullopt);
        // The strip lays the new pill text out.
        QWidget* strip_pill = context_pill(*w.panel);
        // The click goes to the middle of the pill, so the pill must first be visible and as wide
        // as its new text needs.
        QTRY_VERIFY_WITH_TIMEOUT(
            strip_pill->isVisible() && strip_pill->width() >= strip_pill->sizeHint().width(), WAIT_MS);
        QSignalSpy activated(w.panel, &DockPanel::activated);
        QTest::mouseClick(context_pill(*w.panel), Qt::LeftButton);
        QCOMPARE(activated.count(), 1);
        ContextPopup* popup = context_popup(*w.panel);
        QVERIFY(popup && popup->isVisible());
        // Popups are placed in screen coordinates, so the pill's rectangle is turned into those
        // before comparing.
        const QRect pill(context_pill(*w.panel)->mapToGlobal(QPoint()), context_pill(*w.panel)->size());
        QCOMPARE(w.panel->context_popup_position(popup->size()).y(), pill.bottom() + 3);
        // The offscreen platform may add its 2 px window frame when it shows the popup.
        QVERIFY(qAbs(popup->geometry().y() - (pill.bottom() + 3)) <= 2);
        const QString before = popup->headline_label()->text();
        // An open popup follows the next status poll.
        Usage u;
        u.context = 120000;
        u.peak = 120000;
        w.panel->set_claude(true, u);
        // The new usage reaches the open popup through set_claude alone, without another click.
        QVERIFY(popup->headline_label()->text() != before);
        popup->hide();
    }

    void context_popup_stays_on_screen_data() {
        QTest::addColumn<QRect>("pill");
        QTest::addColumn<QPoint>("expected");
        // The popup lines up with the pill's left edge and starts 3 below its last row: 50 + 16 -
        // 1 = 65, and 65 + 3 = 68.
        QTest::newRow("room") << QRect(100, 50, 60, 16) << QPoint(100, 68);
        // At 1500 a popup 300 wide would end at 1800, past the screen's 1600. It moves left to
        // keep a margin of 8, which puts it at 1292.
        QTest::newRow("near the right edge") << QRect(1500, 50, 60, 16) << QPoint(1600 - 8 - 300, 68);
        // Fitting the right edge would give 1600 - 8 - 1700 = -108, so the left margin of 8 wins
        // and the start of the popup stays in view.
        QTest::newRow("wider than the screen") << QRect(10, 50, 60, 16) << QPoint(8, 68);
    }
    void context_popup_stays_on_screen() {
        QFETCH(QRect, pill);
        QFETCH(QPoint, expected);
        // The row's name picks the popup width, so the two names have to be changed together.
        const int width = QTest::currentDataTag() == QByteArray("wider than the screen") ? 1700 : 300;
        QCOMPARE(context_popup_pos(pill, QSize(width, 200), QRect(0, 0, 1600, 1000)), expected);
    }

    void codex_caption_and_colour() {
        // Set before the panel is made, because the button takes its first caption and colour from
        // the active agent. set_agent_label then changes them for this panel.
        set_active_agent(QStringLiteral("codex"));
        Window w = make_window();
        QCOMPARE(start_button(*w.panel)->text(), QStringLiteral("Codex"));
        QVERIFY(
            start_button(*w.panel)->toolTip().startsWith(QStringLiteral("Start Codex in this terminal (")));
        QVERIFY(start_button(*w.panel)->styleSheet().contains(QLatin1String(CODEX_ACCENT)));
        w.panel->set_agent_label(QStringLiteral("claude"));
        QCOMPARE(start_button(*w.panel)->text(), QStringLiteral("Claude Code"));
        QVERIFY(start_button(*w.panel)->toolTip().startsWith(
            QStringLiteral("Start Claude Code in this terminal (")));
        QVERIFY(start_button(*w.panel)->styleSheet().contains(QLatin1String(CLAUDE_ACCENT)));
        // The old colour has to be gone, which shows that the style is replaced and not added to.
        QVERIFY(!start_button(*w.panel)->styleSheet().contains(QLatin1String(CODEX_ACCENT)));
        w.panel->restyle(); // a theme switch keeps the agent's colour
        QVERIFY(start_button(*w.panel)->styleSheet().contains(QLatin1String(CLAUDE_ACCENT)));
    }

    // ---- drops ----

    void dropped_files_are_typed_quoted_without_enter() {
        Window w = make_window();
        QVERIFY(show_and_wait(w));
        QVERIFY(start_keydump(w));
        QSignalSpy activated(w.panel, &DockPanel::activated);
        auto data = std::make_unique<QMimeData>();
        // One path that needs quoting, one that does not, and a web link that is to be left out.
        data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/my file.txt")),
                       QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")),
                       QUrl(QStringLiteral("https://example.com/x"))});
        QDragEnterEvent enter(QPoint(20, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.panel, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(activated.count(), 1);
        auto drop = drop_event(data.get());
        QApplication::sendEvent(w.panel, drop.get());
        QVERIFY(drop->isAccepted());
        // Entering the panel and dropping on it each activate it, which makes two.
        QCOMPARE(activated.count(), 2);
        // Only the path with a space is quoted. Each path is followed by a space, the last one
        // too, and there is no Enter at the end.
        const QByteArray expected = "'/tmp/my file.txt' /tmp/b.txt ";
        // Everything the dumper read is compared, so a stray Enter or any part of the web link
        // would fail here.
        QVERIFY2(QTest::qWaitFor([&] { return dumped(*w.panel->terminal()) == expected; }, WAIT_MS),
                 dumped(*w.panel->terminal()).constData());
        QVERIFY(w.panel->terminal()->hasFocus());
    }

    void web_link_is_taken_but_types_nothing() {
        // The window is not shown, as no shell is needed when nothing is to be typed.
        Window w = make_window();
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl(QStringLiteral("https://example.com/"))});
        QDragEnterEvent enter(QPoint(20, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.panel, &enter);
        // On entering, a link is enough to be taken; at the drop there turns out to be no local
        // file to type, and the event is refused.
        QVERIFY(enter.isAccepted());
        auto drop = drop_event(data.get());
        QApplication::sendEvent(w.panel, drop.get());
        QVERIFY(!drop->isAccepted());
        QVERIFY(!w.panel->type_drop(data.get()));
    }

    void dropped_todo_never_runs_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("expected");
        // C++ halves the four backslashes and the shell halves them again, so the dumper gets
        // \x1b[?2004h as plain characters. With bracketed paste on, the text arrives between the
        // paste marks and each line feed becomes a carriage return.
        QTest::newRow("bracketed paste asked for")
            << QStringLiteral("\\\\x1b[?2004h") << QByteArray("\x1b[200~Fix login\r\rIt fails\x1b[201~");
        // Without the marks a line break would act as Enter and run the first line, so the blank
        // line between the two parts shrinks to one space.
        QTest::newRow("plain prompt") << QString() << QByteArray("Fix login It fails");
    }
    void dropped_todo_never_runs() {
        QFETCH(QString, mode);
        QFETCH(QByteArray, expected);
        Window w = make_window();
        QVERIFY(show_and_wait(w));
        QVERIFY(start_keydump(w, mode));
        auto data = std::make_unique<QMimeData>();
        data->setData(QString::fromLatin1(TODO_MIME), QByteArray("Fix login\n\nIt fails"));
        data->setText(QStringLiteral("ignored"));
        QDragEnterEvent enter(QPoint(20, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.panel, &enter);
        auto drop = drop_event(data.get());
        QApplication::sendEvent(w.panel, drop.get());
        QVERIFY(drop->isAccepted());
        QVERIFY2(QTest::qWaitFor([&] { return dumped(*w.panel->terminal()) == expected; }, WAIT_MS),
                 dumped(*w.panel->terminal()).toHex().constData());
    }

    // ---- saved entry, dev servers, shutdown ----

    void serializes_title_flag_and_id() {
        Window w = make_window();
        // The saved title is the panel's own "zsh 1", while the title shown in the strip is
        // "demo".
        HD_COMPARE_JSON(
            w.panel->serialize(),
            (Json{{"kind", "terminal"}, {"title", "zsh 1"}, {"claude", false}, {"terminal_id", "0badc0de"}}));
        QCOMPARE(panel_title(*w.panel)->text(), QStringLiteral("demo"));
        QCOMPARE(w.panel->base_title(), QStringLiteral("zsh 1"));
        QCOMPARE(w.panel->uid(), QStringLiteral("0badc0de"));
        QCOMPARE(w.panel->project_path(), QStringLiteral("/tmp/demo"));
    }

    void offer_accepted_asks_for_the_address() {
        Window w = make_window();
        QVERIFY(show_and_wait(w));
        QSignalSpy wanted(w.panel, &TerminalPanel::webUrlRequested);
        // The offer is raised directly, so neither a server nor a shell's output is needed.
        w.panel->offer_url(QStringLiteral("http://localhost:5173/app"));
        QVERIFY(dev_offer(*w.panel)->isVisible());
        QTest::mouseClick(dev_offer(*w.panel)->open_button(), Qt::LeftButton);
        QCOMPARE(wanted.count(), 1);
        QCOMPARE(wanted[0][0].toString(), QStringLiteral("http://localhost:5173/app"));
        // Accepting the offer also closes it.
        QVERIFY(!dev_offer(*w.panel)->isVisible());
    }

    // Another listener of the raw output (a phone's) sits beside the dev-server watcher: both see
    // what the shell prints, and removing it leaves the watcher listening.
    void output_listeners_sit_side_by_side() {
        Window w = make_window();
        QVERIFY(show_and_wait(w));
        // A real listener on a free port the system picks, so the address printed below leads to
        // something that accepts connections.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QSignalSpy found(w.panel, &TerminalPanel::devServerFound);
        // The taps may be called from another thread than the test's, so each use of the collected
        // bytes takes this lock.
        std::mutex mutex;
        QByteArray seen;
        const int tap = add_output_tap(*w.panel->terminal(), [&](std::string_view bytes) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.append(bytes.data(), qsizetype(bytes.size()));
        });
        // Taken away before anything is printed. If this removed the watcher too, the wait for
        // devServerFound below would time out.
        remove_output_tap(*w.panel->terminal(), tap);
        const int kept = add_output_tap(*w.panel->terminal(), [&](std::string_view bytes) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.append(bytes.data(), qsizetype(bytes.size()));
        });
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
        w.panel->terminal()->send_command(QStringLiteral("echo 'Local:' %1").arg(url));
        QTRY_VERIFY_WITH_TIMEOUT(found.count() >= 1, WAIT_MS);
        {
            // The lock is held just for this check; held during the waits, it would block the tap.
            std::lock_guard<std::mutex> lock(mutex);
            QVERIFY(seen.contains(url.toLatin1()));
        }
        // Has to happen before the test returns: the terminal, made first, outlives the lock and
        // the buffer that the tap refers to.
        remove_output_tap(*w.panel->terminal(), kept);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Cleared after the removal, so any byte found later can only have come from a tap
            // that is still attached.
            seen.clear();
        }
        w.panel->terminal()->send_command(QStringLiteral("echo AFTER_$((1+1))"));
        // Proof that the shell printed something after the removal; without it an empty buffer
        // would mean nothing.
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(*w.panel->terminal()).contains(QLatin1String("AFTER_2")), WAIT_MS);
        std::lock_guard<std::mutex> lock(mutex);
        QVERIFY(seen.isEmpty());
    }

    void shutdown_hangs_up() {
        Window w = make_window();
        QVERIFY(show_and_wait(w));
        QSignalSpy exited(w.panel->terminal(), &Terminal::exited);
        w.panel->shutdown();
        // Checked without waiting: the exit has to be told once, before shutdown returns.
        QCOMPARE(exited.count(), 1);
        QVERIFY(!w.panel->terminal()->shell_pid());
    }
};

HD_TEST_MAIN(TestTerminalPanel)
#include "tst_terminal_panel.moc"
