/*
 * Builds and runs one project's workspace: a header of labels, group chips and buttons above a
 * stack of dock areas, one per group. The stack, the group names and the chips are parallel lists,
 * so an index means the same group in all three and each change must keep them in step. Layout
 * changes in a group publish the terminal list again and mark the workspace as touched. Theme,
 * font size and agent changes reach each panel through its kind, while the git terminal, which is
 * not a panel, is handled separately. Closing a group asks the user before ending anything;
 * shutdown does not ask.
 */
#include "shell/project_workspace.h"

#include "agent_cli/active_agent.h"
#include "agent_cli/agent_clis.h"
#include "base/docking.h"
#include "base/elided_label.h"
#include "base/folder_dialog.h"
#include "base/keys.h"
#include "base/line_icons.h"
#include "base/live_session.h"
#include "base/palette.h"
#include "base/plain_text.h"
#include "base/unsaved_changes.h"
#include "base/window_keys.h"
#include "shell/folding_button_row.h"
#include "shell/group_chip.h"
#include "shell/group_folder.h"
#include "shell/panel_kinds/panel_kind.h"
#include "shell/workspace_style.h"
#include "terminal/git_status_commands.h"
#include "terminal/git_terminal.h"
#include "terminal/saved_commands.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"
#include "terminal/terminal_panel_style.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace hd {

namespace {
// Up to this width the project name keeps its whole text while the header's buttons fold.
constexpr int NAME_KEEP_WIDTH = 320;
// The same for the branch label, with a smaller share of the header.
constexpr int BRANCH_KEEP_WIDTH = 120;
} // namespace

// Says nothing when the folder exists. Otherwise it blocks until the message is dismissed and
// returns false, so a caller can use it directly as the condition for going on.
bool folder_present_or_warn(QWidget* parent, const Project& project) {
    if (project.exists()) return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Missing folder"),
                    QStringLiteral("%1 no longer exists.").arg(project.path), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // a folder name is never markup
    box.exec();
    return false;
}

ProjectWorkspace::ProjectWorkspace(const Project& p, int font_size, QWidget* parent)
    : QWidget(parent), project_(p), font_size_(font_size) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Must exist before build_header, which ends by restyling the chips and so asks the stack for
    // its current index.
    stack_ = new QStackedWidget(this);
    build_header();
    column->addWidget(header_);
    column->addWidget(stack_, 1);
    // Needs the stack, the header and the chip row, so it follows build_header. From here on there
    // is at least one group, as close_group refuses to close the last.
    add_group(QStringLiteral("Main"));
    setObjectName(QStringLiteral("workspace"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(workspace_background_qss());
    follow_keyboard();
    ready_ = true;
    // The project's entry in the live session file exists before any layout is restored.
    sync_session();
}

ProjectWorkspace::~ProjectWorkspace() {
    // The panels go after the workspace's own part is gone: nothing they raise on their way out
    // may reach it (the kinds' connections call back into it).
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
    // The git terminal lives in the window's content layer, not among our children.
    if (git_term_ && git_term_->parent() != this) {
        // Deleted by hand because another widget is its parent. If that parent has already deleted
        // it, the guarded pointer is null and this is skipped; as a child of the workspace it is
        // left to Qt.
        disconnect(git_term_.data(), nullptr, this, nullptr);
        delete git_term_.data();
    }
}

GitTerminal* ProjectWorkspace::git_terminal() const {
    return git_term_.data();
}

// Brings the git terminal back only if hideEvent was what hid it. One the user had already closed
// stays closed when the workspace is shown again.
void ProjectWorkspace::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (git_term_ && git_term_hidden_with_us_) git_term_->show_panel();
    git_term_hidden_with_us_ = false;
}

void ProjectWorkspace::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // With the workspace as its parent, the git terminal disappears along with it. In the window's
    // content layer it would stay visible over another project, so it is hidden here and the flag
    // records that.
    if (git_term_ && git_term_->parent() != this && git_term_->isVisible()) {
        git_term_->hide();
        git_term_hidden_with_us_ = true;
    }
}

