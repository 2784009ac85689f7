#pragma once
// The sign that a scroll area holds more to one side: at each edge beyond which content lies, a
// fade into the area's background with a chevron pointing the way. The marks float over the
// viewport without taking the mouse, and follow the scroll bars as they move or change range.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;

namespace hd {

// One edge's mark; drawn, never clicked.
class ScrollEdgeMark : public QWidget {
    Q_OBJECT
  public:
    ScrollEdgeMark(Qt::Edge edge, QWidget* parent);
    Qt::Edge edge() const { return edge_; }
    void set_colors(const QColor& background, const QColor& chevron);

    static constexpr int DEPTH = 28; // how far the fade reaches into the viewport, in px

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Qt::Edge edge_;
    QColor background_;
    QColor chevron_;
};

class ScrollEdgeHints : public QObject {
    Q_OBJECT
  public:
    // Marks the sideways edges, and the top and bottom ones when `vertical` is set.
    explicit ScrollEdgeHints(QAbstractScrollArea* area, bool vertical = false);

    // The fade's colour (the area's background) and the chevron's.
    void set_colors(const QColor& background, const QColor& chevron);
    // The mark of an edge, none for an edge not watched.
    ScrollEdgeMark* mark(Qt::Edge edge) const;
    // Places and shows the marks for the scroll bars as they stand now.
    void update_marks();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QAbstractScrollArea> area_;
    ScrollEdgeMark* left_ = nullptr;
    ScrollEdgeMark* right_ = nullptr;
    ScrollEdgeMark* top_ = nullptr;
    ScrollEdgeMark* bottom_ = nullptr;
};

} // namespace hd
