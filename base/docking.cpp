/*
 * Builds a horizontally scrolling row of columns, each a vertical splitter of panels, and
 * rearranges it as panels are added, dropped or removed. The row layout and the splitters are
 * themselves the record of the order: columns() and panels() read it from them on each call, so
 * there is no second list to keep in step. A drag runs through update_drag, which stores a target
 * found by hit_test, and finish_drag, which applies the stored one. Taking a panel out means
 * detach first, then prune, which deletes empty columns and refits the widths. Heights and scroll
 * positions need a finished layout, so set_sizes and scroll_to may take effect after the call
 * returns.
 */
#include "base/docking.h"

#include "base/focus_reason.h"
#include "base/palette.h"
#include "base/scroll_edge_hints.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>

namespace hd {

// ---- DockColumn ----

DockColumn::DockColumn(int width, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dockcol"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(std::max(COL_MIN_W, width));

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("dockstack"));
    splitter_->setHandleWidth(STACK_HANDLE_W);
    splitter_->setChildrenCollapsible(false);

    // The right margin keeps the splitter off the column's border, which restyle() draws DIVIDER_W
    // wide.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, DIVIDER_W, 0);
    layout->setSpacing(0);
    layout->addWidget(splitter_);

    // The grab strip lies over the splitter's right side and belongs to no layout: it is placed by
    // hand here and in resizeEvent, and raised so that it gets the mouse before the panels
    // beneath.
    edge_ = new QFrame(this);
    edge_->setObjectName(QStringLiteral("coledge"));
    edge_->setStyleSheet(QStringLiteral("background: transparent;"));
    edge_->setCursor(Qt::SizeHorCursor);
    edge_->setToolTip(tr("Drag to resize column"));
    edge_->installEventFilter(this);
    edge_->setGeometry(this->width() - GRAB_W, 0, GRAB_W, height());
    edge_->raise();
}

QList<DockPanel*> DockColumn::panels() const {
    QList<DockPanel*> out;
    for (int i = 0; i < splitter_->count(); ++i) {
        if (auto* p = qobject_cast<DockPanel*>(splitter_->widget(i))) out.append(p);
    }
    return out;
}

int DockColumn::count() const {
    return int(panels().size());
}

void DockColumn::add_panel(DockPanel* panel, int index) {
    // In a column on screen a newcomer would get whatever height the splitter has left over,
    // often none: the column is shared out evenly instead.
    const QList<int> before = splitter_->sizes();
    int total = 0;
    for (int h : before)
        total += h;
    // Heights still waiting in pending_sizes_ win over the even split. Otherwise three panels in
    // 900 px get 300 each; setSizes itself spreads what the division leaves over.
    const bool laid_out = pending_sizes_.isEmpty() && splitter_->isVisible() && total > 0;
    if (index < 0 || index >= splitter_->count()) {
        splitter_->addWidget(panel);
    } else {
        splitter_->insertWidget(index, panel);
    }
    // A panel that detach() hid stays hidden in its new splitter, without any height, until it is
    // shown.
    panel->show();
    if (laid_out) {
        const int n = splitter_->count();
        splitter_->setSizes(QList<int>(n, total / n));
    }
}

void DockColumn::restyle() {
    const Colors& c = colors();
    setStyleSheet(QStringLiteral("QWidget#dockcol { background: %1; border: none;"
                                 " border-right: %3px solid %2; }"
                                 "QSplitter#dockstack { background: %1; }"
                                 "QSplitter#dockstack::handle { background: %1; }")
                      .arg(c.SURFACE_TERM, c.BORDER)
                      .arg(DIVIDER_W));
}

QList<int> DockColumn::sizes() const {
    // Waiting heights count only while there is one for each panel; after an add or a removal the
    // splitter's own values are returned.
    if (!pending_sizes_.isEmpty() && pending_sizes_.size() == splitter_->count()) return pending_sizes_;
    return splitter_->sizes();
}

void DockColumn::set_sizes(const QList<int>& sizes) {
    pending_sizes_ = sizes;
    apply_pending_sizes();
}

void DockColumn::apply_pending_sizes() {
    // A splitter that was never laid out scales the heights to its placeholder size, which
    // would lose them; they wait until the column is on screen.
    if (pending_sizes_.isEmpty() || !splitter_->isVisible() || splitter_->height() <= 0) return;
    // A list that no longer matches the number of panels is dropped, not applied in part.
    if (pending_sizes_.size() == splitter_->count()) splitter_->setSizes(pending_sizes_);
    pending_sizes_.clear();
}

