#pragma once
// What phones do with the Android device: list the attached devices and pick one, read its facts,
// send the system keys and typed text, follow its log in batches, and (through VideoBridge) watch
// its screen. Every command goes through this machine's `adb`, the same debugging connection as
// the device panel; a phone gets only these few commands, never a shell.
//
// Nothing here blocks the UI thread: listings and facts are asked on a worker thread of the
// bridge's own, one at a time and in order, and keys, text, taps and swipes go through a
// DeviceInput queue (the device panel's input queue, with its joining of typed text and wheel
// notches), whose adb commands run as child processes the UI thread never waits for. Which device
// a command goes to is worked out from a fresh listing, shared by the commands that arrive while
// one is under way.
#include "base/json_io.h"
#include "remote/device_queries.h"
#include "remote/log_batcher.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QThread;

namespace hd {
class AdbCancel;
class DeviceInput;
class LogcatWorker;
} // namespace hd

namespace hd::remote {

class VideoBridge;

// A phone's key names and their Android key codes.
struct PhoneKey {
    const char* name;
    int code;
};
extern const PhoneKey KEYS[13];
// The code of a key name; 0 for a name that is not in KEYS.
int key_code(const QString& name);
// The log levels a phone may ask for; any other is taken as "I".
QString log_level(const QString& asked);

class DeviceBridge : public QObject {
    Q_OBJECT
  public:
    static constexpr int LOG_FLUSH_MS = 250;

    explicit DeviceBridge(QObject* parent = nullptr);
    ~DeviceBridge() override;

    // One "dev" payload from a phone.
    void handle(const Json& payload);
    // One "rtc" payload from a phone.
    void handle_rtc(const QString& client, const Json& payload);
    // Ends the log stream and the video.
    void stop();
    // Ends the video only (the phone watching it left, or the device password changed).
    void stop_video();
    void phone_left(const QString& client);

    // The device of the latest listing (no adb call).
    QString serial() const { return serial_; }
    bool log_streaming() const { return log_worker_ != nullptr; }
    VideoBridge* video() const { return video_; }

  signals:
    // A "dev" payload for every allowed phone.
    void event(const hd::Json& payload);
    // An "rtc" payload for one phone ("" for every allowed phone).
    void rtc(const QString& client, const hd::Json& payload);

  private:
    // Runs `work` on the worker thread; what it returns runs afterwards on the UI thread.
    void run_off_ui(std::function<std::function<void()>()> work);
    // Lists the devices (joining a listing under way), then runs `then` on the UI thread with
    // serial() the device chosen when it was asked for.
    void with_listing(std::function<void()> then);
    void took_listing(const DeviceListing& listing);
    DeviceInput* input();
    DeviceInput* input_for(const QString& adb, const QString& serial);
    void want(const QString& client);
    void start_log(const QString& level);
    void stop_log();
    void flush_log();

    struct Link;
    std::shared_ptr<Link> link_;
    std::shared_ptr<AdbCancel> cancel_;
    QThread* worker_ = nullptr;
    QObject* jobs_ = nullptr;

    QString chosen_;
    DeviceListing listing_;
    QString serial_;
    bool listing_under_way_ = false;
    struct Waiting {
        QString chosen; // the pick when the request came
        std::function<void()> then;
    };
    std::vector<Waiting> waiting_for_listing_;

    std::map<QString, DeviceInput*> inputs_; // by adb and serial

    LogcatWorker* log_worker_ = nullptr;
    QString log_level_ = QStringLiteral("I");
    int log_asks_ = 0; // a "logcat" request waiting for its listing counts only while it is the last
    LogBatcher log_;
    QTimer flush_timer_;

    VideoBridge* video_ = nullptr;
    QSet<QString> wanting_; // phones whose "want" waits for the WebRTC stack to open
};

} // namespace hd::remote
