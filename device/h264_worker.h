#pragma once
// One device's screen as decoded H.264 frames, on a thread of its own: the device's screen
// recorder over `adb exec-out`, started again at its time limit, at a capture size the device's
// encoder accepts (found once per device and remembered), with the black bars of a turned screen
// cut away.
#include <QImage>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <optional>

#include "device/adb.h"

namespace hd {

class PipeProcess;

inline constexpr const char* H264_BITRATE = "8000000";
inline constexpr const char* H264_TIME_LIMIT = "180";

// The capture size that last gave frames for a device ("" is the native size); none while it is
// still to be found. Shared by every screen-video thread, under one lock.
std::optional<QString> working_size(const QString& serial);
void set_working_size(const QString& serial, const std::optional<QString>& size);

class H264Worker : public QThread {
    Q_OBJECT
  public:
    H264Worker(const QString& adb, const QString& serial, QObject* parent = nullptr);
    ~H264Worker() override;

    // The device's display size, when the caller has just read it (before start()): the worker
    // then does not ask the device again, so the recorder starts a query sooner.
    void set_display_size(const DisplaySize& size) { display_ = size; }

    // Sets the stop flag and ends the recorder and any adb call under way, without waiting: the
    // thread ends soon after (retire it, or wait for it).
    void request_stop();
    // request_stop(), then waits for the thread to end.
    void stop();
    // The newest decoded frame not yet handed on (a receiver that missed a frameReady may take it).
    QImage take_frame();

  signals:
    // The newest frame (RGB888, owning its pixels). Frames decoded while the receiver is busy
    // are not queued up: only the newest is handed on.
    void frameReady(const QImage& image);
    void failed(const QString& reason);

  protected:
    void run() override;

  private:
    // One recording at a size; true when it gave at least one frame.
    bool record(const QString& size, bool remember);
    void pump(int fd, const std::optional<QRect>& crop, bool& produced,
              const std::function<void()>& first_frame);
    void post(QImage image);
    void deliver();
    // Waits up to ms, or less when stopped.
    void pause(int ms);

    // The display size as given, or as asked once.
    std::optional<DisplaySize> display();

    QString adb_;
    QString serial_;
    std::optional<DisplaySize> display_;
    std::atomic<bool> stop_{false};
    AdbCancel cancel_;
    QMutex run_lock_;
    PipeProcess* running_ = nullptr;
    QMutex frame_lock_;
    QImage pending_;
    bool notify_pending_ = false;
    QMutex pause_lock_;
    QWaitCondition pause_wake_;
};

} // namespace hd
