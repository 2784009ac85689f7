#pragma once
// The floating element inspector: a still of the device's screen with its view hierarchy, where
// the user points at an element, walks out to the one around it or back in, and sends its
// description, the places in the project that name it and a crop of it to a chat.
#include "base/floating.h"
#include "device/adb.h"
#include "device/inspector_core.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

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

class InspectorWindow : public FloatingPanel {
    Q_OBJECT
  public:
    explicit InspectorWindow(QWidget* parent = nullptr, const QString& adb = QStringLiteral("?"));
    ~InspectorWindow() override;

    void load(const QString& project_path, const QString& accent, const QString& name = {});
    void show_panel() override;
    void refresh_devices();
    void capture();
    QString current_serial() const;
    void restyle(const QString& accent = {});
    void stop();
    void select_outer();
    void select_inner();
    void send();

    const NodeChain& chain() const { return chain_; }
    int selected_index() const { return index_; }
    const std::vector<Hit>& hits() const { return hits_; }
    bool capturing() const { return capture_thread_ != nullptr; }
    // A device listing is under way (it runs off the UI thread).
    bool listing() const { return listing_ != nullptr; }
    bool searching() const { return searches_ > 0; }

  signals:
    void sendRequested(const QString& text, const QString& image_path);
    // A device listing has ended (the list shows its answer).
    void devicesListed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void set_status(const QString& text);
    void update_buttons();
    void clear_selection();
    void update_selection();
    void on_picked(const NodeChain& chain);
    void listed(const DeviceListing& listing);
    void captured(const QImage& frame, std::shared_ptr<Node> root, const QString& failure);
    void found(int token, const std::vector<Hit>& hits);
    QString write_crop(const Node& node);

    QString adb_;
    QString root_path_;
    QString device_label_;
    QString accent_ = QStringLiteral("#58a6ff");
    std::shared_ptr<Node> root_; // keeps the chain's nodes alive
    NodeChain chain_;
    int index_ = -1;
    std::vector<Hit> hits_;
    int token_ = 0;
    int searches_ = 0;
    // The listing under way and the capture under way; stop() cancels both.
    std::shared_ptr<AdbCancel> listing_;
    std::shared_ptr<AdbCancel> capture_cancel_;
    QPointer<QThread> capture_thread_;
    std::vector<QPointer<QThread>> search_threads_;
    std::unique_ptr<QTemporaryDir> crops_;

    QLabel* dot_ = nullptr;
    QLabel* title_ = nullptr;
    QComboBox* devices_ = nullptr;
    QPushButton* rescan_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;
    ShotView* shot_ = nullptr;
    QLabel* selection_ = nullptr;
    QPushButton* capture_btn_ = nullptr;
    QPushButton* outer_btn_ = nullptr;
    QPushButton* inner_btn_ = nullptr;
    QPushButton* send_btn_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace hd
