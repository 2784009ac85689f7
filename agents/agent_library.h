#pragma once
// The agent library window: the agents on disk (this project's and the user's), the agents the
// catalog offers and the user's own submissions in a tree on the left, one of them in the detail
// pane on the right. It creates, edits, imports, exports, deletes, downloads, publishes and
// withdraws agents. No edit is lost: moving away from, closing over or reloading under a form with
// unsaved changes asks first or leaves the form alone. A downloaded agent is shown for review
// before anything is written.
#include "agents/agent_catalog.h"
#include "agents/agents.h"
#include "base/json_io.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QSplitter;

namespace hd::agents {

// Asks for a file: the dialog's title, its filter, the folder or proposed path to start at, and
// whether it saves (else opens). "" when nothing was chosen.
using FileChooser =
    std::function<QString(const QString& title, const QString& filter, const QString& start, bool save)>;
// Runs a modal dialog (message boxes included) and gives its result; tests answer through this.
using DialogRunner = std::function<int(QDialog* dialog)>;

// Status words and tree marks of a submission.
QString status_word(const QString& status);
QString status_mark(const QString& status);
// The plain text shown in place of a submission's instructions.
QString submission_report(const Json& submission);
// The look of the library's small buttons.
QString library_button_style(const QString& accent);
// Sentences about frontmatter keys of an agent that change what it may do or run commands.
// With `with_tools`, also what its tool list allows (every tool, or Bash).
QStringList risky_keys(const Agent& agent, bool with_tools = true);

// The right-hand side: one agent, a catalog entry, a submission, or nothing.
class AgentDetail : public QWidget {
    Q_OBJECT
  public:
    explicit AgentDetail(const QString& accent, QWidget* parent = nullptr);

    QString scope() const;
    void set_busy(const QString& text);
    QString busy() const;
    void show_nothing(bool has_any);
    void show_agent(const Agent& agent, const QString& shadowed, bool is_new = false);
    void show_entry(const Entry& entry);
    void show_submission(const Json& submission);
    // Copies the form into the agent and asks to save it; false when nothing was asked (no editable
    // agent, or a fatal problem, which is shown through `runner`).
    bool commit();
    void restyle(const QString& accent = {});

    // What is shown.
    const std::optional<Agent>& agent() const { return agent_; }
    bool is_new() const { return is_new_; }
    bool editable() const { return editable_; }
    // The name as typed in the form.
    QString edited_name() const;

    DialogRunner runner;

  signals:
    void saveRequested(const hd::agents::Agent& agent, const QString& scope);
    void installRequested(const QString& scope);
    void exportRequested();
    void publishRequested();
    void withdrawRequested();
    void deleteRequested();
    void dirtied();

  private:
    void set_fields_visible(bool on);
    void set_writable(bool on);
    void set_notes(const QStringList& notes);
    void show_buttons(std::initializer_list<QPushButton*> shown);
    void report_edit();

    // Its parts, named for tests: agentHeading, agentNotice, agentName, agentSummary,
    // agentDescription, agentTools, agentModel, agentScope, agentPrompt, agentBusy, and the buttons
    // agentExport, agentPublish, agentWithdraw, agentDelete, agentAdd and agentSave.
    QLabel* heading_ = nullptr;
    QLabel* notice_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QPlainTextEdit* summary_edit_ = nullptr;
    QLineEdit* description_edit_ = nullptr;
    QLineEdit* tools_edit_ = nullptr;
    QComboBox* model_box_ = nullptr;
    QComboBox* scope_box_ = nullptr;
    QPlainTextEdit* prompt_edit_ = nullptr;
    QLabel* busy_label_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* publish_button_ = nullptr;
    QPushButton* withdraw_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QString accent_;
    std::optional<Agent> agent_;
    std::optional<Entry> entry_;
    bool editable_ = false;
    bool is_new_ = false;
    bool quiet_ = false;
    QList<QWidget*> field_parts_;
};

// The confirmation before an agent goes to the catalog: the exact file, its tools, an icon.
class PublishDialog : public QDialog {
    Q_OBJECT
  public:
    PublishDialog(const Agent& agent, const QString& accent, QWidget* parent = nullptr);
    // The icon chosen ("" for none).
    const QString& icon_path() const { return icon_path_; }
    // Asks for an icon file; checks its size.
    void choose_icon();
    void clear_icon();

