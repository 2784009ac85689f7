// The chat's setting chips: what each says, the pickers they open, what a pick changes, and that
// a picker never outlives the panel that opened it.
#include "chat/chat_conversation.h"
#include "chat/chat_feed.h"
#include "chat/chat_input.h"
#include "chat/chat_options.h"
#include "chat/chat_settings_menus.h"
#include "chat/chat_view.h"
#include "chat/tools_dialog.h"
#include "chat/tools_probe.h"
#include "tests/chat/chat_fixture.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QDirIterator>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using namespace hd;
using namespace hd::test;

namespace {

// Drives the setting chips as a user would: click a chip, take the open picker from the view,
// trigger an action or close the dialog, then compare the chip's text with what the view or its
// conversation now holds. The first tests call the caption functions directly, the middle ones use
// a view with no message sent to an agent, and the last ones run the real CLI against a scripted
// server. Pickers open without blocking, so a test can go on acting while one is up. The caret
// below ends the chip captions and is added to the expected texts here.
const QString CARET_TEXT = QStringLiteral(" \u25be");

// Finds an action by its exact text and gives null for a missing menu or label. Callers use the
// result straight away, so a label here has to match the menu's own to the letter.
QAction* action_named(QMenu* menu, const QString& label) {
    if (!menu) return nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == label) return action;
    return nullptr;
}

// A missing menu gives an empty list, so a comparison with the expected labels fails cleanly
// instead of reading through a null pointer.
QStringList labels(QMenu* menu) {
    QStringList out;
    if (menu)
        for (QAction* action : menu->actions())
            out << action->text();
    return out;
}

// Searches all descendants and skips hidden boxes, since a box that was answered can remain a
// child for a while before it is deleted.
QMessageBox* visible_box(QWidget* parent) {
    for (QMessageBox* box : parent->findChildren<QMessageBox*>())
        if (box->isVisible()) return box;
    return nullptr;
}

} // namespace

class TestChatSettings : public QObject {
    Q_OBJECT