void ProjectWorkspace::build_header() {
    header_ = new QFrame(this);
    header_->setObjectName(QStringLiteral("workspaceHeader"));
    header_->setFixedHeight(36);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(8);

    dot_ = new QLabel(QStringLiteral("●"), header_);
    // Long names and branches end in "…" rather than widening the window.
    auto* name = new ElidedLabel(project_.name, header_);
    name->setObjectName(QStringLiteral("workspaceName"));
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The layout takes room from it only down to this, after the buttons have folded: a name of
    // ordinary length is never cut while a button can still give way.
    name->set_keep_width(NAME_KEEP_WIDTH);
    name->set_own_tooltip(project_.path);
    name_label_ = name;
    git_label_ = new ElidedLabel(QString(), header_);
    // The branch asks for its whole width too (an ignored size would give it none) and keeps
    // enough of it to be recognised.
    git_label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    git_label_->set_keep_width(BRANCH_KEEP_WIDTH);
    git_label_->hide();
    row->addWidget(dot_);
    // A stretch lets them grow to their whole text once every button has its room.
    row->addWidget(name_label_, 1);
    row->addWidget(git_label_, 1);
    row->addSpacing(4);
    chip_row_ = new QHBoxLayout();
    chip_row_->setSpacing(4);
    row->addLayout(chip_row_);

    auto plain_button = [this](const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, header_);
        b->setToolTip(tip);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus); // a click must not take the keyboard from a terminal
        // restyle_header goes through this list, so a button made here gets its style there and
        // again on each theme change.
        header_buttons_.push_back(b);
        return b;
    };
    add_group_btn_ = plain_button(QStringLiteral("+"), QStringLiteral("New group"));
    row->addWidget(add_group_btn_);
    connect(add_group_btn_, &QPushButton::clicked, this, [this] { add_group(); });

    // The panel buttons fold into a menu when the window is narrow, the least used first.
    fold_row_ = new FoldingButtonRow(header_);
    row->addWidget(fold_row_, 1);
    auto button = [this, plain_button](const QString& text, const QString& tip, int fold_rank) {
        QPushButton* b = plain_button(text, tip);
        fold_row_->add_button(b, fold_rank);
        return b;
    };

    teach_btn_ = button(QString(), QString(), 10);
    // Starts out of the row; set_teach_visible brings it in. The text and tooltip, empty until
    // now, come from set_teach_label below.
    fold_row_->set_wanted(teach_btn_, false);
    connect(teach_btn_, &QPushButton::clicked, this, &ProjectWorkspace::teachRequested);
    set_teach_label(get_active_agent());

    claude_md_btn_ = button(QStringLiteral("CLAUDE.md"), QStringLiteral("Open this project's CLAUDE.md"), 7);
    connect(claude_md_btn_, &QPushButton::clicked, this, [this] { open_claude_md(); });
    git_btn_ = button(QStringLiteral("Git"), QStringLiteral("Git commands — click one to run it"), 9);
    // Stays out of the row until set_git_label receives a branch.
    fold_row_->set_wanted(git_btn_, false);
    connect(git_btn_, &QPushButton::clicked, this, &ProjectWorkspace::show_git_menu);
    todo_btn_ = button(QStringLiteral("Todo"),
                       QStringLiteral("This project's todo board (%1)")
                           .arg(shortcut_text(window_keys(WindowKey::TodoBoard).first())),
                       8);
    connect(todo_btn_, &QPushButton::clicked, this, &ProjectWorkspace::todosRequested);
    QPushButton* inspect_btn =
        button(QStringLiteral("Inspect"),
               QStringLiteral("Point at an element on an Android device and send it to "
                              "chat — what it is, and where the project names it"),
               1);
    connect(inspect_btn, &QPushButton::clicked, this, &ProjectWorkspace::inspectRequested);

    // One button per way of opening a panel that its kind offers, in the kinds' own order,
    // with the shortcut the window's Panel menu shows for it.
    std::vector<PanelOffer> offers = panel_offers();
    // The stable sort keeps the kinds' own order for offers with an equal header_place.
    std::stable_sort(offers.begin(), offers.end(), [](const PanelOffer& a, const PanelOffer& b) {
        return a.header_place < b.header_place;
    });
    for (const PanelOffer& offer : offers) {
        // An offer with neither text nor icon gets no button in the header.
        if (offer.button.isEmpty() && offer.icon.isEmpty()) continue;
        const QList<QKeySequence> keys = window_keys(offer.key);
        const QString tip = keys.isEmpty()
                                ? offer.tooltip
                                : QStringLiteral("%1 (%2)").arg(offer.tooltip, shortcut_text(keys.first()));
        QPushButton* b = button(offer.icon.isEmpty() ? offer.button : QString(), tip, offer.fold_rank);
        b->setObjectName(QStringLiteral("offer_") + offer.id);
        if (!offer.icon.isEmpty()) {
            b->setFixedWidth(30);
            b->setAccessibleName(offer.menu); // what screen readers say for the icon
            // Remembered with its icon name so that restyle_header can draw the icon again in the
            // current theme's colour.
            icon_buttons_.emplace_back(b, offer.icon);
        }
        // The lambda takes its own copy of the open function, since the list of offers ends with
        // this method.
        connect(b, &QPushButton::clicked, this, [this, open = offer.open] { open(*this); });
    }
    restyle_header();
}

