// What adb and the device's tools print, as the device panel reads it: the device list, the
// display size and rotation, battery, address, foreground app, process lists, the clipboard
// helper's reply and a folder listing. Every piece of an input is one reply given to each reader.
#include "device/adb.h"
#include "device/device_files_view.h"
#include "device/device_listing.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const std::string_view piece : fuzz::pieces(data, size)) {
        const QString text = QString::fromUtf8(piece.data(), qsizetype(piece.size()));
        for (const DeviceRow& row : parse_devices(text))
            fuzz::check(!row.serial.isEmpty(), "a device row without a serial");
        if (const auto size = parse_display_size(text))
            fuzz::check(size->width > 0 && size->height > 0, "a display size that is not positive");
        const int rotation = parse_rotation(text);
        fuzz::check(rotation >= 0 && rotation <= 3, "a rotation outside 0-3");
        (void)after_last_colon(text);
        (void)parse_battery_level(text);
        (void)parse_charging(text);
        (void)parse_ip(text);
        (void)parse_foreground(text,
                               {QStringLiteral("mResumedActivity"), QStringLiteral("topResumedActivity")});
        for (const int pid : parse_pidof(text))
            fuzz::check(pid > 0, "a process id that is not positive");
        for (const int pid : parse_ps(text, QStringLiteral("com.example.app")))
            fuzz::check(pid > 0, "a process id that is not positive");
        (void)parse_clipper_reply(text);
        const auto check_rows = [](const std::vector<DeviceFileEntry>& rows) {
            for (const DeviceFileEntry& e : rows) {
                fuzz::check(!e.name.isEmpty() && e.name != QLatin1String(".") &&
                                e.name != QLatin1String(".."),
                            "a listing row that names no file");
                fuzz::check(e.path.startsWith(QLatin1String("/sdcard/")), "a listing row outside its folder");
            }
        };
        check_rows(parse_marked_listing(QStringLiteral("/sdcard/"), text));
        if (const auto rows = parse_listing_answer(QStringLiteral("/sdcard/"), text)) check_rows(*rows);
    }
    return 0;
}
