#pragma once
// The inspector's still of the device's screen: the frame scaled to fit, the element under the
// pointer and the selected one outlined, a click picking the chain of elements under it.
#include "device/inspector_core.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace hd {

// The part of the frame a node's crop shows: the node widened by a pad, at least 160 px a side
// where the frame allows, clipped to the frame; empty when nothing is left.
QRect crop_rect(const Node& node, QSize frame);

class ShotView : public QWidget {
    Q_OBJECT
  public:
    explicit ShotView(QWidget* parent = nullptr);
    void set_capture(const QImage& frame, std::shared_ptr<Node> root);
    void set_selected(const Node* node);
    bool has_frame() const { return !frame_.isNull(); }
    QImage crop(const Node& node) const;
    void set_accent(const QString& accent);
    const Node* hovered_node() const { return hovered_; }
    const Node* selected_node() const { return selected_; }
    const QImage& frame() const { return frame_; }
    const Node* root() const { return root_.get(); }
    // View point to device point; none outside the frame.
    std::optional<QPoint> device_point(QPoint view) const;
    QRect outline(const Node& node) const;

  signals:
    void hovered(const hd::Node* node);
    void picked(const hd::NodeChain& chain);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void fit();
    NodeChain chain_for(QPoint view) const;
    void set_hovered(const Node* node);

    QImage frame_;
    std::shared_ptr<Node> root_;
    const Node* hovered_ = nullptr;
    const Node* selected_ = nullptr;
    double scale_ = 1;
    QPoint origin_;
    QString accent_ = QStringLiteral("#58a6ff");
};

} // namespace hd
