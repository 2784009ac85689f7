#pragma once
// One group's strip of side-by-side columns, each stacking docked panels in a vertical splitter.
// The workspace creates, places and closes the panels; this is the mechanics.
#include "base/docking_geometry.h"
#include "base/docking_panel.h"
#include "base/docking_style.h"
#include "base/json_io.h"

#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <memory>
#include <optional>

class QFrame;
class QHBoxLayout;
class QSplitter;

namespace hd {

class ScrollEdgeHints;

class DockColumn : public QWidget {
    Q_OBJECT
  public:
    explicit DockColumn(int width = COL_W, QWidget* parent = nullptr);

    QList<DockPanel*> panels() const;
    int count() const;
    // An index below 0 or at or past the count appends.
    void add_panel(DockPanel* panel, int index = -1);
    void restyle();
    QSplitter* splitter() const { return splitter_; }
    QFrame* edge() const { return edge_; }
    // The panels' heights, top to bottom. A column that has not been laid out yet (its project
    // or group never shown) keeps heights given to it until it is, and reports them meanwhile.
    QList<int> sizes() const;
    void set_sizes(const QList<int>& sizes);
    // The width the column keeps beside others (what a layout saves): a lone column is drawn
    // as wide as its strip, but keeps its own width for when a neighbour comes.
    int own_width() const { return filling_ ? own_width_ : width(); }
    // At least `width` wide while it is the strip's only column; 0 gives it back its own width.
    void fill(int width);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply_pending_sizes();

    QSplitter* splitter_ = nullptr;
    QFrame* edge_ = nullptr;
    QList<int> pending_sizes_;
    bool filling_ = false;
    int own_width_ = COL_W;
    int fill_width_ = 0;
    bool resizing_ = false;
    int press_x_ = 0;
    int press_w_ = 0;
};

class DockArea : public QScrollArea {
    Q_OBJECT
  public:
    explicit DockArea(const QString& accent = {}, QWidget* parent = nullptr);

    QList<DockColumn*> columns() const;
    // Makes a column at that row position (last when below 0 or past the end); emits nothing.
    DockColumn* add_column(int index = -1, int width = COL_W);
    QList<DockPanel*> panels() const;
    // Into a new last column when asked or when there is none, else into `column` (the last
    // when none is given); the panel goes to the bottom.
    void add_panel(DockPanel* panel, DockColumn* column = nullptr, bool new_column = false);
    // Detaches the panel; the caller shuts it down before and deletes it after.
    void remove_panel(DockPanel* panel);
    void update_drag(DockPanel* panel, QPoint global_pos);
    void finish_drag(DockPanel* panel, QPoint global_pos);
    void scroll_to(DockPanel* panel);
    // The area, its host and its columns; the workspace restyles the panels.
    void restyle();
    // The marks at the strip's edges beyond which more columns lie.
    ScrollEdgeHints* edge_hints() const { return hints_; }
    DockColumn* column_of(const DockPanel* panel) const;
    // Removes every column without panels.
    void prune();

    std::optional<DropTarget> drag_target() const { return target_; }
    QFrame* drop_indicator() const { return indicator_; }
    QWidget* host() const { return host_; }

    QString accent;
    // Saved commands (plain text or {"title", "command"}), shared with the group's terminals.
    std::shared_ptr<Json> commands = std::make_shared<Json>(Json::array());
    QString cwd;          // empty: the project folder
    QStringList sessions; // chat session ids, oldest first

  signals:
    void layoutChanged();
    void panelActivated(hd::DockPanel* panel);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::vector<ColumnGeom> geometry() const;
    void detach(DockPanel* panel);
    // A lone column fills the strip; beside others every column has its own width.
    void refit_columns();
    // The keyboard went into `now`: its panel, when it is one of ours, scrolls into view.
    void follow_focus(QWidget* now);

    QWidget* host_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QFrame* indicator_ = nullptr;
    std::optional<DropTarget> target_;
    ScrollEdgeHints* hints_ = nullptr;
};

} // namespace hd
