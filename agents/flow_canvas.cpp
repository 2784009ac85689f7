// The flow canvas: cards, wires, panning and wiring.
#include "agents/flow_canvas.h"

#include "agents/prompt_edit.h"
#include "base/docking_geometry.h"
#include "base/focus_reason.h"
#include "base/palette.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

namespace hd {

namespace {
// Cards are made for tasks within this distance of the part shown, so a scroll of a screen's
// worth finds them ready, and put back to outlines beyond the larger one, so scrolling back and
// forth over the edge does not make and unmake the same cards.
constexpr int NEAR_MARGIN = 300;
// Between the two margins a card keeps whatever state it has. With 0 to 1280 in view, an outline
// becomes a card when its left edge comes under 1580, and the card is given up only past 3680.
constexpr int FAR_MARGIN = 2400;
// A canvas in a scroll area that has not been laid out yet is taken to show this much.
constexpr QSize FIRST_VIEW(1280, 800);
constexpr int REVEAL_MARGIN = 40; // room kept around a card brought into view

// The scroll offset that shows [start, end) whole with a margin where the page allows one.
int reveal_with_margin(int offset, int page, int start, int end) {
    // On a page of 600, a card of 200 at 1000 is shown as 960 to 1240. One of 560 would need 640
    // with its margins, so it is shown without them.
    if (end - start + 2 * REVEAL_MARGIN <= page)
        return reveal_offset(offset, page, start - REVEAL_MARGIN, end + REVEAL_MARGIN);
    return reveal_offset(offset, page, start, end);
}

// Reveals a card that took the keyboard once no button is held (a click may start a drag).
void reveal_when_released(QPointer<FlowCanvas> canvas, const QString& id, int tries) {
    if (!canvas) return;
    // Scrolling under a held button would move the card away from the pointer. The wait is
    // bounded: 200 tries of 50 ms make about 10 seconds, after which the card is revealed anyway.
    if (QGuiApplication::mouseButtons() != Qt::NoButton && tries > 0) {
        QTimer::singleShot(50, canvas, [canvas, id, tries] { reveal_when_released(canvas, id, tries - 1); });
        return;
    }
    canvas->reveal(id);
}
} // namespace

QPainterPath wire_path(const QPointF& p1, const QPointF& p2) {
    // The control points sit half the horizontal distance out, kept within 48 to 140: 200 apart
    // gives 100, 20 apart gives 48. The wire thus leaves to the right and arrives from the left
    // even when the target lies to the left.
    const double reach = std::clamp(std::abs(p2.x() - p1.x()) / 2.0, 48.0, 140.0);
    QPainterPath path(p1);
    path.cubicTo(p1 + QPointF(reach, 0), p2 - QPointF(reach, 0), p2);
    return path;
}

QString when_color(const QString& when, const QString& accent) {
    if (when == QLatin1String("failure")) return QStringLiteral("#f87171");
    if (when == QLatin1String("always")) return colors().TEXT_MUTED;
    // Success, and any unknown condition, takes the accent.
    return accent;
}

QString when_label(const QString& when) {
    if (when == QLatin1String("failure")) return QStringLiteral("on failure");
    if (when == QLatin1String("always")) return QStringLiteral("always");
    return QStringLiteral("on success");
}

FlowCanvas::FlowCanvas(FlowPtr f, const QString& accent, const QString& project_path,
                       AgentProviders providers, int font_px, QWidget* parent)
    : QWidget(parent), flow_(std::move(f)), accent_(accent), project_path_(project_path),
      providers_(std::move(providers)), font_px_(font_px) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // A card the user moves the keyboard into (a click, Tab) is brought whole into view.
    last_focus_reason(); // watching starts now
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus set by code is left alone here; add_task() does its own reveal. The id is passed
        // on instead of the card, as the card may be gone when the button is released.
        if (!now || !focus_moved_by_user() || !isVisible() || !isAncestorOf(now)) return;
        for (TaskCard* c : card_list())
            if (c->isAncestorOf(now)) return reveal_when_released(this, c->task()->id, 200);
    });
    rebuild();
}

