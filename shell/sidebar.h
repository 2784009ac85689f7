#pragma once
// The project list at the window's left. The list keeps only each row's project id; it views
// the open projects (a row for each opened, none for one closed, each row's figures as they
// change) and the main window decides which row is current.
#include "shell/sidebar_row.h"

#include <QHash>
#include <QListWidget>
#include <optional>

class QMenu;

namespace hd {

class OpenProjects;

class Sidebar : public QListWidget {
    Q_OBJECT
  public:
    static constexpr int WIDTH = 230;
    static constexpr int ROW_H = 46;

    explicit Sidebar(QWidget* parent = nullptr);

    // Follows `projects` from now on (it outlives the list).
    void view(const OpenProjects* projects);
    // Shows a row's figures again from the projects viewed (its folder may have come or gone).
    void refresh_figures(const QString& id);

    void add_project(const Project& project);
    void remove_project(const QString& id);
    void select(const QString& id);
    std::optional<QString> current_project_id() const;
    void update_tokens(const QString& id, const std::optional<Usage>& usage, bool missing);
    void set_activity(const QString& id, bool active);
    void set_working(const QString& id, bool working);
    bool has_activity(const QString& id) const;
    void restyle();

    SidebarRow* row_widget(const QString& id) const { return rows_.value(id); }
    // The right-click menu for a point in the viewport (the caller shows and deletes it).
    QMenu* context_menu_at(QPoint viewport_pos);

  signals:
    void projectSelected(const QString& id);
    void projectCloseRequested(const QString& id);
    void newProjectRequested();
    void openFolderRequested();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QListWidgetItem* item_of(const QString& id) const;

    QHash<QString, SidebarRow*> rows_;
    const OpenProjects* projects_ = nullptr;
};

} // namespace hd