// Also used for theme changes, so it sets every style that depends on the palette or the project's
// colour. The teach button is left out of the loop because its look follows the agent instead.
void ProjectWorkspace::restyle_header() {
    header_->setStyleSheet(header_qss());
    dot_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; background: transparent;").arg(project_.hex()));
    name_label_->setStyleSheet(name_label_qss());
    git_label_->setStyleSheet(git_label_qss());
    for (QPushButton* b : header_buttons_)
        if (b != teach_btn_) b->setStyleSheet(header_button_qss(project_.hex()));
    teach_btn_->setStyleSheet(teach_button_qss(teach_agent_));
    for (const auto& [b, icon] : icon_buttons_)
        b->setIcon(QIcon(line_icon(icon, 12, colors().TEXT_DIM)));
    restyle_chips();
}

QLabel* ProjectWorkspace::git_label() const {
    return git_label_;
}

void ProjectWorkspace::set_teach_visible(bool missing) {
    fold_row_->set_wanted(teach_btn_, missing);
}

void ProjectWorkspace::set_teach_label(const QString& agent) {
    const AgentCli& cli = agent_cli(agent);
    // The name is kept so that restyle_header can style the button again later without being told
    // the agent.
    teach_agent_ = cli.name;
    teach_btn_->setText(QStringLiteral("Teach ") + cli.short_label);
    teach_btn_->setToolTip(QStringLiteral("Let %1 configure this workspace").arg(cli.label));
    teach_btn_->setStyleSheet(teach_button_qss(teach_agent_));
}

// An empty text means there is no branch to show: the label is hidden and the Git button leaves
// the row with it.
void ProjectWorkspace::set_git_label(const QString& text, const QString& detail) {
    git_label_->set_full_text(text);
    git_label_->set_own_tooltip(detail.isEmpty() ? QStringLiteral("Current branch") : detail);
    git_label_->setVisible(!text.isEmpty());
    fold_row_->set_wanted(git_btn_, !text.isEmpty());
}

// ---- groups

DockArea* ProjectWorkspace::dock() const {
    return qobject_cast<DockArea*>(stack_->currentWidget());
}

// In stack order, so position i here matches names_[i] and chips_[i].
std::vector<DockArea*> ProjectWorkspace::docks() const {
    std::vector<DockArea*> out;
    for (int i = 0; i < stack_->count(); ++i)
        out.push_back(qobject_cast<DockArea*>(stack_->widget(i)));
    return out;
}

int ProjectWorkspace::group_count() const {
    return stack_->count();
}
int ProjectWorkspace::active_group() const {
    return stack_->currentIndex();
}
// Returns -1 for null and for an area that is not in the stack; callers use this to test whether
// an area is one of the workspace's groups.
int ProjectWorkspace::group_index(const DockArea* area) const {
    for (int i = 0; i < stack_->count(); ++i)
        if (stack_->widget(i) == area) return i;
    return -1;
}
QString ProjectWorkspace::group_name(int index) const {
    return names_.value(index);
}
GroupChip* ProjectWorkspace::chip(int index) const {
    return index >= 0 && index < int(chips_.size()) ? chips_[size_t(index)] : nullptr;
}