// The own width is taken only on the first call of a filling spell, since later width() is the
// stretched one. A 680 px column in a 1200 px strip is drawn at 1200 and returns to 680 on
// fill(0); one of 1500 px stays at 1500 and the strip scrolls.
void DockColumn::fill(int width) {
    if (width <= 0) {
        if (!filling_) return;
        filling_ = false;
        fill_width_ = 0;
        setFixedWidth(own_width_);
        return;
    }
    if (!filling_) own_width_ = this->width();
    filling_ = true;
    fill_width_ = width;
    setFixedWidth(std::max(own_width_, width));
}

void DockColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    edge_->setGeometry(width() - GRAB_W, 0, GRAB_W, height());
    edge_->raise();
    apply_pending_sizes();
}

void DockColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    apply_pending_sizes();
}

// Runs the width drag on the edge strip. Each move computes the width from the press position and
// the width at the press, so skipped moves do no harm: pressed at x 1000 with 680 px, the pointer
// at 1040 gives 720. Events that break out of the switch go on to the base class.
bool DockColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edge_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) break;
        resizing_ = true;
        press_x_ = int(e->globalPosition().x());
        press_w_ = width();
        return true;
    }
    case QEvent::MouseMove: {
        if (!resizing_) break;
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint pos = e->globalPosition().toPoint();
        const int wanted = std::max(COL_MIN_W, press_w_ + pos.x() - press_x_);
        if (filling_) {
            // Alone it stays as wide as the strip; wider, it is the user's own width.
            own_width_ = wanted;
            setFixedWidth(std::max(own_width_, fill_width_));
        } else {
            setFixedWidth(wanted);
        }
        // Past the screen's edge the hand keeps moving but the pointer cannot: jump it back so
        // the column can keep growing.
        if (QScreen* s = screen()) {
            // press_x_ moves along with the pointer, so the jump leaves the width unchanged.
            // Pressed at 1000 with 680 px, the pointer at 1919 gives 1599; after a jump of -300 it
            // is 1619 against 700, again 1599.
            const int shift = wrap_shift(pos.x(), s->availableGeometry());
            if (shift) {
                QCursor::setPos(pos.x() + shift, pos.y());
                press_x_ += shift;
            }
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!resizing_) break;
        resizing_ = false;
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- DockArea ----

namespace {

// Looks again every 50 ms while a mouse button is down, and scrolls anyway once the tries run out.
// Area and panel are held as QPointer because either may be deleted between two looks.
void scroll_when_released(QPointer<DockArea> area, QPointer<DockPanel> panel, int tries) {
    if (!area || !panel) return;
    if (QGuiApplication::mouseButtons() != Qt::NoButton && tries > 0) {
        QTimer::singleShot(50, area, [area, panel, tries] { scroll_when_released(area, panel, tries - 1); });
        return;
    }
    area->scroll_to(panel);
}

} // namespace

DockArea::DockArea(const QString& accent_color, QWidget* parent) : QScrollArea(parent), accent(accent_color) {
    setObjectName(QStringLiteral("dockarea"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    host_ = new QWidget;
    host_->setObjectName(QStringLiteral("dockhost"));
    host_->setAttribute(Qt::WA_StyledBackground);
    row_ = new QHBoxLayout(host_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    // The stretch stays the last item of the row and keeps the columns at the left. It has no
    // widget, so columns() passes over it, and column indexes equal row indexes.
    row_->addStretch(1);
    setWidget(host_);

    // A child of the area, not of the host, so it does not scroll with the columns; update_drag
    // translates its position. It lets the mouse through to what lies below.
    indicator_ = new QFrame(this);
    indicator_->setObjectName(QStringLiteral("dropindicator"));
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator_->hide();
    hints_ = new ScrollEdgeHints(this);
    // A panel the user moves the keyboard into is brought whole into view, however the strip was
    // scrolled. The program's own focus calls scroll where the program asks (scroll_to).
    last_focus_reason(); // watching starts now
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (focus_moved_by_user()) follow_focus(now);
    });
    // Has to come after indicator_ and hints_ are made, as restyle() uses both.
    restyle();
}

QList<DockColumn*> DockArea::columns() const {
    QList<DockColumn*> out;
    for (int i = 0; i < row_->count(); ++i) {
        if (auto* c = qobject_cast<DockColumn*>(row_->itemAt(i)->widget())) out.append(c);
    }
    return out;
}

DockColumn* DockArea::add_column(int index, int width) {
    auto* column = new DockColumn(width, host_);
    column->restyle();
    const int count = int(columns().size());
    // The count leaves out the stretch, so an appended column still lands before it.
    if (index < 0 || index > count) index = count;
    row_->insertWidget(index, column);
    column->show();
    // A first column is widened to the strip here; a second one gives the first its own width
    // back.
    refit_columns();
    return column;
}

QList<DockPanel*> DockArea::panels() const {
    QList<DockPanel*> out;
    for (DockColumn* c : columns())
        out.append(c->panels());
    return out;
}

void DockArea::add_panel(DockPanel* panel, DockColumn* column, bool new_column) {
    const QList<DockColumn*> cols = columns();
    if (new_column || cols.isEmpty()) {
        column = add_column();
    } else if (!column || !cols.contains(column)) {
        // A column that is not in this strip is treated like none given.
        column = cols.last();
    }
    column->add_panel(panel);
    // A panel can come back to the area it was in before; without UniqueConnection each return
    // would add another panelActivated per click.
    connect(panel, &DockPanel::activated, this, &DockArea::panelActivated, Qt::UniqueConnection);
    emit layoutChanged();
}

void DockArea::detach(DockPanel* panel) {
    // Keep it inside this window (reparenting to nothing would turn it into a top-level and
    // can drop native surfaces of web or GL content).
    panel->hide();
    // The new parent takes the panel out of its splitter. It stays hidden under the host, in no
    // column, until a column takes it or the caller deletes it.
    panel->setParent(host_);
}

void DockArea::remove_panel(DockPanel* panel) {
    if (!panel || !column_of(panel)) return;
    detach(panel);
    prune();
    emit layoutChanged();
}

// Measures the columns for hit_test in host coordinates. A panel's own y is relative to its
// splitter, hence mapTo.
std::vector<ColumnGeom> DockArea::geometry() const {
    std::vector<ColumnGeom> out;
    for (DockColumn* c : columns()) {
        ColumnGeom g;
        g.left = c->x();
        g.width = c->width();
        g.top = c->y();
        for (DockPanel* p : c->panels()) {
            const QPoint top = p->mapTo(host_, QPoint(0, 0));
            g.panels.push_back({top.y(), p->height()});
        }
        out.push_back(std::move(g));
    }
    return out;
}

void DockArea::update_drag(DockPanel* panel, QPoint global_pos) {
    Q_UNUSED(panel);
    const std::vector<ColumnGeom> geo = geometry();
    target_ = hit_test(geo, host_->mapFromGlobal(global_pos));
    QRect r = indicator_rect(geo, *target_, viewport()->height());
    // Host coordinates to the area's own: the host scrolls inside the viewport.
    const QPoint offset = host_->mapTo(this, QPoint(0, 0));
    // With the host scrolled by 400 the offset is -400, so a bar at 699 is drawn at 299. A
    // new-column bar is as high as the viewport and so starts at 0, whatever the host's vertical
    // position.
    if (target_->new_column) {
        r.moveLeft(r.left() + offset.x());
        r.moveTop(0);
    } else {
        r.translate(offset);
    }
    indicator_->setGeometry(r);
    indicator_->raise();
    indicator_->show();
}

void DockArea::finish_drag(DockPanel* panel, QPoint global_pos) {
    Q_UNUSED(global_pos); // the drop goes where the indicator last showed
    indicator_->hide();
    const std::optional<DropTarget> target = target_;
    target_.reset();
    // No target is stored when the strip was only clicked or barely moved: nothing changes and no
    // signal goes out.
    if (!target || !panel) return;
    DockColumn* own = column_of(panel);
    // The old index must be read before detach(), after which the panel is in no column.
    const int own_index = own ? int(own->panels().indexOf(panel)) : -1;
    const QList<DockColumn*> cols = columns(); // the row as it stood during the drag

    if (target->new_column) {
        detach(panel);
        // The target's column index counts the row as it was during the drag. The source column
        // may be empty by now but keeps its place until prune(), so the index still fits.
        add_column(target->column)->add_panel(panel);
    } else {
        DockColumn* column = cols.isEmpty() ? nullptr : cols.value(target->column, cols.last());
        int index = target->index;
        // Only a move within one column shifts the gap, because the panel's own slot closes above
        // it.
        if (column && column == own && own_index >= 0) index = adjusted_insert_index(index, own_index);
        detach(panel);
        if (!column) column = add_column();
        column->add_panel(panel, index);
    }
    connect(panel, &DockPanel::activated, this, &DockArea::panelActivated, Qt::UniqueConnection);
    panel->show();
    prune();
    emit layoutChanged();
}

void DockArea::scroll_to(DockPanel* panel) {
    // A column added this turn has no geometry yet: measure on the next turn.
    QPointer<DockArea> self(this);
    QPointer<DockPanel> target(panel);
    QTimer::singleShot(0, this, [self, target] {
        if (!self || !target) return;
        DockColumn* column = self->column_of(target);
        if (!column) return;
        // Brings the host to its final size now, so that the x positions and the scroll bar's
        // range read below include a column just added.
        self->host_->layout()->activate();
        const QSize need = self->host_->minimumSizeHint();
        self->host_->resize(std::max(need.width(), self->viewport()->width()), self->viewport()->height());
        // The whole column, with a column's left edge at the strip's left: nothing shows cut there.
        std::vector<int> stops;
        for (DockColumn* c : self->columns())
            stops.push_back(c->x());
        QScrollBar* bar = self->horizontalScrollBar();
        bar->setValue(reveal_offset(bar->value(), self->viewport()->width(), column->x(),
                                    column->x() + column->width(), stops));
    });
}

void DockArea::follow_focus(QWidget* now) {
    if (!now || !isVisible() || !isAncestorOf(now)) return;
    DockPanel* panel = nullptr;
    // Climbs from the focused widget to the nearest panel around it. The column check then leaves
    // out a detached panel that is merely parked under the host.
    for (QWidget* w = now; w && w != this; w = w->parentWidget())
        if ((panel = qobject_cast<DockPanel*>(w))) break;
    if (!panel || !column_of(panel)) return;
    // A click that gave the keyboard may be the start of a drag (a selection): the strip moves
    // once the button is up, not under the pointer.
    scroll_when_released(this, panel, 200); // waits at most 10 s for the button
}

void DockArea::restyle() {
    const Colors& c = colors();
    setStyleSheet(QStringLiteral("QScrollArea#dockarea { background: %1; border: none; }"
                                 "QWidget#dockhost { background: %1; border: none; }")
                      .arg(c.SURFACE_TERM) +
                  scrollbar_qss());
    indicator_->setStyleSheet(QStringLiteral("QFrame#dropindicator { background: %1; border: none; }")
                                  .arg(accent.isEmpty() ? c.TEXT_MUTED : accent));
    for (DockColumn* col : columns())
        col->restyle();
    hints_->set_colors(QColor(c.SURFACE_TERM), QColor(c.TEXT_DIM));
}

DockColumn* DockArea::column_of(const DockPanel* panel) const {
    for (DockColumn* c : columns()) {
        // The cast only serves the lookup in a list of non-const pointers; the panel is not
        // changed.
        if (c->panels().contains(const_cast<DockPanel*>(panel))) return c;
    }
    return nullptr;
}

void DockArea::prune() {
    for (DockColumn* c : columns()) {
        if (c->count() > 0) continue;
        // deleteLater() acts on a later turn of the event loop. Taken out of the row at once, the
        // column is no longer counted by columns(), so refit_columns() sees a single remaining one
        // as alone.
        row_->removeWidget(c);
        c->hide();
        c->deleteLater();
    }
    refit_columns();
}

void DockArea::refit_columns() {
    const QList<DockColumn*> cols = columns();
    // Two or more columns get 0, which ends the filling.
    const int fill = cols.size() == 1 ? viewport()->width() : 0;
    for (DockColumn* c : cols)
        c->fill(fill);
}

void DockArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A lone column has a fixed width and would not follow the strip's new size by itself.
    refit_columns();
    if (indicator_->isVisible()) indicator_->raise();
}

} // namespace hd
