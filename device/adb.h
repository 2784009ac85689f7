#pragma once
// The `adb` transport: finding the program, one command for one device (blocking with a time-out,
// or started without blocking), the device list, and the small queries several views share. No
// widgets: everything but adb_spawn runs without an event loop, on any thread.
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class QObject;
class QProcess;

namespace hd {

// Android key event codes, sent as `input keyevent <code>`.
inline constexpr int KEY_BACK = 4;
inline constexpr int KEY_HOME = 3;
inline constexpr int KEY_RECENTS = 187;
inline constexpr int KEY_POWER = 26;
inline constexpr int KEY_DEL = 67;
inline constexpr int KEY_ENTER = 66;
inline constexpr int KEY_VOL_DOWN = 25;
inline constexpr int KEY_VOL_UP = 24;

// The clipboard helper app on the device.
inline constexpr const char* CLIPPER_PKG = "ca.zgrs.clipper";
inline constexpr const char* CLIPPER_ACTIVITY = "ca.zgrs.clipper/.Main";
inline constexpr const char* CLIPPER_RECEIVER = "ca.zgrs.clipper/.ClipperReceiver";

struct DeviceRow {
    QString serial;
    QString label; // the model with "_" as spaces, else the serial
    QString state; // "device" when ready
    bool operator==(const DeviceRow&) const = default;
};

struct DisplaySize {
    int width = 0;
    int height = 0;
    bool operator==(const DisplaySize&) const = default;
};

// Every field empty when it could not be read.
struct DeviceInfo {
    QString model, brand, android, sdk, size, density, battery, charging, ip;
    bool answered = false; // false: the device gave no answer in time, and every fact is empty
};

// Lets another thread end the blocking adb calls made with it: a call under way kills its adb
// child and gives up within a few milliseconds, and later calls with it do not start.
class AdbCancel {
  public:
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

  private:
    std::atomic<bool> cancelled_{false};
};

// The adb executable: PATH first, then the usual SDK folders and ANDROID_HOME / ANDROID_SDK_ROOT.
// Searched again on every call.
QString adb_path();

// Wraps a text in single quotes for the device's shell, each ' written as '\''.
QString device_quote(const QString& text);

// `adb -s <serial> <args…>`: its standard output, or none when adb or the serial is missing, the
// process cannot start, the time-out passes (it is killed) or it exits non-zero.
// With `cancel`, also none once it is cancelled.
std::optional<QString> adb_run(const QString& serial, const QStringList& args, const QString& adb = {},
                               double timeout = 15, const AdbCancel* cancel = nullptr);
// `adb <args…>` without a serial, with the same rules.
std::optional<QString> adb_run_plain(const QStringList& args, const QString& adb = {}, double timeout = 15,
                                     const AdbCancel* cancel = nullptr);

// `adb devices -l` with a deadline: the rows when adb answered; `timed_out` when it was still
// silent at the deadline (a stuck adb server) and was killed.
struct DeviceListing {
    std::vector<DeviceRow> rows;
    bool answered = false;
    bool timed_out = false;
};
DeviceListing list_devices(const QString& adb = {}, double timeout = 10, const AdbCancel* cancel = nullptr);

// Starts `adb -s <serial> <args…>` without blocking; the process belongs to `parent` and is
// deleted after `on_finished` (when given) has seen it. None when adb or the serial is missing.
QProcess* adb_spawn(QObject* parent, const QString& serial, const QStringList& args, const QString& adb = {},
                    std::function<void(QProcess*)> on_finished = {});

// Parsers of the device's replies (exposed for the tests).
std::vector<DeviceRow> parse_devices(const QString& text);
std::optional<DisplaySize> parse_display_size(const QString& wm_size);
int parse_rotation(const QString& dumpsys_display);
// The text after the last ":" of the whole output, trimmed; "" without a ":".
QString after_last_colon(const QString& text);
QString parse_battery_level(const QString& dumpsys_battery);
QString parse_charging(const QString& dumpsys_battery);
QString parse_ip(const QString& ip_route);
QString parse_foreground(const QString& dumpsys, const QStringList& markers);
// Process ids from `pidof` (digits only).
QSet<int> parse_pidof(const QString& text);
// Process ids from `ps`: lines whose name column is the package or a process of it ("pkg:name").
QSet<int> parse_ps(const QString& text, const QString& package);
// Clipper's `am broadcast` reply: the text, "" for an empty clipboard, none when it did not answer.
std::optional<QString> parse_clipper_reply(const QString& reply);

std::optional<DisplaySize> display_size(const QString& serial, const QString& adb = {},
                                        const AdbCancel* cancel = nullptr);
int device_rotation(const QString& serial, const QString& adb = {}, const AdbCancel* cancel = nullptr);
// Asked in one adb call with one deadline.
inline constexpr double FACTS_TIMEOUT_S = 30;
DeviceInfo device_info(const QString& serial, const QString& adb = {}, const AdbCancel* cancel = nullptr);
QString foreground_package(const QString& serial, const QString& adb = {});
QSet<int> pids_for_package(const QString& serial, const QString& package, const QString& adb = {});
// Where the bundled helper package lives: assets/clipper.apk beside the program (or the source
// tree's assets folder in a build that is not installed).
QString clipper_apk_path();
bool clipper_installed(const QString& serial, const QString& adb = {});
std::optional<QString> clipboard_get(const QString& serial, const QString& adb = {});
bool clipboard_set(const QString& serial, const QString& text, const QString& adb = {});

// The model text of the panel's readout and the tools' facts: the brand and the model unless the
// model already begins with the brand.
QString model_text(const DeviceInfo& info);

} // namespace hd
