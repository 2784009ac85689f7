#pragma once
// The agent library window: the agents on disk (this project's and the user's), the agents the
// catalog offers and the user's own submissions in a tree on the left, one of them in the detail
// pane on the right. It creates, edits, imports, exports, deletes, downloads, publishes and
// withdraws agents. No edit is lost: moving away from, closing over or reloading under a form with
// unsaved changes asks first or leaves the form alone. A downloaded agent is shown for review
// before anything is written.
#include "agents/catalog.h"
#include "agents/library_common.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QSplitter;

namespace hd::agents {

class AgentDetail;

class AgentLibrary : public QDialog {
    Q_OBJECT
  public:
    AgentLibrary(const QString& accent, const QString& project_path, QWidget* parent = nullptr);
    ~AgentLibrary() override;

    // Reads both agent folders again (off the UI thread: a folder may hold large or many files),
    // rebuilds the tree once they are in, and asks the catalog again.
    void reload();
    // Whether a reading of the agent folders asked for has not come in yet; meanwhile the tree
    // shows the last one that did, and "Reading the agent folders…" shows under the buttons.
    bool reading() const { return readings_asked_ != reading_shown_; }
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
    // The last reading of the agent folders asked for is in the tree.
    void agentsRead();

  public:
    void reject() override;

  private:
    // Reads both folders on the thread pool; the last reading asked for is the one taken, and
    // the agent named by `select_after_` is selected once it is in.
    void read_agents();
    void take_listing(int asked, Listing listing);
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

    // Its parts, named for tests: agentDetail, agentTree, the buttons libraryNew, libraryImport,
    // libraryRefresh and libraryFolder, and the libraryReading note.
    QString catalog_base_;
    AgentDetail* detail_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QPushButton* new_button_ = nullptr;
    QPushButton* import_button_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* folder_button_ = nullptr;
    QLabel* reading_label_ = nullptr;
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
    int readings_asked_ = 0;
    int reading_shown_ = 0;
    // The agent to select once the reading asked for is in (one just saved, added or imported).
    QString select_after_;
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