void ProjectWorkspace::wire_group(DockArea* area) {
    connect(area, &DockArea::layoutChanged, this, [this] {
        terminals_.publish(); // a pane came, went or moved
        touch();
    });
    connect(area, &DockArea::panelActivated, this, &ProjectWorkspace::on_panel_activated);
}

// An empty name becomes a numbered one: with two groups already there, the new one is "group 3".
// The stack, the names and the chips each gain an entry before set_group or touch runs, so those
// see the lists in step.
DockArea* ProjectWorkspace::add_group(const QString& name, bool activate) {
    const QString group_name = name.isEmpty() ? QStringLiteral("group %1").arg(group_count() + 1) : name;
    auto* area = new DockArea(project_.hex(), this);
    wire_group(area);
    stack_->addWidget(area);
    names_ << group_name;
    auto* c = new GroupChip(group_name, header_);
    chips_.push_back(c);
    chip_row_->addWidget(c, 0, Qt::AlignVCenter);
    // Signals find the chip's position when they arrive, so chips keep working after others close.
    auto index_of = [this, c] {
        for (size_t i = 0; i < chips_.size(); ++i)
            if (chips_[i] == c) return int(i);
        // A chip no longer in the list gives -1, which the range check in each of the methods
        // connected below turns into no action.
        return -1;
    };
    connect(c, &QPushButton::clicked, this, [this, index_of] { set_group(index_of()); });
    connect(c, &GroupChip::renameRequested, this, [this, index_of] { ask_rename_group(index_of()); });
    connect(c, &GroupChip::closeRequested, this, [this, index_of] { close_group(index_of()); });
    connect(c, &GroupChip::cwdRequested, this, [this, index_of] { ask_group_cwd(index_of()); });
    connect(c, &GroupChip::cwdCleared, this, [this, index_of] { set_group_cwd(index_of(), QString()); });
    if (activate)
        set_group(group_count() - 1);
    else
        restyle_chips();
    touch();
    return area;
}

void ProjectWorkspace::set_group(int index) {
    if (index < 0 || index >= group_count()) return;
    stack_->setCurrentIndex(index);
    restyle_chips();
    touch();
}

void ProjectWorkspace::rename_group(int index, const QString& name) {
    // Spaces around the name are dropped, and a name that is blank after that leaves the old one
    // in place.
    const QString trimmed = name.trimmed();
    if (index < 0 || index >= group_count() || trimmed.isEmpty()) return;
    names_[index] = trimmed;
    chips_[size_t(index)]->setText(trimmed);
    touch();
}

void ProjectWorkspace::ask_rename_group(int index) {
    if (index < 0 || index >= group_count()) return;
    bool ok = false;
    const QString answer =
        QInputDialog::getText(this, QStringLiteral("Rename group"), QStringLiteral("Group name:"),
                              QLineEdit::Normal, names_[index], &ok);
    if (ok) rename_group(index, answer);
}