// Makes the card when the task has only an outline, wherever it lies, so a caller gets a null
// pointer only for an id the flow does not hold. refresh_cards() may later take a far one away
// again.
TaskCard* FlowCanvas::card(const QString& id) {
    if (TaskCard* c = cards_.value(id)) return c;
    const TaskPtr t = flow_->task(id);
    return t ? make_card(t) : nullptr;
}

QRect FlowCanvas::shown_rect() const {
    QScrollArea* area = scroll_area();
    // Alone (a test, a picture of the whole flow): every card is made.
    if (!area) return QRect(0, 0, TASK_MAX_POS + TASK_MAX_W, TASK_MAX_POS + TASK_MAX_H);
    QWidget* viewport = area->viewport();
    const QSize size = viewport->isVisible() && !viewport->size().isEmpty() ? viewport->size() : FIRST_VIEW;
    // The scroll area scrolls by moving the canvas to negative positions: scrolled 500 to the
    // right, pos() is -500 and the part shown begins at 500.
    return QRect(-pos(), size);
}

bool FlowCanvas::keep_card(TaskCard* c) const {
    // Destroying one of these would lose the selection, break off a wire being drawn, or take the
    // widget away under a running task. The focus test below does the same for a card being typed
    // in.
    if (c == selected_ || c == drag_source_ || c == lit_ || c->busy() ||
        c->status() == QLatin1String(RUNNING))
        return true;
    QWidget* focus = QApplication::focusWidget();
    return focus && c->isAncestorOf(focus);
}

void FlowCanvas::refresh_cards() {
    // Making or hiding a card can bring events back to this function; the flag turns such a nested
    // call into nothing while the loop is still at work.
    if (refreshing_ || !flow_) return;
    refreshing_ = true;
    const QRect shown = shown_rect();
    const QRect near = shown.adjusted(-NEAR_MARGIN, -NEAR_MARGIN, NEAR_MARGIN, NEAR_MARGIN);
    const QRect far = shown.adjusted(-FAR_MARGIN, -FAR_MARGIN, FAR_MARGIN, FAR_MARGIN);
    for (const TaskPtr& t : flow_->tasks) {
        const QRect box(t->x, t->y, t->w, t->h);
        TaskCard* c = cards_.value(t->id);
        if (!c) {
            if (box.intersects(near)) make_card(t);
        } else if (!box.intersects(far) && !keep_card(c)) {
            destroy_card(c);
        }
    }
    refreshing_ = false;
}

// A made card knows where its port is now; for an outline the point is worked out from the task's
// fields, so wires can be drawn to tasks without a widget.
QPoint FlowCanvas::port_of(const TaskPtr& task, const QString& kind) const {
    if (TaskCard* c = cards_.value(task->id)) return c->port_center(kind);
    return port_point(*task, kind);
}

TaskPtr FlowCanvas::task_at(const QPoint& point) const {
    // The card drawn on top wins: made cards sit above outlines, the last made above the others.
    const std::vector<TaskCard*> made = card_list();
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if ((*it)->geometry().contains(point)) return (*it)->task();
    for (const TaskPtr& t : flow_->tasks)
        if (!cards_.contains(t->id) && QRect(t->x, t->y, t->w, t->h).contains(point)) return t;
    return nullptr;
}

void FlowCanvas::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Scrolling moves the canvas inside the viewport, so this is where cards are made and given up
    // as the user scrolls or pans.
    refresh_cards();
}

void FlowCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh_cards();
}

void FlowCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The viewport can grow without the canvas moving or growing (a larger window).
    if (QScrollArea* area = scroll_area(); area && area->viewport() != watched_viewport_) {
        // The canvas may have been moved into another scroll area, so the filter leaves the old
        // viewport before it joins the new one.
        if (watched_viewport_) watched_viewport_->removeEventFilter(this);
        watched_viewport_ = area->viewport();
        watched_viewport_->installEventFilter(this);
    }
    refresh_cards();
}

bool FlowCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_viewport_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        refresh_cards();
    // The event is only observed here and goes on to the viewport as usual.
    return QWidget::eventFilter(watched, event);
}

// Cards in the order they were made. The list is a copy, so load() and rebuild() can destroy cards
// while walking it.
std::vector<TaskCard*> FlowCanvas::card_list() const {
    std::vector<TaskCard*> out;
    for (const QString& id : order_)
        if (TaskCard* c = cards_.value(id)) out.push_back(c);
    return out;
}