    FileChooser chooser;
    DialogRunner runner;

  private:
    // Its parts, named for tests: publishIcon, publishFile and publishTools.
    QString icon_path_;
    QLabel* icon_label_ = nullptr;
    QPlainTextEdit* file_view_ = nullptr;
    QLabel* tools_label_ = nullptr;
};

// A downloaded agent shown before it is written: its file, tools, model, extra keys and warnings.
class ReviewDialog : public QDialog {
    Q_OBJECT
  public:
    ReviewDialog(const Agent& agent, const QString& scope_text, const QString& accent,
                 QWidget* parent = nullptr);

  private:
    // Its parts, named for tests: reviewWarnings, reviewFacts, reviewFile and reviewAdd.
    QLabel* warnings_label_ = nullptr;
    QLabel* facts_label_ = nullptr;
    QPlainTextEdit* file_view_ = nullptr;
    QPushButton* add_button_ = nullptr;
};

class AgentLibrary : public QDialog {
    Q_OBJECT
  public:
    AgentLibrary(const QString& accent, const QString& project_path, QWidget* parent = nullptr);
    ~AgentLibrary() override;

    // Reads both agent folders again, rebuilds the tree and asks the catalog again.
    void reload();
    void restyle();

    // The catalog's base address ("" for the relay's); tests point it at their own server.
    void set_catalog_base(const QString& base) { catalog_base_ = base; }
    // The catalog client the window asks.
    Catalog* catalog() const { return catalog_; }
    FileChooser chooser;
    DialogRunner runner;

    // What is selected.
    enum class Kind { None, Agent, Entry, Submission };
    Kind current_kind() const { return kind_; }
    bool has_unsaved_edits() const { return dirty_; }
    const QList<Entry>& entries() const { return entries_; }
    const QList<Json>& submissions() const { return mine_; }

    // The actions, as their buttons run them.
    void new_agent();
    void import_agent();
    void download_selected();
    void publish_current();
    void withdraw_selected();
    void export_current();
    void delete_current();

  signals:
    void changed();
    void useRequested(const QString& name);

  public:
    void reject() override;

  private:
    void rebuild_tree(const QString& keep, bool reshow);
    void on_current_changed(QTreeWidgetItem* now, QTreeWidgetItem* before);
    void on_clicked(QTreeWidgetItem* item);
    void show_item(QTreeWidgetItem* item);
    void show_installed(const Agent& agent);
    bool save_agent(Agent agent, const QString& scope);
    // Save, discard or stay with unsaved edits; true when it is fine to move on.
    bool settle_edits();
    void on_index(const QList<Entry>& entries, const QString& error);
    void on_mine(const QList<Json>& submissions, const QString& error);
    void on_agent(const QString& name, const std::optional<Agent>& agent, const QString& error);
    void on_published(const QString& name, const Json& submission, const QString& note);
    void on_withdrawn(const QString& name, const QString& error);
    void select_agent_row(const QString& name);
    int ask(int icon, const QString& title, const QString& text, bool rich, int buttons, int default_button);
    void warn(const QString& title, const QString& text, bool rich = false);
    QString current_name() const;

    // Its parts, named for tests: agentDetail, agentTree, and the buttons libraryNew,
    // libraryImport, libraryRefresh and libraryFolder.
    QString catalog_base_;
    AgentDetail* detail_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QPushButton* new_button_ = nullptr;
    QPushButton* import_button_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* folder_button_ = nullptr;
    Catalog* catalog_ = nullptr;
    QString accent_;
    QString project_;
    QSplitter* splitter_ = nullptr;
    std::vector<Agent> installed_;
    QStringList problems_;
    QList<Entry> entries_;
    QString index_error_;
    bool index_answered_ = false;
    QList<Json> mine_;
    Kind kind_ = Kind::None;
    Agent current_agent_;
    bool current_new_ = false;
    std::optional<Entry> current_entry_;
    Json current_submission_;
    bool dirty_ = false;
    bool guard_ = false;
    bool last_save_ok_ = false;
    QTreeWidgetItem* shown_item_ = nullptr;
};

} // namespace hd::agents