// Works in three stages: ask about running agents and unsaved edits, end and remove the panels,
// then take the group out of the stack, names and chips. The last remaining group cannot be
// closed.
void ProjectWorkspace::close_group(int index) {
    if (group_count() <= 1 || index < 0 || index >= group_count()) return;
    DockArea* area = docks()[size_t(index)];
    const QList<DockPanel*> panels = area->panels();
    // An agent at work in it is asked about as when its pane closes; then unsaved edits.
    const QPointer<DockArea> still(area);
    // The questions can keep a dialog open while other events run, so the group may have been
    // deleted or moved meanwhile. The pointer and range are tested first, so the final comparison
    // never indexes past the list.
    auto gone = [&] { return !still || index >= group_count() || docks()[size_t(index)] != area; };
    if (!may_end_agents({panels.begin(), panels.end()}, QStringLiteral("Close group")) || gone()) return;
    // Read again because panes may have closed or been added while the first question was open.
    const QList<DockPanel*> left = area->panels();
    if (!may_close_panels(this, {left.begin(), left.end()}) || gone()) return;
    for (DockPanel* panel : area->panels()) {
        // Cleared before the panel goes, so active_ does not point to a deleted panel; the null
        // also triggers the search for a new active pane below.
        if (panel == active_) active_ = nullptr;
        closing_panels_.emplace_back(panel);
        panel->shutdown();
        area->remove_panel(panel);
        panel->deleteLater();
    }
    // Has to be read before removeWidget, which changes the stack's current index.
    const bool was_shown = index == active_group();
    stack_->removeWidget(area);
    // Taking a widget out of the stack does not delete it. The deferred delete lets signal
    // handlers still running on the area finish first; the chip below is treated the same way, as
    // its own signal may have started this call.
    area->deleteLater();
    names_.removeAt(index);
    GroupChip* c = chips_[size_t(index)];
    chips_.erase(chips_.begin() + index);
    chip_row_->removeWidget(c);
    c->deleteLater();
    // The group that moved into the freed place is shown, or the new last one. Closing index 2 of
    // three groups leaves two, and min(2, 1) shows index 1; closing index 0 shows the former index
    // 1.
    if (was_shown) stack_->setCurrentIndex(std::min(index, group_count() - 1));
    // If the active panel went with the group, the first terminal in the remaining groups takes
    // over. With no terminal left, nothing becomes active.
    if (!active_) {
        for (DockPanel* panel : all_panels())
            if (is_terminal(panel)) {
                make_active(panel);
                break;
            }
    }
    restyle_chips();
    touch();
}

void ProjectWorkspace::restyle_chips() {
    const int shown = active_group();
    // Every chip is styled again, as a change of group affects both the chip left and the one
    // entered. The new style can change a chip's size, so the layout is told to measure again.
    for (size_t i = 0; i < chips_.size(); ++i) {
        chips_[i]->setStyleSheet(chip_qss(int(i) == shown, project_.hex()));
        chips_[i]->updateGeometry();
    }
    if (chip_row_) chip_row_->invalidate();
}

// Makes the row follow the order of chips_. addWidget appends, so all chips are taken out first
// and then added back in list order.
void ProjectWorkspace::rebuild_chip_row() {
    for (GroupChip* c : chips_)
        chip_row_->removeWidget(c);
    for (GroupChip* c : chips_)
        chip_row_->addWidget(c, 0, Qt::AlignVCenter);
    chip_row_->invalidate();
}

// ---- working folders

QString ProjectWorkspace::group_cwd(const DockArea* area) const {
    const int index = group_index(area);
    const DockArea* group = index >= 0 ? area : dock();
    return resolve_group_cwd(group ? group->cwd : QString(), project_.path, config().home);
}

QString ProjectWorkspace::group_cwd_at(int index) const {
    // An index outside the groups also means the shown group, through the null case of group_cwd.
    if (index < 0 || index >= group_count()) return group_cwd(nullptr);
    return group_cwd(docks()[size_t(index)]);
}

void ProjectWorkspace::set_group_cwd(int index, const QString& path) {
    if (index < 0 || index >= group_count()) return;
    DockArea* area = docks()[size_t(index)];
    const QString stored = store_group_cwd(path, project_.path, config().home);
    // Compared in stored form, so choosing the folder already in use changes nothing and does not
    // touch the workspace.
    if (stored == area->cwd) return;
    area->cwd = stored;
    mark_group_cwd(index);
    touch();
}

void ProjectWorkspace::ask_group_cwd(int index) {
    if (index < 0 || index >= group_count()) return;
    const QString folder = ask_folder(this, QStringLiteral("Working directory for “%1”").arg(names_[index]),
                                      group_cwd_at(index));
    // An empty answer means no folder was chosen and keeps the current one. Clearing the folder
    // goes through the chip's cwdCleared signal instead.
    if (!folder.isEmpty()) set_group_cwd(index, folder);
}

// Reads the stored folder from the area, so it must run after that has been set. The tooltip shows
// the resolved path, and only for a group with a folder of its own.
void ProjectWorkspace::mark_group_cwd(int index) {
    if (index < 0 || index >= group_count()) return;
    GroupChip* c = chips_[size_t(index)];
    c->set_has_cwd(!docks()[size_t(index)]->cwd.isEmpty());
    c->setToolTip(c->has_cwd() ? plain_tip(QStringLiteral("New panes start in %1").arg(group_cwd_at(index)))
                               : QString());
}

