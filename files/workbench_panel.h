#pragma once
// The workbench panel: a file tree (a local folder, or a folder on an SSH host) beside the code
// editor. New files and folders, a terminal at a folder, dropped files copied in, and the layout
// entry {"kind": "workbench", "root", "tabs", "split"}.
#include "base/docking_panel.h"
#include "base/json_io.h"
#include "files/code_editor.h"
#include "files/remote_fs.h"

#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTreeView;

namespace hd {

class FileTreeModel;

// A name typed for a new file or folder, trimmed of white space and of "/" at both ends; empty
// when it is unusable: nothing left, an absolute path, or a "." or ".." part, so a new entry
// always lands inside the folder it was asked for in.
QString clean_new_name(const QString& typed);
// The base title: "<host>:<leaf>" on a host, else the folder's last component (or the whole root).
QString root_title(const QString& root);

// Saved connections to choose from; none when cancelled.
std::optional<Profile> ask_remote_location(QWidget* parent,
                                           const QString& accent = QStringLiteral("#2dd4bf"));

class WorkbenchPanel : public DockPanel {
    Q_OBJECT
  public:
    static constexpr const char* KIND = "workbench";

    // `connect_now` false: a folder on a host is listed only once the user asks for it.
    WorkbenchPanel(const QString& accent, const QString& root, int font_size = 13, bool connect_now = true,
                   QWidget* parent = nullptr);

    QString kind() const override { return QString::fromLatin1(KIND); }
    Json serialize() const override;
    void restyle() override;
    // The editor's tabs with unsaved edits, and saving them all.
    QStringList unsaved_items() const override { return editor_->unsaved_names(); }
    void save_unsaved(SaveDone done) override { editor_->save_all(std::move(done)); }

    // Browses a saved connection: this panel's operations use exactly it, also after a restart.
    void open_profile(const Profile& profile);
    // The saved connection of a restored panel (its layout entry's "connection").
    void use_saved_connection(const QString& label);
    void open_remote(const Remote& remote);
    // Opens a file in the editor, its caret on `line` (from 1; 0: wherever it was).
    void open_file(const QString& path, int line = 0);
    // A tab of a saved layout: it stays in the layout while its file cannot be read (a host not
    // connected yet, or that wants a secret first), and is read once its host is connected.
    void restore_tab(const QString& path);
    QStringList open_paths() const { return editor_->open_paths(); }
    void set_font_size(int size);
    void apply_theme();
    void set_split(const QList<int>& sizes);
    // The live session file's host entry; empty for a local panel.
    Json session_host() const;

    QString root() const { return root_; }
    std::optional<Remote> remote() const { return remote_; }
    qint64 connected_at() const { return connected_at_; }
    QString readout_text() const;
    QTreeView* tree() const { return tree_; }
    // The tree's model; none while a restored panel waits to connect.
    FileTreeModel* model() const;
    QPushButton* up_button() const { return up_; }
    bool waiting_to_connect() const { return waiting_; }
    EditorPane* editor() const { return editor_; }
    // The button of a panel restored on a host, that connects it.
    QPushButton* connect_button() const { return connect_; }

    // Actions of the tree's menu and the strip, on a folder ("" for the folder on show).
    void new_entry(const QString& folder, bool is_folder, const QString& typed_name);
    void terminal_here(const QString& folder);
    // Copies local files into a folder of a local root; the number of copies made.
    int drop_paths(const QStringList& sources, const QString& target_folder);
    void go_up();

  signals:
    void changed();
    void terminalRequested(const QString& title, const QString& command);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void show_root(const QString& root);
    void show_remote_folder(const Remote& remote);
    void rebuild_model();
    void render_title();
    void note(const QString& text, const QString& tooltip = {});
    void failure(const QString& path, const QString& message);
    void context_menu(const QPoint& at);
    // The path of the folder on show, on its disk.
    QString shown_path() const;
    QString folder_of(const QModelIndex& index) const;
    void ask_new(bool is_folder);
    void ask_secret(const QString& kind, const QString& label, const std::function<void()>& then);

    QString root_;
    std::optional<Remote> remote_;
    QString connection_; // the label of the saved connection the user picked, if any
    qint64 connected_at_ = 0;
    int font_size_;
    bool waiting_ = false;
    QTreeView* tree_ = nullptr;
    QPointer<FileTreeModel> model_;
    QSplitter* split_;
    QLabel *crumb_, *readout_;
    QPushButton *new_file_, *new_folder_, *host_, *save_, *up_, *connect_;
    QStackedWidget* tree_side_;
    QString caret_text_;
    EditorPane* const editor_;
    QSet<QString> asked_;   // connection labels asked for a secret this run: asked again, the last was wrong
    QSet<QString> retried_; // tried again with a secret typed meanwhile, since the last ask
    bool asking_ = false;   // a secret's box is up
    std::vector<std::function<void()>> after_secret_; // what wants the secret being asked for
};

} // namespace hd