QScrollArea* FlowCanvas::scroll_area() const {
    // The viewport sits between the canvas and its scroll area, so the search climbs through all
    // parents. None is found when the canvas stands alone.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* s = qobject_cast<QScrollArea*>(w)) return s;
    return nullptr;
}

TaskCard* FlowCanvas::make_card(const TaskPtr& task) {
    auto* card = new TaskCard(task, accent_, project_path_, providers_, font_px_, this);
    const QString id = task->id;
    cards_.insert(id, card);
    order_.push_back(id);
    connect(card, &TaskCard::moved, this, [this] {
        fit_content();
        update();
        emit changed();
    });
    connect(card, &TaskCard::edited, this, &FlowCanvas::changed);
    connect(card, &TaskCard::picked, this, &FlowCanvas::select_card);
    connect(card, &TaskCard::runRequested, this, &FlowCanvas::runTask);
    connect(card, &TaskCard::runFromRequested, this, &FlowCanvas::runFrom);
    connect(card, &TaskCard::stopRequested, this, &FlowCanvas::stopTask);
    connect(card, &TaskCard::deleteRequested, this, &FlowCanvas::remove_card);
    connect(card, &TaskCard::duplicateRequested, this, &FlowCanvas::duplicate_card);
    connect(card, &TaskCard::libraryRequested, this, &FlowCanvas::libraryRequested);
    connect(card, &TaskCard::linkStarted, this, [this](CardPort* port) {
        // The signal hands over the port, and the card is the port's parent. From here until
        // link_drop(), drag_source_ and loose_end_ describe the wire being drawn.
        drag_source_ = qobject_cast<TaskCard*>(port->parentWidget());
        if (!drag_source_) return;
        loose_end_ = drag_source_->port_center(QStringLiteral("out"));
        select_card(drag_source_);
    });
    connect(card, &TaskCard::linkDragged, this, &FlowCanvas::link_drag);
    connect(card, &TaskCard::linkDropped, this, &FlowCanvas::link_drop);
    connect(card, &TaskCard::todoRequested, this, &FlowCanvas::taskTodo);
    connect(card, &TaskCard::openRequested, this, &FlowCanvas::openRequested);
    // Cards come and go with scrolling, while results_ and statuses_ stay. A card made again gets
    // its findings and status back from them.
    if (results_.contains(id)) card->show_result(results_[id].first, results_[id].second);
    if (const auto it = statuses_.constFind(id); it != statuses_.constEnd()) card->set_status(*it);
    card->show();
    return card;
}

void FlowCanvas::destroy_card(TaskCard* card) {
    if (!card) return;
    const QString id = card->task()->id;
    // The widget lives on until the event loop runs, so it leaves the lookup tables at once;
    // otherwise a new card for the same task could not take its place.
    cards_.remove(id);
    std::erase(order_, id);
    if (selected_ == card) selected_ = nullptr;
    if (drag_source_ == card) {
        drag_source_ = nullptr;
        loose_end_.reset();
    }
    // A card about to go can still emit, for example when it loses the keyboard, and must not
    // change the flow any more.
    disconnect(card, nullptr, this, nullptr);
    card->hide();
    // Deleted from the event loop: the request may come from the card's own menu, still open on
    // the stack.
    card->deleteLater();
}

void FlowCanvas::load(FlowPtr f) {
    // The old cards go first, while flow_ still holds the tasks they show.
    for (TaskCard* c : card_list())
        destroy_card(c);
    flow_ = std::move(f);
    selected_ = nullptr;
    selected_link_.reset();
    QSet<QString> ids;
    for (const TaskPtr& t : flow_->tasks)
        ids.insert(t->id);
    // Results are kept for ids the new flow also has, so loading the same flow again does not lose
    // its findings. rebuild() trims the statuses in the same way.
    for (auto it = results_.begin(); it != results_.end();)
        it = ids.contains(it.key()) ? std::next(it) : results_.erase(it);
    rebuild();
}