Json ProjectWorkspace::commands() const {
    return dock() ? *dock()->commands : Json::array();
}

void ProjectWorkspace::set_commands(const Json& commands) {
    // Replaces the value behind the group's pointer, not the pointer itself.
    if (group_count() > 0) *docks()[0]->commands = clean_commands(commands);
}

// ---- fan-out and shutdown

void ProjectWorkspace::apply_theme() {
    restyle_header();
    setStyleSheet(workspace_background_qss());
    for (DockArea* area : docks())
        area->restyle();
    // The git terminal is no dock panel and does not appear in all_panels, so it is updated on its
    // own here and in set_font_size.
    if (git_term_) git_term_->apply_theme();
    for (DockPanel* panel : all_panels())
        kind_of(*panel).apply_theme(*panel);
}

void ProjectWorkspace::apply_agent(const QString& agent) {
    for (DockPanel* panel : all_panels())
        kind_of(*panel).apply_agent(*panel, agent);
    set_teach_label(agent);
}

void ProjectWorkspace::set_font_size(int size) {
    // Kept for later use as well: a git terminal first opened after this starts at the stored
    // size.
    font_size_ = size;
    for (DockPanel* panel : all_panels())
        kind_of(*panel).set_font_size(*panel, size);
    if (git_term_) git_term_->set_font_size(size);
}

void ProjectWorkspace::show_git_menu() {
    auto* menu = new QMenu(this);
    menu->setStyleSheet(terminal_menu_qss()); // the same chrome menu as the panes' own
    for (const GitMenuRow& row : GIT_COMMANDS) {
        if (row.is_separator()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(row.label));
        action->setToolTip(plain_tip(QString::fromUtf8(row.command)));
        const QString command = QString::fromUtf8(row.command);
        // The command is resolved on the click, not when the menu is built. An empty result runs
        // nothing, as run_git_command returns at once.
        connect(action, &QAction::triggered, this,
                [this, command] { run_git_command(resolve_git_command(this, command)); });
    }
    menu->setToolTipsVisible(true);
    // Folded into the header's menu, the button has no place of its own: the menu's button stands in.
    QWidget* anchor = git_btn_->isVisible() ? static_cast<QWidget*>(git_btn_)
                                            : static_cast<QWidget*>(fold_row_->more_button());
    // exec blocks until the menu closes, so the chosen action has been handled before the menu is
    // given up for deletion.
    menu->exec(anchor->mapToGlobal(QPoint(0, anchor->height() + 2)));
    menu->deleteLater();
}

void ProjectWorkspace::run_git_command(const QString& command) {
    if (command.isEmpty()) return;
    // Created on the first command and reused for later ones. The guarded pointer becomes null if
    // the terminal was deleted along with its parent, and a new one is then made.
    if (!git_term_) {
        // In the window's content layer, where the todo board floats too, so that raising it
        // brings it above an open board.
        QWidget* layer = this;
        // Only a main window whose central widget contains this workspace provides the layer.
        // Otherwise the workspace is the parent, the case that hideEvent and the destructor tell
        // apart by comparing parents.
        if (auto* main = qobject_cast<QMainWindow*>(window());
            main && main->centralWidget() && main->centralWidget()->isAncestorOf(this))
            layer = main->centralWidget();
        git_term_ = new GitTerminal(project_, font_size_, layer);
        git_term_->park(QStringLiteral("center"));
    }
    git_term_->run(command);
}

void ProjectWorkspace::shutdown() {
    // Set before anything ends, so that publish does nothing when closing panes change the layout.
    closing_ = true;
    terminals_.withdraw(); // phones no longer reach a closing project's shells
    // Shells first, in panel order: each hang-up closes its pane, which no longer saves.
    for (TerminalPanel* t : terminals_.panels())
        t->terminal()->shutdown();
    if (git_term_) git_term_->shutdown();
    // Terminals were ended above and are passed over here, so none is shut down twice.
    for (DockPanel* panel : all_panels())
        if (!is_terminal(panel)) panel->shutdown();
    // Comes after every panel has been shut down, so the project's entry is not removed while
    // panes are still ending.
    clear_session(project_.path);
}

} // namespace hd
