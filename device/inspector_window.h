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

class ShotView;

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
