/*
 * Gives tests short, typed access to the parts of the agents widgets and of a flow session. Apart
 * from the tone reader, each helper hands find_part an object name and the expected class and
 * returns the pointer it gets, so a test can click or type without knowing the layout. Nothing is
 * cached here: a test that rebuilds a widget should ask again rather than keep an old pointer. The
 * names are plain strings, so renaming an object in a widget breaks its helper when the test runs,
 * not when it compiles.
 */
#pragma once
// The parts of the agents widgets (the view, its cards and front door, the agent library and its
// dialogs) and of a flow session, found by their object names the way a style sheet or a user's
// eye finds them, for tests that drive them.
#include "agents/agent_detail.h"
#include "agents/agent_library.h"
#include "agents/agents_view.h"
#include "agents/findings_list.h"
#include "agents/flow_session.h"
#include "agents/front_door.h"
#include "agents/prompt_edit.h"
#include "agents/publish_dialog.h"
#include "agents/review_dialog.h"
#include "agents/run_log.h"
#include "agents/task_card.h"
#include "agents/task_launcher.h"
#include "tests/support/find_part.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace hd::test {

// A flow session.
inline TaskLauncher* launcher(const FlowSession& s) {
    // The search starts from the session itself, so a test can reach the launcher without having
    // an agents view at hand.
    return find_part<TaskLauncher>(s, "agentsLauncher");
}
// The status line's tone as phones are sent it: "doing", "ok", "bad" or "muted".
inline QString status_tone_of(const FlowSession& s) {
    // A status without a "tone" key reads as an empty string, which a test can tell apart from
    // "muted". A tone that is present but not a string makes value() throw instead of falling
    // back.
    return QString::fromStdString(s.run_status().value("tone", std::string()));
}

// The agents view.
inline RunLog* run_log(const AgentsView& v) {
    return find_part<RunLog>(v, "runLog");
}
inline FrontDoor* front_door(const AgentsView& v) {
    return find_part<FrontDoor>(v, "agentsFrontDoor");
}
inline QStackedWidget* agents_stack(const AgentsView& v) {
    // Type and name have to agree: if the view swapped this stack for another container, the
    // template argument would need to change along with it.
    return find_part<QStackedWidget>(v, "agentsStack");
}
inline QScrollArea* agents_scroll(const AgentsView& v) {
    return find_part<QScrollArea>(v, "agentsScroll");
}
inline QSplitter* agents_splitter(const AgentsView& v) {
    return find_part<QSplitter>(v, "agentsSplitter");
}
inline QPushButton* run_button(const AgentsView& v) {
    return find_part<QPushButton>(v, "agentsRun");
}
inline QPushButton* add_button(const AgentsView& v) {
    return find_part<QPushButton>(v, "agentsAdd");
}
// Looked up as "agentsLibrary", so the function's name and the object's name differ here; search
// for the string when tracing it in the view.
inline QPushButton* agents_button(const AgentsView& v) {
    return find_part<QPushButton>(v, "agentsLibrary");
}
inline QPushButton* ask_button(const AgentsView& v) {
    return find_part<QPushButton>(v, "agentsAsk");
}
inline QPushButton* more_button(const AgentsView& v) {
    return find_part<QPushButton>(v, "agentsMore");
}
inline QLabel* status_label(const AgentsView& v) {
    return find_part<QLabel>(v, "agentsStatus");
}
// Asked for as a bare QWidget, so tests can use just what any widget offers, such as its
// visibility. The two answer buttons are looked up from the view, not from this widget.
inline QWidget* unsupervised_ask(const AgentsView& v) {
    return find_part<QWidget>(v, "unsupervisedAsk");
}
inline QPushButton* allow_button(const AgentsView& v) {
    return find_part<QPushButton>(v, "unsupervisedAllow");
}
inline QPushButton* keep_supervised_button(const AgentsView& v) {
    return find_part<QPushButton>(v, "unsupervisedKeep");
}

// A task card.
inline FindingsList* card_result(const TaskCard& c) {
    // The card helpers start from one card and use fixed names, so with several cards on the view
    // the card passed in decides whose part is found.
    return find_part<FindingsList>(c, "cardResult");
}
inline QComboBox* agent_picker(const TaskCard& c) {
    return find_part<QComboBox>(c, "cardAgent");
}
inline QComboBox* model_picker(const TaskCard& c) {
    return find_part<QComboBox>(c, "cardModel");
}
inline QLabel* card_about(const TaskCard& c) {
    return find_part<QLabel>(c, "cardAbout");
}
// This label and the "cardAbout" one have the same class, so the object name alone tells them
// apart.
inline QLabel* card_label(const TaskCard& c) {
    return find_part<QLabel>(c, "cardLabel");
}
// A QToolButton, unlike the view's own "agentsRun", which is a QPushButton; the two are not
// interchangeable in a helper.
inline QToolButton* card_run(const TaskCard& c) {
    return find_part<QToolButton>(c, "cardRun");
}
inline QToolButton* card_menu(const TaskCard& c) {
    return find_part<QToolButton>(c, "cardMenu");
}
inline QPushButton* card_view_chip(const TaskCard& c) {
    return find_part<QPushButton>(c, "cardViewChip");
}
// Both ports are of class CardPort and differ by name alone; swapping the two strings would still
// compile and would turn a link test around.
inline CardPort* card_in(const TaskCard& c) {
    return find_part<CardPort>(c, "cardIn");
}
inline CardPort* card_out(const TaskCard& c) {
    return find_part<CardPort>(c, "cardOut");
}
inline CornerGrip* card_grip(const TaskCard& c) {
    return find_part<CornerGrip>(c, "cardGrip");
}

