#pragma once
// The attached device's screen as live WebRTC video for one phone at a time. The relay carries only
// the signalling ("rtc" payloads); the video goes straight to the phone. One H.264 screen worker
// feeds a slot holding the newest frame, and RtcVideo sends it 30 times a second.
//
// The stream belongs to the phone that asked for it: the offer goes to that phone alone, and only
// its answer, candidates and "stop" are taken. It ends, recorder and WebRTC thread with it, when
// that phone says "stop", leaves, or its connection fails or closes; a later "want" makes a fresh
// offer. Taps and swipes from any allowed phone go to the last stream's device.
#include "base/json_io.h"
#include "device/adb.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace hd {
class H264Worker;
}

namespace hd::remote {

class FrameSlot;
class IceServers;
class RtcVideo;

// The device pixel of a phone's fraction point on a screen of `size` (clamped to the screen).
QPoint device_point(double x, double y, QSize size);
// The size to map phone points with: the display size as the device reports it, turned to the
// orientation of the frames when the screen is rotated; the frames' own size when the display
// size is unknown.
QSize input_size(QSize display, QSize frame);

class VideoBridge : public QObject {
    Q_OBJECT
  public:
    // Sends `adb -s serial shell <args…>` through the device input queue.
    using SendInput = std::function<void(const QString& adb, const QString& serial, const QStringList& args)>;

    VideoBridge(SendInput send_input, QObject* parent = nullptr);
    ~VideoBridge() override;

    // Whether the WebRTC stack and the H.264 decoder can run here.
    static bool available();
    static QString unavailable_sentence();

    // A stream is running or being started (a new "want" is ignored meanwhile).
    bool busy() const { return starting_ || running(); }
    bool running() const { return rtc_ != nullptr; }
    QString viewer() const { return viewer_; }
    // Marks a start under way for `client`, before the device is worked out; the start's number.
    int begin(const QString& client);
    // Starts the stream begun as `start_number` (unless a stop or another start came since) on
    // this device, once the display size has been read ((0, 0) when unknown).
    void start(int start_number, const QString& adb, const QString& serial, QSize display);
    // The start found no device, or could not run: the phone is told why.
    void fail(int start_number, const QString& why);

    // "stop", "answer", "ice", "tap", "swipe" from one phone.
    void handle(const QString& client, const Json& payload);
    void stop();
    void phone_left(const QString& client);

    // Tests and benchmarks.
    qint64 frames_sent() const;
    const FrameSlot& slot() const { return *slot_; }
    IceServers* ice_servers() const { return ice_; }

  signals:
    // An "rtc" payload for one phone.
    void signal(const QString& client, const hd::Json& payload);
    // The stream started (the offer is on its way) or ended.
    void runningChanged(bool running);

  private:
    void tell(const QString& client, const Json& payload);
    void input(const Json& payload, bool swipe);

    SendInput send_input_;
    std::shared_ptr<FrameSlot> slot_;
    IceServers* ice_ = nullptr;
    H264Worker* worker_ = nullptr;
    std::unique_ptr<RtcVideo> rtc_;
    bool starting_ = false;
    int generation_ = 0; // a start or stop makes what an older one still waits for void
    QString viewer_;
    QString adb_;
    QString serial_; // the last stream's device, kept after a stop
    QSize display_;
};

} // namespace hd::remote