void FlowCanvas::rebuild() {
    QSet<QString> ids;
    for (const TaskPtr& t : flow_->tasks)
        ids.insert(t->id);
    // A card is stale when its task has left the flow, and also when another task object now
    // carries the same id; it would go on editing the old one.
    for (TaskCard* c : card_list())
        if (!ids.contains(c->task()->id) || flow_->task(c->task()->id) != c->task()) destroy_card(c);
    // The surviving cards take their place and size from the tasks, which may have been changed
    // without them.
    for (const TaskPtr& t : flow_->tasks)
        if (TaskCard* c = cards_.value(t->id)) c->setGeometry(t->x, t->y, t->w, t->h);
    for (auto it = statuses_.begin(); it != statuses_.end();)
        it = ids.contains(it.key()) ? std::next(it) : statuses_.erase(it);
    fit_content();
    refresh_cards();
}

void FlowCanvas::sync_agents() {
    for (TaskCard* c : card_list()) {
        c->sync_agents();
        c->sync_model();
    }
}

TaskCard* FlowCanvas::add_task(int x, int y, const QString& agent, const QString& prompt) {
    // A negative coordinate asks for an automatic place: 60 to the right of the card with the
    // largest x, the lower one on a tie. With the last card at x 400 and 320 wide, that is 780
    // before snapping.
    if (x < 0 || y < 0) {
        if (flow_->tasks.empty()) {
            x = 40;
            y = 40;
        } else {
            TaskPtr far = flow_->tasks.front();
            for (const TaskPtr& t : flow_->tasks)
                if (t->x > far->x || (t->x == far->x && t->y > far->y)) far = t;
            x = far->x + far->w + 60;
            y = far->y;
        }
    }
    const TaskPtr task = flow_->add_task({}, agent, prompt, snap(x), snap(y));
    TaskCard* card = make_card(task);
    fit_content();
    select_card(card);
    card->prompt()->setFocus();
    // Follows fit_content(), because reveal() grows the canvas to the minimum size set there.
    reveal(task->id);
    emit changed();
    return card;
}

void FlowCanvas::duplicate_card(TaskCard* card) {
    if (!card) return;
    // The reference stays good while the flow grows, since its list holds pointers and the task
    // itself does not move.
    const Task& from = *card->task();
    // The copy is shifted by 32, four steps of GRID, so one on the grid stays on it. It gets its
    // own id, and no links, findings or status come along.
    const TaskPtr t = flow_->add_task(from.title, from.agent, from.prompt, from.x + 32, from.y + 32);
    t->cwd = from.cwd;
    // Copied along with the folder, since a folder outside the project is allowed only with this
    // mark.
    t->cwd_from_user = from.cwd_from_user;
    t->model = from.model;
    t->context = from.context;
    t->w = from.w;
    t->h = from.h;
    // The card is made only now, when the task has its final size and settings.
    TaskCard* copy = make_card(t);
    fit_content();
    select_card(copy);
    reveal(t->id);
    emit changed();
}

void FlowCanvas::remove_card(TaskCard* card) {
    if (!card) return;
    const QString id = card->task()->id;
    flow_->remove_task(id);
    // The flow has dropped the task's links as well, so a selected link touching it no longer
    // exists.
    if (selected_link_ && (selected_link_->first == id || selected_link_->second == id))
        selected_link_.reset();
    results_.remove(id);
    destroy_card(card);
    fit_content();
    update();
    emit changed();
}

void FlowCanvas::select_card(TaskCard* card) {
    if (selected_ && selected_ != card) selected_->set_selected(false);
    selected_ = card;
    // A card and a link are not selected together. Code that selects a link must therefore set
    // selected_link_ after calling this.
    selected_link_.reset();
    if (card) {
        card->set_selected(true);
        card->raise();
    }
    update();
}

void FlowCanvas::set_status(const std::function<QString(const QString&)>& status_of) {
    // Statuses are stored for all tasks, with or without a card: outlines paint their dot from
    // them and wires out of a running task are drawn stronger.
    for (const TaskPtr& t : flow_->tasks)
        statuses_[t->id] = status_of(t->id);
    for (TaskCard* c : card_list())
        c->set_status(statuses_.value(c->task()->id, QString::fromLatin1(IDLE)));
    update();
}