  private slots:
    void model_chip_text_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("nothing") << "claude"
                                 << ""
                                 << ""
                                 << "Default"
                                 << "Whichever model the CLI is set to use";
        QTest::newRow("pinned") << "claude"
                                << "opus"
                                << ""
                                << "Opus"
                                << "The next message runs Opus";
        // This row has both a pin and a reported model, and the reported one wins. The caption
        // shortens claude-opus-4-5-20251101 to "Opus 4.5", without its date, while the tooltip
        // keeps the full id.
        QTest::newRow("answered") << "claude"
                                  << "opus"
                                  << "claude-opus-4-5-20251101"
                                  << "Opus 4.5"
                                  << "Answering with claude-opus-4-5-20251101";
        // For codex the "gpt-" prefix is dropped from the caption, so gpt-5.5 shows as "5.5".
        QTest::newRow("codex answered") << "codex"
                                        << ""
                                        << "gpt-5.5"
                                        << "5.5"
                                        << "Answering with gpt-5.5";
        QTest::newRow("codex pinned") << "codex"
                                      << "gpt-5.4-mini"
                                      << ""
                                      << "5.4 Mini"
                                      << "The next message runs 5.4 Mini";
    }
    void model_chip_text() {
        QFETCH(QString, agent);
        QFETCH(QString, pin);
        QFETCH(QString, reported);
        QFETCH(QString, caption);
        QFETCH(QString, tooltip);
        const ChipText text = model_chip(agent, pin, reported);
        QCOMPARE(text.caption, caption + CARET_TEXT);
        QCOMPARE(text.tooltip, tooltip + QStringLiteral("\n\nClick to choose a model."));
    }

    void tools_chip_text_data() {
        QTest::addColumn<ToolSet>("tools");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tooltip");
        // A ToolSet built from nothing means no restriction, while one built from an empty list,
        // as in the next row, means no tools. Mixing up the two would turn "none" into "all".
        QTest::newRow("every tool") << ToolSet() << "All tools"
                                    << "Every built-in tool is available.";
        QTest::newRow("none") << ToolSet(QStringList()) << "No tools"
                              << "No built-in tools are available.";
        QTest::newRow("one") << ToolSet(QStringList{"Read"}) << "1 tool"
                             << "Available: Read";
        // The tooltip lists the names sorted, whatever order they were given in.
        QTest::newRow("three, sorted") << ToolSet(QStringList{"WebFetch", "Bash", "Read"}) << "3 tools"
                                       << "Available: Bash, Read, WebFetch";
    }
    void tools_chip_text() {
        QFETCH(ToolSet, tools);
        QFETCH(QString, caption);
        QFETCH(QString, tooltip);
        const ChipText text = tools_chip(tools);
        QCOMPARE(text.caption, caption + CARET_TEXT);
        QCOMPARE(text.tooltip, tooltip + QStringLiteral("\n\nClick to change."));
    }

    void chips_show_the_saved_settings() {
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path(), {}, "plan", "sonnet", "free", "claude", "Bash,Read");
        // The view is never shown in this test, so isVisible() would be false for any chip.
        // isHidden() tells only whether the chip itself was hidden on purpose.
        QVERIFY(!mode_chip_button(view)->isHidden());
        QCOMPARE(mode_chip_button(view)->text(), QStringLiteral("Plan") + CARET_TEXT);
        QVERIFY(mode_chip_button(view)->toolTip().endsWith(QStringLiteral("\n\nClick to change.")));
        QVERIFY(mode_chip_button(view)->styleSheet().contains(QStringLiteral("#a371f7")));
        QCOMPARE(model_chip_button(view)->text(), QStringLiteral("Sonnet") + CARET_TEXT);
        QCOMPARE(tools_chip_button(view)->text(), QStringLiteral("2 tools") + CARET_TEXT);
        QCOMPARE(shotmode_chip_button(view)->text(), QStringLiteral("Screenshots: free") + CARET_TEXT);
    }

    void mode_menu_picks_a_mode() {
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path());
        view.show();
        QSignalSpy changed(&view, &ChatView::changed);
        mode_chip_button(view)->click();
        // QTRY_VERIFY keeps the event loop running until the menu is up, for up to five seconds by
        // default.
        QTRY_VERIFY(view.open_menu() && view.open_menu()->isVisible());
        QCOMPARE(labels(view.open_menu()), (QStringList{"Manual", "Accept edits", "Plan", "Auto"}));
        QVERIFY(action_named(view.open_menu(), "Manual")->isChecked());
        QVERIFY(
            action_named(view.open_menu(), "Plan")->toolTip().startsWith(QStringLiteral("Read and propose")));
        // Triggering the action stands in for a mouse click on it. The label "Accept edits" is
        // stored as "acceptEdits", the form the view reports.
        action_named(view.open_menu(), "Accept edits")->trigger();
        QCOMPARE(view.permission_mode(), QStringLiteral("acceptEdits"));
        QCOMPARE(mode_chip_button(view)->text(), QStringLiteral("Accept edits") + CARET_TEXT);
        QCOMPARE(changed.count(), 1);
        // Picking the mode already on does nothing.
        mode_chip_button(view)->click();
        // The menu is asked for again, because the pointer to the first one may no longer be good
        // once an action was picked.
        QTRY_VERIFY(view.open_menu() && view.open_menu()->isVisible());
        QVERIFY(action_named(view.open_menu(), "Accept edits")->isChecked());
        action_named(view.open_menu(), "Accept edits")->trigger();
        // Still 1 from the first pick: choosing the checked mode again must not report a change.
        QCOMPARE(changed.count(), 1);
    }

    void auto_asks_first_data() {
        QTest::addColumn<bool>("agree");
        QTest::newRow("cancel") << false;
        QTest::newRow("yes") << true;
    }
    void auto_asks_first() {
        QFETCH(bool, agree);
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path());
        view.show();
        QSignalSpy changed(&view, &ChatView::changed);
        mode_chip_button(view)->click();
        QTRY_VERIFY(view.open_menu());
        action_named(view.open_menu(), "Auto")->trigger();
        // The real warning is up, without a nested event loop holding this test.
        QMessageBox* box = nullptr;
        // The assignment sits inside the condition, so each retry searches again and box ends up
        // holding the one that was found.
        QTRY_VERIFY((box = visible_box(&view)) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("Run tools automatically"));
        QVERIFY(box->text().contains(QStringLiteral("any file your account can reach")));
        // With Cancel as the default button, pressing Enter by habit does not turn the automatic
        // mode on.
        QVERIFY(box->defaultButton() == qobject_cast<QPushButton*>(box->button(QMessageBox::Cancel)));
        // The mode must stay as it was while the question is open; only the answer may change it.
        QCOMPARE(view.permission_mode(), QStringLiteral("default"));
        box->button(agree ? QMessageBox::Yes : QMessageBox::Cancel)->click();
        QTRY_VERIFY(!visible_box(&view));
        // The menu calls this mode "Auto", but the value kept is "bypassPermissions". After Cancel
        // the view still holds "default", which the chip shows as "Manual".
        QCOMPARE(view.permission_mode(),
                 agree ? QStringLiteral("bypassPermissions") : QStringLiteral("default"));
        QCOMPARE(changed.count(), agree ? 1 : 0);
        QCOMPARE(mode_chip_button(view)->text(),
                 (agree ? QStringLiteral("Auto") : QStringLiteral("Manual")) + CARET_TEXT);
    }

    void pickers_close_with_their_panel() {
        QTemporaryDir dir;
        // Made on the heap so that the test can destroy the view at a chosen moment, while its
        // pickers are still open.
        auto* view = new ChatView("#ff8800", dir.path());
        view->show();
        mode_chip_button(*view)->click();
        QTRY_VERIFY(view->open_menu());
        action_named(view->open_menu(), "Auto")->trigger();
        // A QPointer turns null when its object is destroyed, which lets the test ask about the
        // box after the view is gone. The dialog and the menu are held the same way.
        QPointer<QMessageBox> box;
        QTRY_VERIFY((box = visible_box(view)) != nullptr);
        tools_chip_button(*view)->click();
        QPointer<ToolsDialog> tools = view->open_tools();
        QVERIFY(tools);
        model_chip_button(*view)->click();
        QPointer<QMenu> menu = view->open_menu();
        QVERIFY(menu);
        // The checks follow with no event processing in between, so the pickers have to be gone by
        // the time delete returns. One merely queued with deleteLater() would still be alive here.
        delete view; // the panel closes while all three are up
        QVERIFY(!box);
        QVERIFY(!tools);
        QVERIFY(!menu);
        // Runs whatever the pickers left in the event queue, so a late callback that still reached
        // for the deleted view would show up inside this test.
        QCoreApplication::processEvents();
    }

    void compact_question_closes_with_its_panel() {
        QTemporaryDir dir;
        auto* view = new ChatView("#ff8800", dir.path());
        view->show();
        // Typing "/compact" does not compact at once: send() first puts up a question, and that
        // box has to go away with the panel just like the pickers.
        chat_input(*view)->setPlainText(QStringLiteral("/compact"));
        view->send();
        QPointer<QMessageBox> box;
        QTRY_VERIFY((box = visible_box(view)) != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("Compact this conversation?"));
        delete view;
        QVERIFY(!box);
        QCoreApplication::processEvents();
    }

    void model_menu_lists_the_agents_own_models_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QStringList>("models");
        // The first entry has to be "Default", checked at the start. The second, Opus here and
        // Terra for codex, is the one the test picks.
        QTest::newRow("claude") << "claude" << QStringList{"Default", "Opus", "Sonnet", "Haiku", "Fable"};
        QTest::newRow("codex") << "codex"
                               << QStringList{"Default", "Terra", "Luna", "5.5", "5.4", "5.4 Mini"};
    }
    void model_menu_lists_the_agents_own_models() {
        QFETCH(QString, agent);
        QFETCH(QStringList, models);
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path(), {}, {}, {}, {}, agent);
        view.show();
        model_chip_button(view)->click();
        QTRY_VERIFY(view.open_menu());
        QCOMPARE(labels(view.open_menu()), models);
        QVERIFY(action_named(view.open_menu(), "Default")->isChecked());
        // QAction gives back its own text as tooltip when none was set, so either result here
        // means that "Default" has no explanation of its own.
        QVERIFY(action_named(view.open_menu(), "Default")->toolTip() == QStringLiteral("Default") ||
                action_named(view.open_menu(), "Default")->toolTip().isEmpty());
        QVERIFY(!action_named(view.open_menu(), models.at(1))->toolTip().isEmpty());
        QSignalSpy changed(&view, &ChatView::changed);
        action_named(view.open_menu(), models.at(1))->trigger();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model_chip_button(view)->text(), models.at(1) + CARET_TEXT);
    }

    void tools_dialog_sets_the_tools_data() {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("saved");
        QStringList all;
        // Taken from the table itself, so the "every box" row goes on meaning all of them when a
        // tool is added.
        for (const auto& entry : TOOL_INFO)
            all << entry.first;
        // Ticking every box is saved as "*", not as a long list of names, so it stays the same as
        // no restriction.
        QTest::newRow("every box") << all << "All tools"
                                   << "*";
        QTest::newRow("none") << QStringList() << "No tools"
                              << "-";
        QTest::newRow("one") << QStringList{"Read"} << "1 tool"
                             << "Read";
    }
    void tools_dialog_sets_the_tools() {
        QFETCH(QStringList, ticked);
        QFETCH(QString, caption);
        QFETCH(QString, saved);
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path());
        view.show();
        tools_chip_button(view)->click();
        QVERIFY(view.open_tools());
        view.open_tools()->tick_only(ticked);
        view.open_tools()->accept();
        QCOMPARE(tools_chip_button(view)->text(), caption + CARET_TEXT);
        QCOMPARE(view.conversation()->tools_text(), saved);
        // The launch arguments name the tools unless all are allowed: "-" and "Read" both need the
        // --tools option, "*" must leave it out.
        QCOMPARE(view.conversation()->launch_args().contains(QStringLiteral("--tools")), saved != "*");
        // The dialog may go away a moment after accept(), and the next click has to open a new
        // one, so the test waits for it to be gone.
        QTRY_VERIFY(!view.open_tools());
        // Cancelling changes nothing.
        QSignalSpy changed(&view, &ChatView::changed);
        tools_chip_button(view)->click();
        QVERIFY(view.open_tools());
        // Bash alone differs from all three saved values, "*", "-" and "Read", so ticks that
        // leaked through a cancelled dialog would be noticed.
        view.open_tools()->tick_only({"Bash"});
        view.open_tools()->reject();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(view.conversation()->tools_text(), saved);
    }

    void screenshot_menu_picks_a_mode() {
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path());
        view.show();
        shotmode_chip_button(view)->click();
        QTRY_VERIFY(view.open_menu());
        QCOMPARE(labels(view.open_menu()), (QStringList{"Screenshots: read", "Screenshots: free"}));
        // The menu labels are the same texts the chip shows, but the stored value is the short
        // "free".
        action_named(view.open_menu(), "Screenshots: free")->trigger();
        QCOMPARE(view.shot_mode(), QStringLiteral("free"));
        QCOMPARE(shotmode_chip_button(view)->text(), QStringLiteral("Screenshots: free") + CARET_TEXT);
    }

    // Codex has no tool list to pick: its chat shows the mode, model and screenshot chips only,
    // and the tools chip comes back with Claude Code.
    void a_codex_chat_shows_no_tools_chip() {
        QTemporaryDir dir;
        // Gives codex a tool list it has no chip for. The list has to be kept all the same, as the
        // "1 tool" caption shows once the agent is claude.
        ChatView view("#ff8800", dir.path(), {}, {}, {}, {}, "codex", "Bash");
        view.resize(700, 500);
        view.show();
        // isVisible() is true only inside a window that is shown, so the chips are checked after
        // the window is really up.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(mode_chip_button(view)->isVisible());
        QVERIFY(model_chip_button(view)->isVisible());
        QVERIFY(shotmode_chip_button(view)->isVisible());
        QVERIFY(!tools_chip_button(view)->isVisible());
        // Called directly because the hidden chip can't be clicked; the view itself has to refuse
        // to open the dialog for codex.
        view.tools_dialog(); // nothing to pick from
        QVERIFY(!view.open_tools());
        QVERIFY(view.conversation()->set_agent(QStringLiteral("claude")));
        QVERIFY(tools_chip_button(view)->isVisible());
        QCOMPARE(tools_chip_button(view)->text(), QStringLiteral("1 tool") + CARET_TEXT);
        QVERIFY(view.conversation()->set_agent(QStringLiteral("codex")));
        QVERIFY(!tools_chip_button(view)->isVisible());
        QVERIFY(mode_chip_button(view)->isVisible() && model_chip_button(view)->isVisible());
    }

    void agent_switch_redraws_the_chips() {
        QTemporaryDir dir;
        ChatView view("#ff8800", dir.path(), {}, {}, "opus");
        QCOMPARE(model_chip_button(view)->text(), QStringLiteral("Opus") + CARET_TEXT);
        // "opus" is not one of codex's models, so the pin must not be carried over and the chip
        // goes back to "Default".
        QVERIFY(view.conversation()->set_agent(QStringLiteral("codex")));
        QCOMPARE(model_chip_button(view)->text(), QStringLiteral("Default") + CARET_TEXT);
    }

    // With the real `claude` running idle, a new model goes to it as its own "/model" line: the
    // draft in the message box and the pending attachments stay for the user's next message.
    void model_change_keeps_the_draft_and_attachments() {
        ChatEnv env(Json{{"answers", {{{"text", "one"}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        ChatView view("#ff8800", env.project.path());
        view.show();
        chat_input(view)->setPlainText(QStringLiteral("first"));
        view.send();
        // This wait means something only if send() has already made the view busy when it returns.
        // The limit is three minutes, as a real CLI has to start and answer.
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        // Kept to compare after the switch: the same process id shows that the running CLI took
        // the new model and was not restarted.
        const qint64 pid = view.conversation()->process_id();
        QVERIFY(pid > 0);
        const QString note = env.project.filePath(QStringLiteral("notes.txt"));
        QVERIFY(write_text(note, "remember this\n"));
        // Both the draft and the attachment are put in place before the switch, so a "/model" line
        // sent by way of the message box would overwrite the one or use up the other.
        chat_input(view)->setPlainText(QStringLiteral("half-written thought"));
        view.add_context({}, {note});
        QCOMPARE(view.pending().size(), 1);

        model_chip_button(view)->click();
        QTRY_VERIFY(view.open_menu());
        action_named(view.open_menu(), "Opus")->trigger();
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));

        QCOMPARE(chat_input(view)->toPlainText(), QStringLiteral("half-written thought"));
        QCOMPARE(view.pending().size(), 1);
        QCOMPARE(view.conversation()->process_id(), pid);
        // The switch does appear in the feed as a command, even though it never passed through the
        // message box.
        QVERIFY(chat_feed(view)->toPlainText().contains(QStringLiteral("/model opus")));
        QCOMPARE(env.server->model_calls().size(), 1); // the CLI switched without asking the model
        QCOMPARE(view.model(), QStringLiteral("opus"));
    }

    // "/model" ends with the CLI naming the new model only in its next answer (the turn itself
    // starts by naming the old one): the chip shows the new one as soon as the switch is done.
    void the_model_chip_follows_model_at_once_data() {
        QTest::addColumn<bool>("typed");
        QTest::newRow("picked from the chip") << false;
        QTest::newRow("typed as a command") << true;
    }
    void the_model_chip_follows_model_at_once() {
        QFETCH(bool, typed);
        ChatEnv env(Json{{"answers", {{{"text", "one"}}, {{"text", "two"}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        // Starts on haiku so that the later change to Opus can't be confused with what the chip
        // already said.
        ChatView view("#ff8800", env.project.path(), {}, {}, QStringLiteral("haiku"));
        view.show();
        chat_input(view)->setPlainText(QStringLiteral("first"));
        view.send();
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        // Only the start is compared, since after an answer the caption can carry a version too,
        // as in "Opus 4.5".
        QVERIFY2(model_chip_button(view)->text().startsWith(QStringLiteral("Haiku")),
                 qPrintable(model_chip_button(view)->text()));
        // Both ways have to end in the same state. The typed command goes through the message box
        // and send(), the picked one through the menu action.
        if (typed) {
            chat_input(view)->setPlainText(QStringLiteral("/model opus"));
            view.send();
        } else {
            model_chip_button(view)->click();
            QTRY_VERIFY(view.open_menu());
            action_named(view.open_menu(), "Opus")->trigger();
        }
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        // Checked before another message is sent, so the chip can't be leaning on the model named
        // by a later answer.
        QVERIFY2(model_chip_button(view)->text().startsWith(QStringLiteral("Opus")),
                 qPrintable(model_chip_button(view)->text()));
        QCOMPARE(view.model(), QStringLiteral("opus"));
        // And it is the model the next answer comes from.
        chat_input(view)->setPlainText(QStringLiteral("second"));
        view.send();
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        const auto calls = env.server->model_calls();
        // One call for "first" and one for "second". A switch that asked the model anything would
        // make it three, and calls[1] would no longer be the second message.
        QCOMPARE(calls.size(), 2);
        QVERIFY2(QString::fromStdString(calls[1]["body"].value("model", "")).contains(QStringLiteral("opus")),
                 calls[1]["body"].value("model", "").c_str());
        QVERIFY2(model_chip_button(view)->text().startsWith(QStringLiteral("Opus")),
                 qPrintable(model_chip_button(view)->text()));
    }

    // The tools offered are the installed CLI's own. A chat launched with a tool list hears only
    // that list back, so the CLI is asked apart, without a model call or a kept session.
    void the_tools_dialog_lists_what_the_cli_has() {
        ChatEnv env(Json{{"answers", {{{"text", "one"}}}}});
        QVERIFY2(env.ok, qPrintable(env.server->error()));
        // Chats share this list, so one left by an earlier test would let the dialog open without
        // asking the CLI, and the question itself would go untested.
        announced_tools().reset();
        ChatView view("#ff8800", env.project.path());
        view.show();
        QVERIFY(view.tools()); // the default is a list of its own
        tools_chip_button(view)->click();
        // The dialog can open only after the CLI has been started and has answered, so the wait
        // here is a minute and not the usual few seconds.
        QVERIFY(wait_for([&] { return bool(view.open_tools()); }, 60000));
        const QStringList listed = view.open_tools()->listed();
        // This CLI has tools the built-in table lacks, and lacks some the table names.
        QVERIFY2(listed.contains(QStringLiteral("Workflow")) && listed.contains(QStringLiteral("Bash")),
                 qPrintable(listed.join(',')));
        QVERIFY(!listed.contains(QStringLiteral("DesignSync")));
        view.open_tools()->reject();
        QVERIFY(env.server->model_calls().isEmpty());
        // Nothing was kept of the question: no transcript.
        QVERIFY(!QDirIterator(env.sandbox.home() + QStringLiteral("/.claude"), {QStringLiteral("*.jsonl")},
                              QDir::Files, QDirIterator::Subdirectories)
                     .hasNext());
        // After a turn of its own (launched with its list), and in another chat, the same list.
        chat_input(view)->setPlainText(QStringLiteral("first"));
        // This launch passes the chat's own tool list, and the CLI then announces just those
        // tools. That shorter list must not replace the full one found earlier.
        view.send();
        QVERIFY(wait_for([&] { return !view.busy(); }, 180000));
        ChatView other("#ff8800", env.project.path());
        other.show();
        // Five seconds are enough this time because the list is already known. The second view
        // never asked for it, so getting the same names shows that the answer is shared between
        // chats.
        for (ChatView* v : {&view, &other}) {
            tools_chip_button(*v)->click();
            QTRY_VERIFY(v->open_tools());
            QCOMPARE(v->open_tools()->listed(), listed);
            v->open_tools()->reject();
        }
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
HD_TEST_MAIN(TestChatSettings)
#include "tst_chat_settings.moc"
