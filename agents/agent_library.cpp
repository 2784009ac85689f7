// The agent library window: the tree, its rebuilds, the selection and every action of the detail
// pane, with the catalog's answers applied as they come.
#include "agents/agent_library.h"

#include "agents/agent_detail.h"
#include "agents/publish_dialog.h"
#include "agents/review_dialog.h"
#include "base/background_work.h"
#include "base/desktop_open.h"
#include "base/palette.h"
#include "base/plain_text.h"
#include "base/remote_settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

namespace hd::agents {

namespace {

// Data stored on tree rows. The key's type follows the kind: an agent row holds the bare name, an
// entry or submission row holds its index in entries_ or mine_. Headings and placeholder rows hold
// neither, which is how on_current_changed tells that there is nothing to show for them.
enum Role { KIND_ROLE = Qt::UserRole, KEY_ROLE };

// The kinds start at 1 because toInt() on a row without a kind gives 0, so a heading can't be
// mistaken for one of these.
constexpr int ROW_AGENT = 1;
constexpr int ROW_ENTRY = 2;
constexpr int ROW_SUBMISSION = 3;

// Gives an empty string for a value that isn't an object, a missing key or a value that isn't a
// string. The type is tested before get<std::string>(), which throws on a mismatch, so odd server
// data can't end a tree rebuild with an exception.
QString json_text(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// A submission without a readable status counts as pending, so its row still gets a mark and a
// tip.
QString submission_status(const Json& sub) {
    const QString s = json_text(sub, "status");
    return s.isEmpty() ? QStringLiteral("pending") : s;
}

} // namespace

// Builds the widgets, then the connections, and calls restyle() and reload() last: restyle() needs
// detail_, and reload() needs the reading label, the tree and the catalog with its answers already
// connected.
AgentLibrary::AgentLibrary(const QString& accent, const QString& project_path, QWidget* parent)
    : QDialog(parent), accent_(accent), project_(project_path) {
    setWindowTitle(QStringLiteral("Agents"));
    setModal(false);
    resize(880, 580);
    // Closing hides the window and keeps the object, so the lists already read are still there
    // when it is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter_);

    auto* left = new QWidget(splitter_);
    auto* left_column = new QVBoxLayout(left);
    left_column->setContentsMargins(0, 0, 0, 0);
    left_column->setSpacing(6);
    auto* buttons = new QHBoxLayout();
    auto button = [&](const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, left);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(22);
        // Push buttons in a QDialog are auto-default, so without this Enter in a form field could
        // press one of them.
        b->setAutoDefault(false);
        b->setToolTip(tip);
        buttons->addWidget(b);
        return b;
    };
    new_button_ = button(QStringLiteral("New"), QStringLiteral("Write a new agent for this project"));
    new_button_->setObjectName(QStringLiteral("libraryNew"));
    import_button_ =
        button(QStringLiteral("Import…"), QStringLiteral("Bring in an agent file you were given"));
    import_button_->setObjectName(QStringLiteral("libraryImport"));
    refresh_button_ =
        button(QStringLiteral("Refresh"), QStringLiteral("Look again on disk and on the server"));
    refresh_button_->setObjectName(QStringLiteral("libraryRefresh"));
    folder_button_ = button(QStringLiteral("Folder"),
                            QStringLiteral("Open this project's agents folder in the file manager"));
    folder_button_->setObjectName(QStringLiteral("libraryFolder"));
    buttons->addStretch(1);
    left_column->addLayout(buttons);
    reading_label_ = new QLabel(QString::fromUtf8("Reading the agent folders…"), left);
    reading_label_->setObjectName(QStringLiteral("libraryReading"));
    reading_label_->setTextFormat(Qt::PlainText);
    reading_label_->hide();
    left_column->addWidget(reading_label_);
    tree_ = new QTreeWidget(left);
    tree_->setObjectName(QStringLiteral("agentTree"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setIndentation(12);
    left_column->addWidget(tree_, 1);

    detail_ = new AgentDetail(accent_, splitter_);
    detail_->setObjectName(QStringLiteral("agentDetail"));
    // The lambda looks at `runner` when a dialog is opened, not now, so a runner set after
    // construction also serves the detail pane's dialogs.
    detail_->runner = [this](QDialog* d) { return runner ? runner(d) : d->exec(); };
    splitter_->addWidget(left);
    splitter_->addWidget(detail_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({280, 600});

    catalog_ = new Catalog(this);
    connect(catalog_, &Catalog::indexReady, this, &AgentLibrary::on_index);
    connect(catalog_, &Catalog::mineReady, this, &AgentLibrary::on_mine);
    connect(catalog_, &Catalog::agentReady, this, &AgentLibrary::on_agent);
    connect(catalog_, &Catalog::published, this, &AgentLibrary::on_published);
    connect(catalog_, &Catalog::withdrawn, this, &AgentLibrary::on_withdrawn);

    // Qt reports the new current row on the mouse press and the click on release, so
    // on_current_changed has normally set shown_item_ by the time on_clicked compares against it.
    connect(tree_, &QTreeWidget::currentItemChanged, this, &AgentLibrary::on_current_changed);
    connect(tree_, &QTreeWidget::itemClicked, this, &AgentLibrary::on_clicked);
    connect(new_button_, &QPushButton::clicked, this, &AgentLibrary::new_agent);
    connect(import_button_, &QPushButton::clicked, this, &AgentLibrary::import_agent);
    connect(refresh_button_, &QPushButton::clicked, this, &AgentLibrary::reload);
    connect(folder_button_, &QPushButton::clicked, this,
            [this] { open_with_desktop(reveal_dir(project_, QString::fromLatin1(PROJECT))); });

    // dirty_ is the one record of unsaved edits. Rebuilds, publishing, closing and row changes all
    // consult it, and show_installed, new_agent, a discard and a delete clear it.
    connect(detail_, &AgentDetail::dirtied, this, [this] { dirty_ = true; });
    // The slot runs inside the emit, so last_save_ok_ already holds the outcome when control
    // returns to whoever asked for the save. settle_edits depends on this.
    connect(detail_, &AgentDetail::saveRequested, this,
            [this](const Agent& a, const QString& scope) { last_save_ok_ = save_agent(a, scope); });
    connect(detail_, &AgentDetail::installRequested, this, &AgentLibrary::download_selected);
    connect(detail_, &AgentDetail::exportRequested, this, &AgentLibrary::export_current);
    connect(detail_, &AgentDetail::publishRequested, this, &AgentLibrary::publish_current);
    connect(detail_, &AgentDetail::withdrawRequested, this, &AgentLibrary::withdraw_selected);
    connect(detail_, &AgentDetail::deleteRequested, this, &AgentLibrary::delete_current);
    connect(&theme_events(), &ThemeEvents::applied, this, &AgentLibrary::restyle);

    restyle();
    reload();
}

// The catalog is a child object, deleted by the QObject base only after this class's own members
// are gone. Stopping it here happens while the members its answers write to still exist.
AgentLibrary::~AgentLibrary() {
    catalog_->stop();
}

void AgentLibrary::restyle() {
    const Colors& c = colors();
    // The button style is appended after arg() has run, so any percent sign in it is left alone.
    setStyleSheet(
        QStringLiteral("QDialog { background: %1; }"
                       "QTreeWidget { background: %2; color: %3; border: 1px solid %4; border-radius: 6px;"
                       " font-size: 11px; }"
                       "QTreeWidget::item:selected { background: %5; color: %6; }")
            .arg(c.SURFACE_TERM, c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER, accent_) +
        library_button_style(accent_));
    detail_->restyle(accent_);
}

// Shows a message box and returns the button chosen, as a QMessageBox::StandardButton value. A set
// `runner` takes the place of exec() and must return the same kind of value. With `rich` the text
// is read as HTML, so callers escape names and paths before putting them in.
int AgentLibrary::ask(int icon, const QString& title, const QString& text, bool rich, int buttons,
                      int default_button) {
    QMessageBox box(QMessageBox::Icon(icon), title, text, QMessageBox::StandardButtons(buttons), this);
    box.setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    // Zero means no preference, and Qt picks the default button.
    if (default_button) box.setDefaultButton(QMessageBox::StandardButton(default_button));
    return runner ? runner(&box) : box.exec();
}

void AgentLibrary::warn(const QString& title, const QString& text, bool rich) {
    ask(QMessageBox::Warning, title, text, rich, QMessageBox::Ok, 0);
}

// The name of the agent on disk that is shown, or empty for a new agent, an entry, a submission or
// nothing. It is the stored name, not the one being typed, so a half-finished rename still finds
// its row in a rebuild.
QString AgentLibrary::current_name() const {
    if (kind_ != Kind::Agent) return {};
    if (current_new_) return {};
    return current_agent_.name;
}

// Starts up to three independent lookups: the folders, the catalog index and the user's own
// submissions. They may finish in any order, and each answer rebuilds the tree with whatever the
// others have delivered so far. Earlier lists stay visible meanwhile.
void AgentLibrary::reload() {
    read_agents();
    catalog_->refresh(catalog_base_);
    // The sign-in token is read once per run, off this thread: ask for "Published by me" once it is known.
    remote::when_tokens_loaded(this, [this] {
        if (signed_in()) catalog_->refresh_mine(catalog_base_);
    });
}

// Numbers each reading so that late results can be told apart. After two quick reloads the
// readings are 1 and 2 and readings_asked_ is 2: result 1 is dropped by take_listing, and result 2
// is shown. The label stays up until then.
void AgentLibrary::read_agents() {
    const int asked = ++readings_asked_;
    reading_label_->show();
    if (reading_shown_ == 0) {
        // The first time, the tree says what it is waiting for.
        guard_ = true;
        rebuild_tree(current_name(), false);
        guard_ = false;
    }
    // The work gets its own copy of the project path and touches no member of the window. The
    // listing is handed to take_listing along with the number it was asked under.
    run_in_background(
        this, [project = project_] { return list_agents(project, SCOPES); },
        [this, asked](Listing listing) { take_listing(asked, std::move(listing)); });
}

void AgentLibrary::take_listing(int asked, Listing listing) {
    // A reading overtaken by a later one is left for that one.
    if (asked != readings_asked_) return;
    // Any accepted number is above zero, which ends the "reading…" placeholder in rebuild_tree for
    // good.
    reading_shown_ = asked;
    reading_label_->hide();
    installed_ = std::move(listing.agents);
    problems_ = std::move(listing.problems);
    // Taken and emptied in one step, so a requested selection is used once. An overtaken reading
    // returns earlier and leaves it for the reading that is accepted.
    const QString select = std::exchange(select_after_, QString());
    guard_ = true;
    rebuild_tree(current_name(), false);
    guard_ = false;
    // Done after the rebuild, because the rebuild deletes the old rows and the wanted agent may
    // have a row only in the new tree.
    if (!select.isEmpty()) select_agent_row(select);
    emit agentsRead();
}

// Throws away all rows and builds them again from installed_, entries_, mine_ and problems_, then
// restores the selection. `keep` names the agent to select again, and `reshow` also reloads its
// form from installed_. Pointers to tree items held across this call are dead; shown_item_ is
// reset here and set again at the end.
void AgentLibrary::rebuild_tree(const QString& keep, bool reshow) {
    const bool was_guarded = guard_;
    // Clearing the tree and setting the current row both emit currentItemChanged, which
    // on_current_changed ignores while guard_ is set. The old value is put back on both ways out,
    // since a caller may be holding the guard itself.
    guard_ = true;
    tree_->clear();
    shown_item_ = nullptr;
    const QString muted = colors().TEXT_MUTED;
    auto group = [&](const QString& title, const QString& tip) {
        auto* g = new QTreeWidgetItem(tree_, {title});
        // Enabled but not selectable, so a heading shows its tip without becoming a selection.
        g->setFlags(Qt::ItemIsEnabled);
        g->setForeground(0, QColor(muted));
        g->setToolTip(0, tip);
        g->setExpanded(true);
        return g;
    };
    const QString click = QStringLiteral(". Click one to add a task for it to the flow.");
    if (reading_shown_ == 0) {
        // Nothing read yet: the folders are not called empty.
        QTreeWidgetItem* g =
            group(QStringLiteral("THIS PROJECT"), QStringLiteral("Agents in .claude/agents"));
        auto* row = new QTreeWidgetItem(g, {QString::fromUtf8("reading…")});
        row->setFlags(Qt::NoItemFlags);
    }
    for (const QString& scope : SCOPES) {
        // The heading is made when the first agent of the scope turns up, so a scope without
        // agents gets no heading.
        QTreeWidgetItem* g = nullptr;
        for (const Agent& a : installed_) {
            if (a.scope != scope) continue;
            if (!g)
                g = group(scope == QLatin1String(PROJECT) ? QStringLiteral("THIS PROJECT")
                                                          : QStringLiteral("ALL MY PROJECTS"),
                          (scope == QLatin1String(PROJECT)
                               ? QStringLiteral("Agents in .claude/agents — checked in with the repo")
                               : QStringLiteral(
                                     "Agents in ~/.claude/agents — yours on every project on this machine")) +
                              click);
            auto* row = new QTreeWidgetItem(
                g, {a.name + (a.warnings().isEmpty() ? QString() : QStringLiteral("  ⚠"))});
            row->setData(0, KIND_ROLE, ROW_AGENT);
            // The label may end in a warning mark, so lookups compare this bare name and not the
            // text of the row.
            row->setData(0, KEY_ROLE, a.name);
            const QString about = !a.summary.isEmpty()       ? a.summary
                                  : !a.description.isEmpty() ? a.description
                                                             : QStringLiteral("no description");
            row->setToolTip(0, plain_tip(about));
        }
        if (g) g->setExpanded(true);
    }

    // Fill in what is installed, then list the catalog.
    for (Entry& e : entries_) {
        // Worked out afresh on each rebuild, so an agent deleted from disk loses its mark.
        // Matching is by name alone, whatever the scope, and the first match supplies the version.
        e.installed = false;
        e.installed_version.clear();
        for (const Agent& a : installed_)
            if (a.name == e.name) {
                e.installed = true;
                e.installed_version = a.extra_value(QStringLiteral("version"));
                break;
            }
    }
    QTreeWidgetItem* more =
        group(QStringLiteral("MORE AGENTS"),
              QStringLiteral("Agents published on the harrowdeck server. Add one to get an editable copy."));
    // Three cases: no answer yet, an answer with an error, and a list. The heading is there in all
    // of them, so the user can see why no agents are listed.
    if (!index_answered_) {
        auto* row = new QTreeWidgetItem(more, {QStringLiteral("loading…")});
        row->setFlags(Qt::NoItemFlags);
    } else if (!index_error_.isEmpty()) {
        auto* row = new QTreeWidgetItem(more, {index_error_});
        row->setFlags(Qt::NoItemFlags);
        row->setToolTip(0, plain_tip(index_error_));
    } else {
        for (int i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            QString text = e.name;
            // An installed entry gets ↻ when outdated() holds and ✓ otherwise; one that isn't
            // installed shows its plain name.
            if (e.installed) text += e.outdated() ? QStringLiteral("  ↻") : QStringLiteral("  ✓");
            auto* row = new QTreeWidgetItem(more, {text});
            row->setData(0, KIND_ROLE, ROW_ENTRY);
            // The index stays valid because on_index, which replaces entries_, rebuilds the tree
            // before it returns.
            row->setData(0, KEY_ROLE, i);
            const QString about = !e.summary.isEmpty() ? e.summary : e.description;
            if (!about.isEmpty()) row->setToolTip(0, plain_tip(about));
        }
    }
    more->setExpanded(true);

    // Unlike the catalog group, this one is left out when empty, which also covers being signed
    // out and a failed listing.
    if (!mine_.isEmpty()) {
        QTreeWidgetItem* g =
            group(QStringLiteral("PUBLISHED BY ME"),
                  QStringLiteral("Agents you offered to the library. Each one is read by a person "
                                 "before anyone else can install it."));
        for (int i = 0; i < mine_.size(); ++i) {
            const QString name = json_text(mine_[i], "name");
            const QString status = submission_status(mine_[i]);
            auto* row = new QTreeWidgetItem(g, {(name.isEmpty() ? QStringLiteral("?") : name) +
                                                QStringLiteral("  ") + status_mark(status)});
            row->setData(0, KIND_ROLE, ROW_SUBMISSION);
            row->setData(0, KEY_ROLE, i);
            row->setToolTip(0, plain_tip(status_word(status)));
        }
        g->setExpanded(true);
    }

    if (!problems_.isEmpty()) {
        QTreeWidgetItem* g =
            group(QStringLiteral("WON'T LOAD"),
                  QStringLiteral("Files in an agents folder that could not be read as an agent"));
        for (const QString& p : problems_) {
            // The label is the text before the first colon and the tip has all of it: "bad.md: no
            // name" is listed as "bad.md". The row gets no kind, so choosing it leaves the detail
            // pane alone.
            auto* row = new QTreeWidgetItem(g, {p.section(QLatin1Char(':'), 0, 0)});
            row->setFlags(Qt::ItemIsEnabled);
            row->setForeground(0, QColor(QStringLiteral("#ef4444")));
            row->setToolTip(0, plain_tip(p));
        }
        g->setExpanded(true);
    }

    // Select the kept agent again.
    QTreeWidgetItem* kept = nullptr;
    if (!keep.isEmpty())
        for (QTreeWidgetItemIterator it(tree_); *it; ++it)
            if ((*it)->data(0, KIND_ROLE).toInt() == ROW_AGENT &&
                (*it)->data(0, KEY_ROLE).toString() == keep) {
                kept = *it;
                break;
            }

    if (dirty_) {
        // A form with unsaved edits is never replaced by a rebuild: its row stays marked (when it
        // has one) and the form keeps what was typed.
        if (kept)
            tree_->setCurrentItem(kept);
        else if (kind_ == Kind::Agent && !current_new_) {
            tree_->setCurrentItem(nullptr);
        }
        // The old pointer died with clear(), so it is taken again from the tree. It is null when
        // the edited agent has no row.
        shown_item_ = tree_->currentItem();
        guard_ = was_guarded;
        return;
    }
    if (kept) {
        tree_->setCurrentItem(kept);
        shown_item_ = kept;
        // Set when a catalog answer caused the rebuild, not after a folder reading. Reloading the
        // form can't lose edits here, because the dirty case has already returned.
        if (reshow)
            for (const Agent& a : installed_)
                if (a.name == keep) show_installed(a);
    } else {
        // Nothing to keep: the agent's row is gone, or an entry or submission was shown, whose
        // index may no longer fit the new lists. The state and the pane are emptied together.
        tree_->setCurrentItem(nullptr);
        kind_ = Kind::None;
        current_new_ = false;
        current_entry_.reset();
        // Before the first reading the pane is told that agents exist, so it doesn't treat folders
        // that are still being read as empty.
        detail_->show_nothing(!installed_.empty() || reading_shown_ == 0);
    }
    guard_ = was_guarded;
}

// Makes an agent from disk the current one, changing the state and the form together. It drops
// unsaved edits without asking, so a caller has to save or settle them first.
void AgentLibrary::show_installed(const Agent& a) {
    kind_ = Kind::Agent;
    current_agent_ = a;
    current_new_ = false;
    dirty_ = false;
    detail_->show_agent(a, shadowed_by(project_, a.name, a.scope));
}

// Moves the selection under the guard and then fills the form itself, since on_current_changed is
// muted. If the name is not in installed_, the row and the form both stay as they were.
void AgentLibrary::select_agent_row(const QString& name) {
    const bool was = guard_;
    guard_ = true;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, KIND_ROLE).toInt() == ROW_AGENT && (*it)->data(0, KEY_ROLE).toString() == name) {
            tree_->setCurrentItem(*it);
            shown_item_ = *it;
            break;
        }
    guard_ = was;
    for (const Agent& a : installed_)
        if (a.name == name) show_installed(a);
}

// Returns true when the caller may replace the form: there were no edits, they were discarded, or
// they were saved. Cancel, or a save that didn't go through, gives false, and the caller must then
// leave the form alone.
bool AgentLibrary::settle_edits() {
    if (!dirty_ || kind_ != Kind::Agent) return true;
    const QString name = detail_->edited_name().trimmed();
    const int answer =
        ask(QMessageBox::Question, QStringLiteral("Save your changes?"),
            QStringLiteral("<b>%1</b> has unsaved changes.")
                .arg(name.isEmpty() ? QStringLiteral("This agent") : name.toHtmlEscaped()),
            true, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard) {
        // Clearing the flag is the whole discard. The typed text stays in the form until the
        // caller shows something else.
        dirty_ = false;
        return true;
    }
    if (answer != QMessageBox::Save) return false;
    // commit() returning true means that a save was asked for, not that a file was written. The
    // result arrives in last_save_ok_ through saveRequested, so it starts as false in case no save
    // reports back.
    last_save_ok_ = false;
    // A refused or failed save keeps the form, and the user where they were.
    if (!detail_->commit()) return false;
    return last_save_ok_;
}

// Ignores changes made by the code itself, rows without a kind, and the row already shown. With no
// edits pending the new row is shown at once; otherwise the change is undone until the user has
// answered.
void AgentLibrary::on_current_changed(QTreeWidgetItem* now, QTreeWidgetItem* before) {
    Q_UNUSED(before);
    if (guard_) return;
    if (!now || !now->data(0, KIND_ROLE).isValid()) return;
    if (now == shown_item_) return;
    if (!dirty_) return show_item(now);
    // Unsaved edits: ask outside this signal (saving rebuilds the tree), staying on the row shown
    // until the edits were saved or discarded.
    const int kind = now->data(0, KIND_ROLE).toInt();
    // The kind and key are copied in place of the item pointer, because a save or a catalog answer
    // during the question can rebuild the tree and delete the item.
    const QVariant key = now->data(0, KEY_ROLE);
    QMetaObject::invokeMethod(
        this,
        [this, kind, key] {
            auto select = [this](QTreeWidgetItem* item) {
                guard_ = true;
                tree_->setCurrentItem(item);
                // Qt keeps the current item and the selection apart, so the highlight is cleared
                // separately when there is no row to go back to.
                if (!item) tree_->clearSelection();
                guard_ = false;
            };
            select(shown_item_);
            // shown_item_ is read again here, since a rebuild during the question may have
            // replaced the item selected a moment ago.
            if (!settle_edits()) return select(shown_item_);
            // Looks the wanted row up again in the tree as it is now. If it has gone, the loop
            // ends and the selection stays where it is.
            for (QTreeWidgetItemIterator it(tree_); *it; ++it)
                if ((*it)->data(0, KIND_ROLE).toInt() == kind && (*it)->data(0, KEY_ROLE) == key) {
                    select(*it);
                    show_item(*it);
                    return;
                }
        },
        Qt::QueuedConnection);
}

// Loads the detail pane from a row and records what it shows. Edits must be settled before the
// call, because the form is replaced without a question.
void AgentLibrary::show_item(QTreeWidgetItem* item) {
    shown_item_ = item;
    const int kind = item->data(0, KIND_ROLE).toInt();
    if (kind == ROW_AGENT) {
        const QString name = item->data(0, KEY_ROLE).toString();
        for (const Agent& a : installed_)
            if (a.name == name) show_installed(a);
    } else if (kind == ROW_ENTRY) {
        const int i = item->data(0, KEY_ROLE).toInt();
        // The key is an index stored when the row was built, so it is checked against the list
        // before use.
        if (i < 0 || i >= entries_.size()) return;
        kind_ = Kind::Entry;
        // A copy, so a later download doesn't depend on a position in entries_.
        current_entry_ = entries_[i];
        current_new_ = false;
        detail_->show_entry(entries_[i]);
    } else if (kind == ROW_SUBMISSION) {
        const int i = item->data(0, KEY_ROLE).toInt();
        if (i < 0 || i >= mine_.size()) return;
        kind_ = Kind::Submission;
        current_submission_ = mine_[i];
        current_new_ = false;
        detail_->show_submission(mine_[i]);
    }
}

void AgentLibrary::on_clicked(QTreeWidgetItem* item) {
    // Only a mouse click on an agent on disk, and only once it is what the detail shows.
    if (!item || item != shown_item_ || item->data(0, KIND_ROLE).toInt() != ROW_AGENT) return;
    emit useRequested(item->data(0, KEY_ROLE).toString());
}

// Opens an empty form for a project agent; nothing is written until it is saved. current_new_
// keeps current_name() empty and makes export, delete and publish do nothing meanwhile.
void AgentLibrary::new_agent() {
    if (!settle_edits()) return;
    Agent a;
    a.scope = QString::fromLatin1(PROJECT);
    kind_ = Kind::Agent;
    current_agent_ = a;
    current_new_ = true;
    dirty_ = false;
    guard_ = true;
    // The new agent has no row, so the old one is deselected. Clearing shown_item_ lets the user
    // click that same row again to return to it.
    tree_->setCurrentItem(nullptr);
    tree_->clearSelection();
    shown_item_ = nullptr;
    guard_ = false;
    detail_->show_agent(a, {}, true);
}

// Saves without overwriting first, and repeats with overwriting allowed only after a name clash
// that the user agreed to. The result goes to last_save_ok_. On false the form and dirty_ are
// untouched, so nothing typed is lost.
bool AgentLibrary::save_agent(Agent agent, const QString& scope) {
    auto saved = agent.save(project_, scope);
    if (!saved && is_name_clash(saved.error)) {
        // The name now names another agent's file: replacing it is the user's call.
        const int answer =
            ask(QMessageBox::Question, QStringLiteral("Replace it?"),
                QStringLiteral("<b>%1</b> already exists in %2.<br><br>Replace it with this agent? The other "
                               "agent's file will be lost.")
                    .arg(agent.name.toHtmlEscaped(),
                         scope_label(scope.isEmpty() ? agent.scope : scope).toLower().toHtmlEscaped()),
                true, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes) return false;
        saved = agent.save(project_, scope, true);
    }
    // Catches a first failure that wasn't a clash as well as a failed replacement.
    if (!saved) {
        warn(QStringLiteral("Could not save this agent"), saved.error);
        return false;
    }
    emit changed();
    // The form shows the saved agent at once; its row is selected once the folders are read.
    show_installed(agent);
    // A catalog answer can arrive before the folder reading. It rebuilds from the old list, finds
    // no row for a newly named agent and empties the pane; selecting by name after the reading
    // brings the agent back.
    select_after_ = agent.name;
    reload();
    return true;
}

// Only asks for the agent. The answer comes to on_agent, which has it reviewed and writes it.
void AgentLibrary::download_selected() {
    if (kind_ != Kind::Entry || !current_entry_) return;
    detail_->set_busy(QStringLiteral("Downloading %1…").arg(current_entry_->name));
    catalog_->download(*current_entry_);
}

void AgentLibrary::on_agent(const QString& name, const std::optional<Agent>& agent, const QString& error) {
    // Cleared before anything else, so no early return below leaves the pane looking busy.
    detail_->set_busy({});
    if (!agent) {
        warn(QStringLiteral("Could not download %1").arg(name),
             error.isEmpty() ? QStringLiteral("The server did not send a usable agent.") : error);
        return;
    }
    // Read once, before any dialog opens, so the review, the question and the write all mean the
    // same folder even if the pane changes meanwhile.
    const QString scope = detail_->scope();
    // Nothing is written before the user has read what arrived.
    ReviewDialog review(*agent, scope_label(scope).toLower(), accent_, this);
    if ((runner ? runner(&review) : review.exec()) != QDialog::Accepted) return;
    auto done = install(*agent, project_, scope, false);
    if (!done && is_name_clash(done.error)) {
        const int answer =
            ask(QMessageBox::Question, QStringLiteral("Replace it?"),
                QStringLiteral(
                    "<b>%1</b> already exists in %2.<br><br>Replace it with this copy? Any edits you have "
                    "made to it will be lost.")
                    .arg(agent->name.toHtmlEscaped(), scope_label(scope).toLower().toHtmlEscaped()),
                true, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes) return;
        done = install(*agent, project_, scope, true);
    }
    if (!done) {
        warn(QStringLiteral("Could not add this agent"), done.error);
        return;
    }
    // An edit elsewhere in the form is kept: the installed row is marked without a question only
    // when nothing is waiting to be saved.
    emit changed();
    // The user may have started editing another agent while the download ran. select_after_ stays
    // unset here, because selecting the new row would replace that form.
    if (dirty_) {
        reload();
        return;
    }
    show_installed(*done);
    select_after_ = done->name;
    reload();
}

void AgentLibrary::import_agent() {
    const QString path =
        chooser
            ? chooser(QStringLiteral("Import an agent"),
                      QStringLiteral("Agent files (*.md *.markdown);;All files (*)"), QDir::homePath(), false)
            : QFileDialog::getOpenFileName(this, QStringLiteral("Import an agent"), QDir::homePath(),
                                           QStringLiteral("Agent files (*.md *.markdown);;All files (*)"));
    if (path.isEmpty()) return;
    // Asked after the file is chosen, so backing out of the file dialog raises no question about
    // edits.
    if (!settle_edits()) return;
    const QString scope = detail_->scope();
    auto done = import_file(path, project_, scope, false);
    if (!done && is_name_clash(done.error)) {
        // Replacing a file the user may have edited is asked first, as a download does.
        const auto peek = read(path, scope);
        const QString name = peek ? peek->name : QFileInfo(path).completeBaseName();
        const int answer =
            ask(QMessageBox::Question, QStringLiteral("Replace it?"),
                QStringLiteral(
                    "<b>%1</b> already exists in %2.<br><br>Replace it with this copy? Any edits you have "
                    "made to it will be lost.")
                    .arg(name.toHtmlEscaped(), scope_label(scope).toLower().toHtmlEscaped()),
                true, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes) return;
        done = import_file(path, project_, scope, true);
        if (!done) {
            warn(QStringLiteral("Could not import that file"), done.error);
            return;
        }
    } else if (!done) {
        warn(QStringLiteral("That file isn't a usable agent"), done.error);
        return;
    }
    emit changed();
    show_installed(*done);
    select_after_ = done->name;
    reload();
}

// Writes current_agent_, the agent as last shown or saved, so text still being edited is not in
// the exported file. The last chooser argument is true here and false for import, telling saving
// from opening.
void AgentLibrary::export_current() {
    if (kind_ != Kind::Agent || current_new_) return;
    const QString path =
        chooser
            ? chooser(QStringLiteral("Export agent"), QStringLiteral("Agent files (*.md)"),
                      QDir::home().filePath(current_agent_.name + QStringLiteral(".md")), true)
            : QFileDialog::getSaveFileName(this, QStringLiteral("Export agent"),
                                           QDir::home().filePath(current_agent_.name + QStringLiteral(".md")),
                                           QStringLiteral("Agent files (*.md)"));
    if (path.isEmpty()) return;
    const auto written = export_file(current_agent_, path);
    if (!written) warn(QStringLiteral("Could not export this agent"), written.error);
}

void AgentLibrary::delete_current() {
    if (kind_ != Kind::Agent || current_new_ || current_agent_.path.isEmpty()) return;
    // A copy, because a rebuild while the question is open can replace current_agent_; the file
    // removed must be the one that was named.
    const Agent a = current_agent_;
    const int answer =
        ask(QMessageBox::Question, QStringLiteral("Delete this agent?"),
            QStringLiteral("Delete <b>%1</b> from %2?<br><br><span style='color:%3'>%4</span><br><br>"
                           "This removes the file. If it came from the server you can add it again.")
                .arg(a.name.toHtmlEscaped(), scope_label(a.scope).toLower().toHtmlEscaped(),
                     colors().TEXT_MUTED, a.path.toHtmlEscaped()),
            true, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes) return;
    if (!a.remove_file()) {
        warn(QStringLiteral("Could not delete this agent"),
             QStringLiteral("%1 could not be removed.").arg(a.path));
        return;
    }
    // Cleared before changed() and reload(). With dirty_ still set, the next rebuild would keep
    // the form of a file that no longer exists.
    kind_ = Kind::None;
    current_agent_ = Agent();
    dirty_ = false;
    // The form of the removed file goes at once; the tree follows once the folders are read.
    detail_->show_nothing(true);
    emit changed();
    reload();
}

// Checks for unsaved edits, then for a sign-in, and opens the dialog only when both are settled.
// The outcome arrives later in on_published.
void AgentLibrary::publish_current() {
    if (kind_ != Kind::Agent || current_new_) return;
    if (dirty_) {
        warn(QStringLiteral("Save it first"),
             QStringLiteral("This agent has unsaved changes. Publishing sends the file "
                            "as it is on disk, so save before you publish."));
        return;
    }
    if (!signed_in()) {
        warn(QStringLiteral("Sign in first"),
             QStringLiteral("Publishing needs your harrowdeck account — it is what the "
                            "agent is published under. Open Remote (Ctrl+Shift+R) "
                            "and choose Sign in with Google."));
        return;
    }
    PublishDialog dialog(current_agent_, accent_, this);
    // Passed on so that file choosers and dialogs opened from within this one go the same way as
    // the window's own.
    dialog.chooser = chooser;
    dialog.runner = runner;
    if ((runner ? runner(&dialog) : dialog.exec()) != QDialog::Accepted) return;
    detail_->set_busy(QStringLiteral("Sending %1…").arg(current_agent_.name));
    catalog_->publish(current_agent_, dialog.icon_path(), catalog_base_);
}

void AgentLibrary::on_published(const QString& name, const Json& submission, const QString& note) {
    detail_->set_busy({});
    // An empty or non-object submission means failure, and `note` is then the reason. On success
    // the note is an extra remark added to the message.
    if (!submission.is_object() || submission.empty()) {
        warn(QStringLiteral("Could not publish %1").arg(name),
             note.isEmpty() ? QStringLiteral("The server did not accept it.") : note);
        return;
    }
    QString text =
        QStringLiteral("<b>%1</b> is with the reviewers.<br><br>Nobody can install it until a person has "
                       "read it. You will see it under <i>Published by me</i> with whatever they decide.")
            .arg(name.toHtmlEscaped());
    const QString line = json_text(submission, "summary_line");
    if (!line.isEmpty())
        text += QStringLiteral("<br><br><span style='color:%1'>Automatic scan: %2</span>")
                    .arg(colors().TEXT_MUTED, line.toHtmlEscaped());
    if (!note.isEmpty()) text += QStringLiteral("<br><br>") + note.toHtmlEscaped();
    ask(QMessageBox::Information, QStringLiteral("Sent for review"), text, true, QMessageBox::Ok, 0);
    // Asks for the submissions again, so the new one can appear under "PUBLISHED BY ME".
    reload();
}

void AgentLibrary::withdraw_selected() {
    if (kind_ != Kind::Submission) return;
    // Taken before the question, so the name asked about is the name sent, whatever is selected by
    // then.
    const QString name = json_text(current_submission_, "name");
    const int answer =
        ask(QMessageBox::Question, QStringLiteral("Take it out of the library?"),
            QStringLiteral("Withdraw <b>%1</b>?<br><br>It stops being listed and nobody can install it "
                           "again. Copies people already installed are theirs and stay where they are. "
                           "Your own copy on this machine is not touched.")
                .arg(name.toHtmlEscaped()),
            true, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes) return;
    detail_->set_busy(QStringLiteral("Withdrawing %1…").arg(name));
    catalog_->withdraw(name, catalog_base_);
}

void AgentLibrary::on_withdrawn(const QString& name, const QString& error) {
    detail_->set_busy({});
    if (!error.isEmpty()) {
        warn(QStringLiteral("Could not withdraw %1").arg(name), error);
        return;
    }
    // The user may have moved on while the request ran, so the state is dropped only if a
    // submission is still shown. The rebuilds started by reload() then empty the pane.
    if (kind_ == Kind::Submission) {
        kind_ = Kind::None;
        current_submission_ = Json();
    }
    reload();
}

// Takes over the list and the error together; when there is an error, rebuild_tree shows it in
// place of the entries. The installed marks are filled in by the rebuild.
void AgentLibrary::on_index(const QList<Entry>& entries, const QString& error) {
    entries_ = entries;
    index_error_ = error;
    index_answered_ = true;
    // The entry shown keeps its place only while nothing newer describes it.
    rebuild_tree(current_name(), true);
}

void AgentLibrary::on_mine(const QList<Json>& submissions, const QString& error) {
    // A failed listing shows nothing at all.
    mine_ = error.isEmpty() ? submissions : QList<Json>{};
    rebuild_tree(current_name(), true);
}

// Escape and the window's close button both lead here in QDialog, so one check covers them.
// Returning early keeps the window open with its edits.
void AgentLibrary::reject() {
    if (dirty_ && kind_ == Kind::Agent) {
        if (!settle_edits()) return;
    }
    // Stopped after the question, so a close the user calls off leaves running requests alone.
    catalog_->stop();
    QDialog::reject();
}

} // namespace hd::agents
