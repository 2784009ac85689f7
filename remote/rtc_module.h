#pragma once
// The phones' screen video and data channels run on GStreamer and libnice, which a window that
// never serves a phone has no use for: they live in a module of their own, libhd_rtc.so, opened
// the first time a phone needs one of them (rtc_video.h and rtc_channels.h open it). This is the
// table between the program and that module.
//
// The module is built from its own sources only and carries no copy of the program's libraries:
// what it needs of the program it is handed in RtcHost when it is opened.
#include "base/json_io.h"
#include "remote/rtc_channels.h"
#include "remote/rtc_video.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QObject;
class QThread;

namespace hd::remote {

class FrameSlot;

// What the program lends the module.
struct RtcHost {
    int version;
    // A worker thread that did not end within its bounded wait (device/retired_threads.h).
    void (*retire_thread)(QThread* thread);
    // The house JSON reader, with its nesting limit (base/json_io.h).
    std::optional<Json> (*parse_json)(std::string_view text);
};

// What the module hands out. A module built from other sources than the program says so by a
// different version and is refused.
struct RtcModuleTable {
    int version;
    bool (*video_available)();
    std::unique_ptr<RtcVideo> (*start_video)(std::shared_ptr<FrameSlot> slot, const Json& ice_servers,
                                             QObject* context, RtcVideo::Events events);
    bool (*channels_available)();
    std::unique_ptr<RtcChannels> (*start_channels)(QObject* context, RtcChannels::Events events);
};

inline constexpr int RTC_MODULE_VERSION = 1;
// The module's one entry point, with C linkage:
// `const RtcModuleTable* harrowdeck_rtc(const RtcHost* host)` (nullptr for a host of another version).
inline constexpr const char* RTC_MODULE_ENTRY = "harrowdeck_rtc";
inline constexpr const char* RTC_MODULE_FILE = "libhd_rtc.so";
// When set (and not empty), the module is loaded from this file and from nowhere else.
inline constexpr const char* RTC_MODULE_VARIABLE = "HARROWDECK_RTC_MODULE";

// The module's table, opening it on the first call (from any thread, once); nullptr when it
// cannot be opened, and then on every later call too.
const RtcModuleTable* rtc_module();
// Why it could not be opened ("" while it could, or was not tried yet).
QString rtc_module_error();
// Whether it has been opened, without opening it.
bool rtc_module_loaded();

// Opens the module and starts GStreamer on a thread of its own, once (on a fresh cache GStreamer
// first builds its plugin registry, which can take minutes), then runs `then` on the UI thread
// while `receiver` lives; queued at once when that is done already. Afterwards the *_available()
// checks answer without waiting. Callable from the UI thread only.
void when_rtc_ready(QObject* receiver, std::function<void()> then);
// Whether that start-up has ended (whatever it found).
bool rtc_ready();

} // namespace hd::remote
