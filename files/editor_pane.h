#pragma once
// The workbench's tabbed editor: one FileTab per open file, local or on an SSH host, each holding
// its EditorDocument. A tab appears at once and fills when its file has been read off the UI
// thread. Closing a tab with unsaved edits asks first.
#include "files/editor_document.h"

#include <QWidget>
#include <vector>

class QLabel;
class QStackedWidget;
class QTabBar;

namespace hd {

class FileTab;

class EditorPane : public QWidget {
    Q_OBJECT
  public:
    explicit EditorPane(QWidget* parent = nullptr);
    // Shows a file in a tab, its caret on `line` (from 1; 0: where it was). A tab whose file
    // cannot be read closes again with loadFailed, unless the host asked for a secret.
    void open_file(const QString& path, int line = 0);
    // The same for a tab of a restored layout: it stays, with its failure and Try again, so the
    // layout keeps it (a host may want a secret first, or be away for now). Without `read_now`
    // it waits, unread, for load_waiting (a host the user has not connected to yet).
    void restore_file(const QString& path, bool read_now = true);
    // Reads every tab that waits or whose read failed (once a host is connected or its secret known).
    void load_waiting();
    QStringList open_paths() const;
    void close_tab(int index);
    // What a tab's ✕ does: a text tab with unsaved edits asks first (Save / Don't Save / Cancel).
    // Save closes the tab once its file is stored (an upload first lands); a failed save keeps
    // it, and saveFailed says why. Other tabs close at once.
    void ask_close_tab(int index);
    void save_current();
    bool has_unsaved() const;
    // The file names of the tabs with unsaved edits, in tab order.
    QStringList unsaved_names() const;
    // Saves every tab with unsaved edits; `done` once all of them ended, false with every
    // failure's reason when any failed.
    void save_all(SaveDone done);
    // The current tab's caption: an image's, "binary" for a notice, the encoding when it is not
    // UTF-8, "" otherwise.
    QString current_caption() const;
    void apply_theme();
    void set_font_px(int px);
    int count() const { return int(tabs_.size()); }
    int current_index() const;
    FileTab* tab(int index) const;
    // What shows a tab's content (see FileTab::view).
    QWidget* view(int index) const;
    QWidget* current_view() const;
    QTabBar* tabs() const { return bar_; }
    bool fetching(const QString& path) const;

  signals:
    void dirtyChanged();
    void cursorMoved(int line, int column);
    void opened();
    void loadFailed(const QString& path, const QString& message);
    void saveFailed(const QString& path, const QString& message);
    // A host wants a password or passphrase before its tabs can be read.
    void secretNeeded(const QString& kind, const QString& label);

  private:
    FileTab* add_tab(const QString& path, bool keep_on_failure, bool read_now = true);
    int index_of(const FileTab* tab) const;
    void refresh_label(int index);
    void current_changed(int index);
    void report_cursor();
    void restyle_pane();
    std::vector<FileTab*> tabs_;
    QTabBar* bar_;
    QStackedWidget* stack_;
    QLabel* placeholder_;
    int font_px_ = 13;
};

} // namespace hd
