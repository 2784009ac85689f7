/*
 * Turns adb's answers into plain values and the JSON payloads sent to phones. A listing is parsed
 * into ready devices, the target serial is picked from that listing, and the two together make the
 * "devices" payload; the "info" payload asks adb about one serial. Nothing is kept between calls,
 * so each result is only as fresh as the listing or query behind it.
 */
#include "remote/device_queries.h"

#include "device/adb.h"

#include <QRegularExpression>

namespace hd::remote {

namespace {

constexpr double LIST_TIMEOUT_S = 10;

std::string text(const QString& s) {
    return s.toStdString();
}

} // namespace

// A line such as "emulator-5554 device product:x model:Pixel_7" gives the serial emulator-5554,
// the name "Pixel 7" and emulator true. Without a model token the serial stays as the name.
std::vector<AttachedDevice> parse_attached(const QString& output) {
    std::vector<AttachedDevice> out;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList lines = output.split(QLatin1Char('\n'));
    // The first line is adb's heading.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList tokens = lines[i].trimmed().split(blanks, Qt::SkipEmptyParts);
        // The state is the second token and must be exactly "device"; blank lines fail the size
        // test before it is read.
        if (tokens.size() < 2 || tokens[1] != QLatin1String("device")) continue;
        AttachedDevice device{tokens[0], tokens[0], tokens[0].startsWith(QLatin1String("emulator-"))};
        for (qsizetype t = 2; t < tokens.size(); ++t) {
            const qsizetype colon = tokens[t].indexOf(QLatin1Char(':'));
            // indexOf gives -1 for a token without a colon and 0 for one that starts with it;
            // neither has a key to compare.
            if (colon <= 0 || tokens[t].left(colon) != QLatin1String("model")) continue;
            const QString model = tokens[t].mid(colon + 1);
            if (!model.isEmpty()) device.name = QString(model).replace(QLatin1Char('_'), QLatin1Char(' '));
        }
        out.push_back(device);
    }
    return out;
}

DeviceListing list_attached(const AdbCancel* cancel) {
    DeviceListing listing;
    listing.adb = adb_path();
    // An empty adb path means none was found. When adb is there but gives no output, the path is
    // kept with an empty device list, so the payload can tell the two cases apart.
    if (listing.adb.isEmpty()) return listing;
    // The exit status says nothing useful here: what was printed is read either way.
    if (const auto out = adb_run_plain({QStringLiteral("devices"), QStringLiteral("-l")}, listing.adb,
                                       LIST_TIMEOUT_S, cancel))
        listing.devices = parse_attached(*out);
    return listing;
}

// A chosen device that has gone falls back to the first one listed, and an empty choice does the
// same. The choice itself is not changed, so it applies again once that device is back in a
// listing.
QString target_serial(const DeviceListing& listing, const QString& chosen) {
    if (listing.devices.empty()) return {};
    for (const AttachedDevice& d : listing.devices)
        if (!chosen.isEmpty() && d.serial == chosen) return chosen;
    return listing.devices.front().serial;
}

Json devices_payload(const DeviceListing& listing, const QString& serial) {
    Json list = Json::array();
    for (const AttachedDevice& d : listing.devices) {
        Json row = Json::object();
        row["serial"] = text(d.serial);
        row["name"] = text(d.name);
        row["emulator"] = d.emulator;
        list.push_back(std::move(row));
    }
    Json payload = Json::object();
    payload["type"] = "devices";
    payload["list"] = std::move(list);
    payload["serial"] = text(serial);
    payload["adb"] = !listing.adb.isEmpty();
    return payload;
}

Json info_payload(const QString& serial, const QString& adb, const AdbCancel* cancel) {
    Json payload = Json::object();
    payload["type"] = "info";
    if (serial.isEmpty() || adb.isEmpty()) {
        // With no device or no adb, "info" is sent as null rather than left out, and no query is
        // run.
        payload["info"] = nullptr;
        return payload;
    }
    const DeviceInfo facts = device_info(serial, adb, cancel);
    QString size = facts.size;
    // The size from display_size replaces the one among the facts when it can be read; otherwise
    // the earlier value stays.
    if (!(cancel && cancel->cancelled()))
        if (const auto shown = display_size(serial, adb, cancel))
            size = QStringLiteral("%1x%2").arg(shown->width).arg(shown->height);
    // foreground_package is not given the cancel token, so cancellation has to be checked before
    // it starts.
    const QString app = cancel && cancel->cancelled() ? QString() : foreground_package(serial, adb);
    Json info = Json::object();
    info["model"] = text(facts.model);
    info["brand"] = text(facts.brand);
    info["android"] = text(facts.android);
    info["sdk"] = text(facts.sdk);
    info["size"] = text(size);
    info["density"] = text(facts.density);
    info["battery"] = text(facts.battery);
    info["charging"] = text(facts.charging);
    info["ip"] = text(facts.ip);
    info["serial"] = text(serial);
    info["app"] = text(app);
    payload["info"] = std::move(info);
    return payload;
}

} // namespace hd::remote