void FlowCanvas::set_result(const QString& id, const std::vector<Finding>& findings,
                            const QSet<QString>& on_board) {
    // Stored even when the task has no card, so make_card() can show it later.
    results_[id] = {findings, on_board};
    if (TaskCard* c = cards_.value(id)) c->show_result(findings, on_board);
}

void FlowCanvas::mark_on_board(const QString& id, const QSet<QString>& titles) {
    // The test matters because indexing would create an empty result for a task that has none.
    if (results_.contains(id)) results_[id].second = titles;
    if (TaskCard* c = cards_.value(id)) c->mark_on_board(titles);
}

void FlowCanvas::drop_result(const QString& id) {
    // Forgets only the stored copy; a card already made keeps what it shows.
    results_.remove(id);
}

void FlowCanvas::reveal(const QString& id) {
    const TaskPtr t = flow_->task(id);
    QScrollArea* area = scroll_area();
    if (!t || !area) return;
    // A card just added may lie past the size the scroll area last gave the canvas: grow now,
    // or the scroll bars would stop short of it and leave it cut at the edge.
    if (width() < minimumWidth() || height() < minimumHeight()) resize(size().expandedTo(minimumSize()));
    const QRect box = cards_.contains(id) ? cards_.value(id)->geometry() : QRect(t->x, t->y, t->w, t->h);
    const QSize page = area->viewport()->size();
    QScrollBar* h = area->horizontalScrollBar();
    QScrollBar* v = area->verticalScrollBar();
    // QRect::right() is the last column inside the box, so 1 is added for the exclusive end the
    // helper expects. The same goes for bottom().
    h->setValue(reveal_with_margin(h->value(), page.width(), box.left(), box.right() + 1));
    v->setValue(reveal_with_margin(v->value(), page.height(), box.top(), box.bottom() + 1));
}

void FlowCanvas::fit_content() {
    int w = 0, h = 0;
    for (const TaskPtr& t : flow_->tasks) {
        // The far edges decide the size: a card at 400 that is 320 wide needs 720, plus
        // CANVAS_MARGIN. The size is computed afresh, so the minimum also shrinks when cards move
        // back.
        w = std::max(w, t->x + t->w);
        h = std::max(h, t->y + t->h);
    }
    setMinimumSize(w + CANVAS_MARGIN, h + CANVAS_MARGIN);
    update();
}

void FlowCanvas::restyle(const QString& accent) {
    if (!accent.isEmpty()) accent_ = accent;
    for (TaskCard* c : card_list()) {
        c->restyle(accent_);
    }
    update();
}

void FlowCanvas::set_font_size(int px) {
    // Kept for the cards made later and for the outlines, which are painted with it.
    font_px_ = px;
    for (TaskCard* c : card_list())
        c->set_font_size(px);
}

std::optional<std::pair<QString, QString>> FlowCanvas::link_at(const QPoint& point) const {
    std::optional<std::pair<QString, QString>> hit;
    for_each_wire([&](const Link& l, const QPainterPath& path) {
        // A curve of this kind stays inside the box of its control points, so a point outside that
        // box, widened by the reach of 8, cannot hit and the costly sampling is skipped.
        if (!path.controlPointRect().adjusted(-8, -8, 8, 8).contains(QPointF(point))) return true;
        // About one sample per 10 pixels, but 24 to 240 in all: a wire of 500 gets 50 steps, one
        // of 100 gets 24. The upper bound limits the work on very long wires.
        const int n = std::clamp(int(path.length() / 10), 24, 240);
        for (int i = 0; i <= n; ++i) {
            const QPointF p = path.pointAtPercent(double(i) / n);
            // Horizontal and vertical distance are added, which needs no square root. The first
            // link in flow order that matches wins and ends the walk.
            if (std::abs(p.x() - point.x()) + std::abs(p.y() - point.y()) < 8) {
                hit = std::make_pair(l.src, l.dst);
                return false;
            }
        }
        return true;
    });
    return hit;
}

