#pragma once
// What phones are told about the Android devices, as plain values: the attached devices, which
// one commands go to, and one device's facts. The queries block on `adb` (up to 10 s each), so
// the phone device bridge runs them on a worker thread, never on the UI thread.
#include "base/json_io.h"

#include <QString>
#include <vector>

namespace hd {
class AdbCancel;
}

namespace hd::remote {

struct AttachedDevice {
    QString serial;
    QString name; // the model with "_" as spaces, else the serial
    bool emulator = false;
};

struct DeviceListing {
    QString adb;                         // the adb found, "" for none
    std::vector<AttachedDevice> devices; // ready devices in adb's order
};

// `adb devices -l`; devices that are not ready (unauthorized, offline) are left out.
DeviceListing list_attached(const AdbCancel* cancel = nullptr);
// The ready devices of `adb devices -l` output.
std::vector<AttachedDevice> parse_attached(const QString& text);
// The device commands go to: `chosen` while it is attached, else the first attached, else "".
QString target_serial(const DeviceListing& listing, const QString& chosen);

// {"type": "devices", "list", "serial", "adb"}.
Json devices_payload(const DeviceListing& listing, const QString& serial);
// {"type": "info", "info": null or the device's facts with "serial" and "app"}.
Json info_payload(const QString& serial, const QString& adb, const AdbCancel* cancel = nullptr);

} // namespace hd::remote
