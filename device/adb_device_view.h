#pragma once
// The live screen of one Android device, with mouse and keys turned into the device's input: the
// H.264 stream when it can run, raw screenshots otherwise.
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

class QProcess;

namespace hd {

class AdbCancel;
class DeviceInput;
class H264Worker;

class AdbDeviceView : public QWidget {
    Q_OBJECT
  public:
    // `adb` is found here when not given.
    explicit AdbDeviceView(QWidget* parent = nullptr, const QString& adb = QStringLiteral("?"));
    ~AdbDeviceView() override;

    bool has_adb() const { return !adb_.isEmpty(); }
    void set_device(const QString& serial);
    QString serial() const { return serial_; }
    // "auto", "h264" or "screencap".
    void set_mode(const QString& mode);
    QString mode() const { return mode_; }
    void stop();
    void send_key(int code);

    // What the view shows (for the panel and the tests).
    QImage frame() const { return frame_; }
    QRect painted_rect() const { return painted_; }
    std::optional<QSize> display() const { return display_; }
    // "h264", "screencap" or "" while idle.
    QString source() const;
    DeviceInput* input() const { return input_; }
    // How long the screenshot loop waits before its next try.
    int retry_ms() const { return retry_ms_; }
    bool is_lost() const { return lost_; }

  signals:
    void statusChanged(const QString& line);
    // The device stopped giving pictures after it had given some (unplugged, gone off the
    // network); the mirror keeps asking, and goes back to video once pictures come again.
    void lost();
    void pressed();
    void fpsChanged(double fps);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void start_stream();
    // Ends the pictures (the stream, a screenshot under way), not the input.
    void stop_capture();
    void stop_worker();
    void start_screenshots();
    void capture();
    void capture_done();
    void show_frame(const QImage& image);
    // Puts `line` in the status strip unless it is the mirror's last line already.
    void say(const QString& line);
    std::optional<QPoint> to_device(QPoint p) const;
    void read_display_size();

    QString adb_;
    QString serial_;
    QString mode_ = QStringLiteral("auto");
    QImage frame_;
    QRect painted_;
    std::optional<QSize> display_;
    int display_job_ = 0;
    std::shared_ptr<AdbCancel> display_cancel_;
    H264Worker* worker_ = nullptr;
    bool loop_ = false;
    bool lost_ = false;
    QString said_;
    bool compressed_ = false;
    int retry_ms_ = 0;
    int frames_ = 0;
    QProcess* shot_ = nullptr;
    QByteArray shot_buf_;
    QTimer shot_timer_;
    QTimer fps_timer_;
    DeviceInput* input_ = nullptr;
    std::optional<QPoint> press_;
    qint64 press_time_ = 0;
    bool moved_ = false;
};

} // namespace hd