void FlowCanvas::for_each_wire(const std::function<bool(const Link&, const QPainterPath&)>& visit) const {
    // The table spares a search through all tasks for both ends of each link, as painting and
    // link_at() come through here often.
    QHash<QString, TaskPtr> by_id;
    for (const TaskPtr& t : flow_->tasks)
        by_id.insert(t->id, t);
    for (const Link& l : flow_->links) {
        const TaskPtr a = by_id.value(l.src);
        const TaskPtr b = by_id.value(l.dst);
        if (!a || !b) continue;
        // Runs from the source's out port to the target's in port; the visitor returns false to
        // stop early.
        if (!visit(l, wire_path(port_of(a, QStringLiteral("out")), port_of(b, QStringLiteral("in"))))) return;
    }
}

TaskCard* FlowCanvas::card_at(const QPoint& point) {
    const TaskPtr t = task_at(point);
    // A hit on an outline makes its card, so a wire can be dropped on a task that had none.
    return t ? card(t->id) : nullptr;
}

void FlowCanvas::remove_link(const QString& src, const QString& dst) {
    if (!flow_->unlink(src, dst)) return;
    if (selected_link_ && selected_link_->first == src && selected_link_->second == dst)
        selected_link_.reset();
    update();
    emit changed();
}

void FlowCanvas::set_when(const QString& src, const QString& dst, const QString& when) {
    Link* l = flow_->find_link(src, dst);
    // An unknown condition is ignored here and the link keeps its own, whereas Flow::link() would
    // fall back to "success".
    if (!l || !is_when(when)) return;
    l->when = when;
    update();
    emit changed();
}

void FlowCanvas::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Colors& c = colors();
    const QRect r = event->rect();
    // The gradient and the dots come from one strip as tall as the canvas, made again only when
    // the height or the colours change, and tiled across the exposed part.
    const QString key = c.SURFACE_CANVAS_TOP + c.SURFACE_CANVAS_BOTTOM;
    // A pixmap of height 0 would be null, hence the minimum of 1, which also keeps this test from
    // failing on every paint of an empty canvas.
    if (background_.height() != std::max(height(), 1) || background_key_ != key) {
        // A whole number of dot steps, so the dots keep their spacing where two strips meet.
        constexpr int STRIP_W = DOT_SPACING * 10;
        background_ = QPixmap(STRIP_W, std::max(height(), 1));
        QPainter bp(&background_);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(c.SURFACE_CANVAS_TOP));
        g.setColorAt(1, QColor(c.SURFACE_CANVAS_BOTTOM));
        bp.fillRect(background_.rect(), g);
        bp.setRenderHint(QPainter::Antialiasing);
        bp.setPen(QPen(QColor(255, 255, 255, 16), 1.4));
        for (int y = 0; y <= height(); y += DOT_SPACING)
            for (int x = 0; x < STRIP_W; x += DOT_SPACING)
                bp.drawPoint(x, y);
        background_key_ = key;
    }
    // The offset keeps the pattern fixed to the canvas: an exposed part that begins 20 pixels into
    // a strip starts drawing 20 pixels into the pixmap. Without it, partial repaints would not
    // line up.
    p.drawTiledPixmap(r, background_, QPoint(r.left() % background_.width(), r.top()));

    for_each_wire([&](const Link& l, const QPainterPath& path) {
        // Only wires that reach the exposed part are stroked.
        if (!path.controlPointRect().adjusted(-8, -8, 8, 8).intersects(QRectF(r))) return true;
        const bool is_selected =
            selected_link_ && selected_link_->first == l.src && selected_link_->second == l.dst;
        // Wires leaving a running task stand out, since they show where the flow may go next.
        const bool hot = statuses_.value(l.src) == QLatin1String(RUNNING);
        // A see-through wire is drawn in its colour mixed with the canvas behind it, opaque:
        // stroking a translucent antialiased curve costs many times more.
        const QColor base(when_color(l.when, accent_));
        const double alpha = is_selected ? 1.0 : (hot ? 210 / 255.0 : 150 / 255.0);
        // How far down the canvas the wire's middle lies, from 0 to 1, which picks the background
        // shade to mix with. One shade serves the whole wire.
        const double at = height() > 0 ? std::clamp(path.pointAtPercent(0.5).y() / height(), 0.0, 1.0) : 0.0;
        const QColor top(c.SURFACE_CANVAS_TOP), bottom(c.SURFACE_CANVAS_BOTTOM);
        auto mix = [&](int fg, int t0, int t1) {
            // The usual blend of a colour over a background: 200 over 20 at 150/255 gives 117.6 +
            // 8.2, rounded to 126.
            return int(std::lround(fg * alpha + (t0 + (t1 - t0) * at) * (1 - alpha)));
        };
        const QColor colour(mix(base.red(), top.red(), bottom.red()),
                            mix(base.green(), top.green(), bottom.green()),
                            mix(base.blue(), top.blue(), bottom.blue()));
        QPen pen(colour, (is_selected || hot) ? 3.0 : 1.8);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        const QPointF tip = path.pointAtPercent(0.55);
        const double angle = path.angleAtPercent(0.55) * M_PI / 180.0;
        // Qt measures the angle counter-clockwise with up as positive, while y grows downwards on
        // a widget, so the sine is negated: 90 degrees gives (0, -1), which points up.
        const QPointF dir(std::cos(angle), -std::sin(angle));
        const QPointF side(-dir.y(), dir.x());
        QPolygonF head;
        // The tip and two points 7 behind it, 3.5 to either side of the wire's direction.
        head << tip << tip - dir * 7 + side * 3.5 << tip - dir * 7 - side * 3.5;
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(head);
        return true;
    });
    // Painted after the wires, so an outline covers those passing behind it just as a card widget
    // does.
    for (const TaskPtr& t : flow_->tasks)
        if (!cards_.contains(t->id) && QRect(t->x, t->y, t->w, t->h).intersects(r)) paint_outline(p, *t);
    if (drag_source_ && loose_end_) {
        QPen pen(QColor(accent_), 2, Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(wire_path(drag_source_->port_center(QStringLiteral("out")), *loose_end_));
    }
}

