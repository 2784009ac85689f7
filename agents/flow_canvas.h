#pragma once
// The board a flow's task cards sit on: a gradient with a dot grid, the links drawn as curved
// wires with arrowheads, wiring by dragging from a card's output port, panning, selecting and
// re-conditioning wires, adding, duplicating and removing cards. Every change goes through the
// flow's graph rules.
//
// A card is a few dozen widgets, so a large flow makes them only for the tasks near the part of
// the canvas shown (and for any task asked for by `card`); the others are drawn as plain outlines
// until scrolling brings them near, and a card scrolled far away again is put back to an outline
// unless it is selected, busy or being typed in.
#include "agents/findings.h"
#include "agents/flow.h"
#include "agents/task_card.h"

#include <QHash>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>

class QScrollArea;

namespace hd {

inline constexpr int DOT_SPACING = 24;
inline constexpr int CANVAS_MARGIN = 140;

// A wire from p1 to p2: leaves to the right, enters from the left.
QPainterPath wire_path(const QPointF& p1, const QPointF& p2);
QString when_color(const QString& when, const QString& accent);
QString when_label(const QString& when);

class FlowCanvas : public QWidget {
    Q_OBJECT
  public:
    FlowCanvas(FlowPtr flow, const QString& accent, const QString& project_path, AgentProviders providers,
               int font_px = 12, QWidget* parent = nullptr);

    const FlowPtr& flow() const { return flow_; }
    // The cards made so far, in the order they were made.
    std::vector<TaskCard*> card_list() const;
    // The card of a task of the flow, made now if it was not yet; nullptr for no such task.
    TaskCard* card(const QString& id);
    // The card of a task if it has been made, without making it.
    TaskCard* made_card(const QString& id) const { return cards_.value(id); }
    TaskCard* selected() const { return selected_; }
    std::optional<std::pair<QString, QString>> selected_link() const { return selected_link_; }

    void load(FlowPtr flow);
    void rebuild();
    void sync_agents();
    TaskCard* add_task(int x = -1, int y = -1, const QString& agent = {}, const QString& prompt = {});
    void duplicate_card(TaskCard* card);
    void remove_card(TaskCard* card);
    void select_card(TaskCard* card);
    void set_status(const std::function<QString(const QString&)>& status_of);
    void set_result(const QString& id, const std::vector<Finding>& findings, const QSet<QString>& on_board);
    void mark_on_board(const QString& id, const QSet<QString>& titles);
    void drop_result(const QString& id);
    bool has_result(const QString& id) const { return results_.contains(id); }
    void reveal(const QString& id);
    void fit_content();
    void restyle(const QString& accent = {});
    void set_font_size(int px);
    // The link whose wire passes within 8 px of `point`, in link order.
    std::optional<std::pair<QString, QString>> link_at(const QPoint& point) const;
    TaskCard* card_at(const QPoint& point);
    // Makes the cards near the part shown and puts those far from it back to outlines.
    void refresh_cards();
    void remove_link(const QString& src, const QString& dst);
    void set_when(const QString& src, const QString& dst, const QString& when);

  signals:
    void changed();
    void runTask(hd::TaskCard* card);
    void runFrom(hd::TaskCard* card);
    void stopTask(hd::TaskCard* card);
    void libraryRequested();
    void taskTodo(hd::TaskCard* card, const std::vector<hd::Finding>& findings);
    void openRequested(const QString& path, int line);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The part of the canvas shown, in its own coordinates.
    QRect shown_rect() const;
    QPoint port_of(const TaskPtr& task, const QString& kind) const;
    TaskPtr task_at(const QPoint& point) const;
    void paint_outline(QPainter& p, const Task& task) const;
    bool keep_card(TaskCard* card) const;
    TaskCard* make_card(const TaskPtr& task);
    void destroy_card(TaskCard* card);
    void link_drag(CardPort* port, const QPoint& global);
    void link_drop(CardPort* port, const QPoint& global);
    QScrollArea* scroll_area() const;

    FlowPtr flow_;
    QString accent_;
    QString project_path_;
    AgentProviders providers_;
    int font_px_ = 12;
    QHash<QString, TaskCard*> cards_;
    QHash<QString, QString> statuses_;
    QPointer<QWidget> watched_viewport_;
    bool refreshing_ = false;
    std::vector<QString> order_;
    QHash<QString, std::pair<std::vector<Finding>, QSet<QString>>> results_;
    QPointer<TaskCard> selected_;
    std::optional<std::pair<QString, QString>> selected_link_;
    QPointer<TaskCard> drag_source_;
    std::optional<QPoint> loose_end_;
    QPointer<TaskCard> lit_;
    std::optional<QPoint> pan_anchor_;
    QPixmap background_;
    QString background_key_;
};

} // namespace hd
