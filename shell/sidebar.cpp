/*
 * Shows a row for each project it is told of and reports the user's picks and requests as signals
 * carrying a project id. Each list item holds the id under ID_ROLE, and rows_ maps the same id to
 * the row's widget, so the two have to be added and removed together. Closing is only requested
 * here: the row stays until remove_project is called, which view() ties to the projects' removed
 * signal.
 */
#include "shell/sidebar.h"

#include "base/models.h"
#include "base/palette.h"
#include "shell/open_projects.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

namespace hd {
namespace {
constexpr int ID_ROLE = Qt::UserRole;
} // namespace

Sidebar::Sidebar(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(WIDTH);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A click picks a project and leaves the keyboard to the project it shows; Tab still reaches
    // the list for stepping through it with the arrows.
    setFocusPolicy(Qt::TabFocus);
    // Clicks, arrow keys and select() all arrive here. The current item is null when the selection
    // is cleared, and then nothing is emitted.
    connect(this, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current, QListWidgetItem*) {
        if (current) emit projectSelected(current->data(ID_ROLE).toString());
    });
    restyle();
}

void Sidebar::view(const OpenProjects* projects) {
    projects_ = projects;
    // Only projects added after this call get a row from it. The signal brings just the id, so the
    // project is looked up again and skipped if it is not found.
    connect(projects, &OpenProjects::added, this, [this](const QString& id) {
        if (const Project* p = projects_->project(id)) add_project(*p);
    });
    connect(projects, &OpenProjects::removed, this, &Sidebar::remove_project);
    connect(projects, &OpenProjects::usageChanged, this, &Sidebar::refresh_figures);
}

void Sidebar::refresh_figures(const QString& id) {
    const Project* p = projects_ ? projects_->project(id) : nullptr;
    // The folder is checked again on each call, so the row follows one that has disappeared or
    // come back.
    if (p) update_tokens(id, projects_->usage(id), !p->exists());
}

void Sidebar::add_project(const Project& project) {
    auto* item = new QListWidgetItem;
    item->setData(ID_ROLE, project.id);
    item->setSizeHint(QSize(WIDTH - 2, ROW_H));
    addItem(item); // not made current: the main window decides what is shown
    auto* r = new SidebarRow(project);
    // The item has to be in the list already, since the widget is attached through its index. The
    // list then owns the widget, and rows_ keeps a plain pointer to it.
    setItemWidget(item, r);
    rows_.insert(project.id, r);
    connect(r, &SidebarRow::closeRequested, this, &Sidebar::projectCloseRequested);
}

QListWidgetItem* Sidebar::item_of(const QString& id) const {
    for (int i = 0; i < count(); ++i) {
        if (item(i)->data(ID_ROLE).toString() == id) return item(i);
    }
    return nullptr;
}

void Sidebar::remove_project(const QString& id) {
    // Dropped first, because the widget goes away with its item and a later lookup must not find
    // it.
    rows_.remove(id);
    QListWidgetItem* it = item_of(id);
    if (!it) return;
    const int index = row(it);
    const bool was_current = currentItem() == it;
    QListWidgetItem* next = nullptr;
    // Chosen before the removal shifts the indexes. With three rows, removing index 2 picks row 1
    // and removing index 0 picks the old row 1; removing the only row finds nothing, so next stays
    // null.
    if (was_current) next = index > 0 ? item(index - 1) : item(index + 1);
    {
        // Pick the neighbour ourselves (the one above, else the one below) so the choice does not
        // hang on the view's own rules; one selection signal for it, after the row is gone.
        const QSignalBlocker quiet(this);
        // takeItem hands the item over to the caller, so it must be deleted here.
        delete takeItem(index);
        if (was_current) setCurrentItem(next);
    }
    // The blocker silenced the list's own change signal, so the new pick is announced by hand.
    // Nothing is sent when the removed row was not current or was the last one left.
    if (next) emit projectSelected(next->data(ID_ROLE).toString());
}

void Sidebar::select(const QString& id) {
    // Selecting the row that is already current emits nothing, as the current item does not
    // change.
    if (QListWidgetItem* it = item_of(id)) setCurrentItem(it);
}

std::optional<QString> Sidebar::current_project_id() const {
    if (QListWidgetItem* it = currentItem()) return it->data(ID_ROLE).toString();
    return std::nullopt;
}

void Sidebar::update_tokens(const QString& id, const std::optional<Usage>& usage, bool missing) {
    // An id without a row yields a null pointer from rows_ and is ignored; the setters below rely
    // on the same lookup.
    if (SidebarRow* r = rows_.value(id)) r->set_meta(project_meta_line(usage, missing));
}

void Sidebar::set_activity(const QString& id, bool active) {
    if (SidebarRow* r = rows_.value(id)) r->set_bell(active);
}

void Sidebar::set_working(const QString& id, bool working) {
    if (SidebarRow* r = rows_.value(id)) r->set_working(working);
}

bool Sidebar::has_activity(const QString& id) const {
    SidebarRow* r = rows_.value(id);
    return r && r->bell();
}

void Sidebar::restyle() {
    const Colors& c = colors();
    setStyleSheet(
        QStringLiteral("QListWidget#sidebar { background: %1; border: none; border-right: 1px solid %2;"
                       " outline: 0; }"
                       "QListWidget#sidebar::item { border: none; border-bottom: 1px solid %2; }"
                       "QListWidget#sidebar::item:hover, QListWidget#sidebar::item:selected {"
                       " background: %3; }")
            .arg(c.SURFACE_SIDEBAR, c.BORDER, c.SURFACE_HOVER));
    for (SidebarRow* r : std::as_const(rows_))
        r->restyle();
}

QMenu* Sidebar::context_menu_at(QPoint viewport_pos) {
    const Colors& c = colors();
    auto* menu = new QMenu(this);
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px; }"
                       "QMenu::item { padding: 5px 20px 5px 10px; border-radius: 3px; }"
                       "QMenu::item:selected { background: %4; }")
            .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER));
    if (QListWidgetItem* it = itemAt(viewport_pos)) {
        // The id is copied into the handler, so the action does not depend on the item still
        // existing when it is chosen.
        const QString id = it->data(ID_ROLE).toString();
        connect(menu->addAction(tr("Remove Project")), &QAction::triggered, this,
                [this, id] { emit projectCloseRequested(id); });
    } else {
        connect(menu->addAction(tr("New Project…")), &QAction::triggered, this,
                &Sidebar::newProjectRequested);
        connect(menu->addAction(tr("Open Folder…")), &QAction::triggered, this,
                &Sidebar::openFolderRequested);
    }
    return menu;
}

void Sidebar::mousePressEvent(QMouseEvent* event) {
    // A right press opens the row's menu without switching to that project first.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

void Sidebar::contextMenuEvent(QContextMenuEvent* event) {
    // itemAt expects viewport coordinates, so the global position is converted for the lookup,
    // while exec takes it unchanged.
    QMenu* menu = context_menu_at(viewport()->mapFromGlobal(event->globalPos()));
    menu->exec(event->globalPos());
    menu->deleteLater();
    event->accept();
}

} // namespace hd