// A task without its card yet: its frame, title strip, status dot, label, the start of its prompt
// and its ports, in the card's colours.
void FlowCanvas::paint_outline(QPainter& p, const Task& task) const {
    const Colors& c = colors();
    // Moved in by half a pixel so that the 1 pixel frame falls on whole pixels and stays inside
    // the task's box.
    const QRectF box(task.x + 0.5, task.y + 0.5, task.w - 1, task.h - 1);
    p.setPen(QPen(QColor(c.BORDER), 1));
    p.setBrush(QColor(c.SURFACE_TERM));
    p.drawRoundedRect(box, 8, 8);
    p.fillRect(QRectF(box.left() + 1, box.top() + 1, box.width() - 2, HDR_H - 1), QColor(c.SURFACE_CHROME));
    const QString status = statuses_.value(task.id, QString::fromLatin1(IDLE));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(status_color(status)));
    p.drawEllipse(QPointF(task.x + 14, task.y + HDR_H / 2.0), 4, 4);
    QFont font = p.font();
    font.setPixelSize(font_px_);
    p.setFont(font);
    p.setPen(QColor(c.TEXT_DIM));
    const QRect title(task.x + 26, task.y, task.w - 40, HDR_H);
    p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(task.label(), Qt::ElideRight, title.width()));
    p.setPen(QColor(c.TEXT_MUTED));
    const QRect body(task.x + 12, task.y + HDR_H + 8, task.w - 24, task.h - HDR_H - 16);
    // Only the start of the prompt is laid out, so a very long one does not slow each repaint.
    p.drawText(body, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, task.prompt.left(400));
    p.setPen(QPen(QColor(accent_), 1.5));
    p.setBrush(QColor(c.SURFACE_TERM));
    for (const char* kind : {"in", "out"})
        p.drawEllipse(QPointF(port_point(task, QString::fromLatin1(kind))), PORT_SIZE / 2.0 - 1,
                      PORT_SIZE / 2.0 - 1);
}

void FlowCanvas::link_drag(CardPort*, const QPoint& global) {
    if (!drag_source_) return;
    loose_end_ = mapFromGlobal(global);
    TaskCard* target = card_at(*loose_end_);
    // The same rules as on the drop, so a card lights up only if letting go there would make a
    // link.
    if (target && !flow_->can_link(drag_source_->task()->id, target->task()->id)) target = nullptr;
    // The previous card goes dark only when the target has changed, which avoids flicker while the
    // pointer moves within one card.
    if (lit_ && lit_ != target) lit_->set_drop_target(false);
    lit_ = target;
    if (target) target->set_drop_target(true);
    update();
}

