#pragma once
// The session's side of the Android device for phones: "dev" and "rtc" frames from allowed phones
// go to one DeviceBridge, made on the first of them, and what the bridge says goes back wrapped as
// {"t": "dev", "d": …} and {"t": "rtc", "d": …}. The log and the video end when the session
// forgets its phones; the video also ends when the device password changes (its peer connection
// was opened under the old one) and when the phone watching it leaves.
#include <QObject>
#include <QPointer>

namespace hd::remote {

class DeviceBridge;
class RemoteSession;

class PhoneDevice : public QObject {
    Q_OBJECT
  public:
    explicit PhoneDevice(RemoteSession* session, QObject* parent = nullptr);
    ~PhoneDevice() override;

    // None until a phone first asked for the device.
    DeviceBridge* bridge() const { return bridge_; }

  private:
    DeviceBridge* made_bridge();

    QPointer<RemoteSession> session_;
    DeviceBridge* bridge_ = nullptr;
};

} // namespace hd::remote