// The front door.
inline PromptEdit* door_box(const FrontDoor& d) {
    // Returned as PromptEdit rather than as a base class, so tests can also reach what that class
    // adds.
    return find_part<PromptEdit>(d, "frontDoorBox");
}
inline QPushButton* door_build(const FrontDoor& d) {
    return find_part<QPushButton>(d, "frontDoorBuild");
}
inline QPushButton* door_blank(const FrontDoor& d) {
    return find_part<QPushButton>(d, "frontDoorBlank");
}
inline QLabel* door_note(const FrontDoor& d) {
    return find_part<QLabel>(d, "frontDoorNote");
}

// The agent library window and its detail pane.
inline agents::AgentDetail* library_detail(const agents::AgentLibrary& l) {
    // The step from the window to its pane. The detail helpers below take the pane, so a test that
    // starts from the window chains them, as in detail_save(*library_detail(l)).
    return find_part<agents::AgentDetail>(l, "agentDetail");
}
inline QTreeWidget* library_tree(const agents::AgentLibrary& l) {
    return find_part<QTreeWidget>(l, "agentTree");
}
inline QPushButton* library_new(const agents::AgentLibrary& l) {
    return find_part<QPushButton>(l, "libraryNew");
}
inline QPushButton* library_import(const agents::AgentLibrary& l) {
    return find_part<QPushButton>(l, "libraryImport");
}
inline QPushButton* library_refresh(const agents::AgentLibrary& l) {
    return find_part<QPushButton>(l, "libraryRefresh");
}
inline QPushButton* library_folder(const agents::AgentLibrary& l) {
    return find_part<QPushButton>(l, "libraryFolder");
}
// "Reading the agent folders…", shown while a reading is under way.
inline QLabel* library_reading(const agents::AgentLibrary& l) {
    return find_part<QLabel>(l, "libraryReading");
}
inline QLabel* detail_heading(const agents::AgentDetail& d) {
    return find_part<QLabel>(d, "agentHeading");
}
inline QLabel* detail_notice(const agents::AgentDetail& d) {
    return find_part<QLabel>(d, "agentNotice");
}
inline QLineEdit* detail_name(const agents::AgentDetail& d) {
    return find_part<QLineEdit>(d, "agentName");
}
// A multi-line editor, read with toPlainText(), whereas the description below is a single-line
// field read with text().
inline QPlainTextEdit* detail_summary(const agents::AgentDetail& d) {
    return find_part<QPlainTextEdit>(d, "agentSummary");
}
inline QLineEdit* detail_description(const agents::AgentDetail& d) {
    return find_part<QLineEdit>(d, "agentDescription");
}
inline QLineEdit* detail_tools(const agents::AgentDetail& d) {
    return find_part<QLineEdit>(d, "agentTools");
}
inline QComboBox* detail_model(const agents::AgentDetail& d) {
    return find_part<QComboBox>(d, "agentModel");
}
inline QComboBox* detail_scope(const agents::AgentDetail& d) {
    return find_part<QComboBox>(d, "agentScope");
}
inline QPlainTextEdit* detail_prompt(const agents::AgentDetail& d) {
    return find_part<QPlainTextEdit>(d, "agentPrompt");
}
// Belongs to the detail pane; the window has its own "libraryReading" label, so the two waits are
// checked separately.
inline QLabel* detail_busy(const agents::AgentDetail& d) {
    return find_part<QLabel>(d, "agentBusy");
}
inline QPushButton* detail_export(const agents::AgentDetail& d) {
    return find_part<QPushButton>(d, "agentExport");
}
inline QPushButton* detail_publish(const agents::AgentDetail& d) {
    return find_part<QPushButton>(d, "agentPublish");
}
inline QPushButton* detail_withdraw(const agents::AgentDetail& d) {
    return find_part<QPushButton>(d, "agentWithdraw");
}
inline QPushButton* detail_delete(const agents::AgentDetail& d) {
    return find_part<QPushButton>(d, "agentDelete");
}
// "agentAdd" here and "agentsAdd" on the view are one letter apart and both are QPushButtons, so a
// slip in the string is not caught by the type.
inline QPushButton* detail_add(const agents::AgentDetail& d) {
    return find_part<QPushButton>(d, "agentAdd");
}
inline QPushButton* detail_save(const agents::AgentDetail& d) {
    return find_part<QPushButton>(d, "agentSave");
}

// The publish and review dialogs.
inline QLabel* publish_icon(const agents::PublishDialog& p) {
    // A label, so tests examine what it shows; there is nothing here to click or edit.
    return find_part<QLabel>(p, "publishIcon");
}
inline QPlainTextEdit* publish_file(const agents::PublishDialog& p) {
    return find_part<QPlainTextEdit>(p, "publishFile");
}
inline QLabel* publish_tools(const agents::PublishDialog& p) {
    return find_part<QLabel>(p, "publishTools");
}
inline QLabel* review_warnings(const agents::ReviewDialog& r) {
    return find_part<QLabel>(r, "reviewWarnings");
}
inline QLabel* review_facts(const agents::ReviewDialog& r) {
    return find_part<QLabel>(r, "reviewFacts");
}
// The same class as the publish dialog's "publishFile", but the parameter type keeps a test from
// asking the wrong dialog for it.
inline QPlainTextEdit* review_file(const agents::ReviewDialog& r) {
    return find_part<QPlainTextEdit>(r, "reviewFile");
}
inline QPushButton* review_add(const agents::ReviewDialog& r) {
    return find_part<QPushButton>(r, "reviewAdd");
}

} // namespace hd::test