void FlowCanvas::link_drop(CardPort*, const QPoint& global) {
    // The drag state is cleared before the link is tried, so the drag ends whether or not the drop
    // succeeds, and a receiver of changed() no longer finds one in progress.
    TaskCard* source = drag_source_;
    drag_source_ = nullptr;
    loose_end_.reset();
    if (lit_) lit_->set_drop_target(false);
    lit_ = nullptr;
    if (source) {
        TaskCard* target = card_at(mapFromGlobal(global));
        // A refused link comes back as null and leaves the flow as it was, so changed() is not
        // sent.
        if (target && flow_->link(source->task()->id, target->task()->id, QStringLiteral("success")))
            emit changed();
    }
    update();
}

void FlowCanvas::mousePressEvent(QMouseEvent* event) {
    // Takes the keyboard from a card's text, so that Delete and Escape reach keyPressEvent().
    setFocus();
    if (event->button() != Qt::LeftButton) return;
    if (auto hit = link_at(event->position().toPoint())) {
        // Must come before the assignment below, since select_card() clears selected_link_.
        select_card(nullptr);
        selected_link_ = hit;
        update();
        return;
    }
    select_card(nullptr);
    selected_link_.reset();
    // Global coordinates, because panning moves the canvas under the pointer and a local position
    // would shift with it.
    pan_anchor_ = event->globalPosition().toPoint();
    setCursor(Qt::ClosedHandCursor);
    update();
}

void FlowCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!pan_anchor_) return;
    const QPoint now = event->globalPosition().toPoint();
    const QPoint d = now - *pan_anchor_;
    pan_anchor_ = now;
    if (QScrollArea* area = scroll_area()) {
        // The content follows the hand: 10 pixels to the right lowers the scroll value by 10.
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() - d.x());
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() - d.y());
    }
}

void FlowCanvas::mouseReleaseEvent(QMouseEvent*) {
    if (!pan_anchor_) return;
    pan_anchor_.reset();
    unsetCursor();
}

void FlowCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on an outline only makes its card; a new task is added where no task lies.
    if (card_at(event->position().toPoint())) return;
    add_task(event->position().toPoint().x(), event->position().toPoint().y());
}

void FlowCanvas::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const QPoint at = event->pos();
    if (auto hit = link_at(at)) {
        const auto [src, dst] = *hit;
        const TaskPtr a = flow_->task(src), b = flow_->task(dst);
        menu.addAction((a ? a->label() : QStringLiteral("?")) + QString::fromUtf8(" → ") +
                       (b ? b->label() : QStringLiteral("?")))
            ->setEnabled(false);
        menu.addSeparator();
        // Used only to tick the current condition while the menu is built. The actions capture the
        // ids and look the link up again when chosen.
        const Link* l = flow_->find_link(src, dst);
        for (const char* w : WHENS) {
            const QString when = QString::fromLatin1(w);
            QAction* act = menu.addAction(when == QLatin1String("always")
                                              ? QStringLiteral("Run next always")
                                              : QStringLiteral("Run next ") + when_label(when));
            act->setCheckable(true);
            act->setChecked(l && l->when == when);
            connect(act, &QAction::triggered, this, [this, src, dst, when] { set_when(src, dst, when); });
        }
        menu.addSeparator();
        menu.addAction(QStringLiteral("Remove this link"), this, [this, src, dst] { remove_link(src, dst); });
    } else {
        menu.addAction(QStringLiteral("Add task here"), this, [this, at] { add_task(at.x(), at.y()); });
    }
    menu.exec(event->globalPos());
}

void FlowCanvas::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && selected_link_) {
        // The ids are copied out first: remove_link() takes references and resets selected_link_
        // before it returns.
        const auto [src, dst] = *selected_link_;
        remove_link(src, dst);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        select_card(nullptr);
        selected_link_.reset();
        update();
        return;
    }
    // Other keys go to the base class, and so do Delete and Backspace when no link is selected;
    // they do not remove a card here.
    QWidget::keyPressEvent(event);
}

} // namespace hd
