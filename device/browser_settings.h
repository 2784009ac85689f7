#pragma once
// The browser settings menu's two switches and what the restart box says about each change.
#include <QString>

namespace hd::browser {

inline constexpr const char* CROSS_ORIGIN_ENTRY = "Allow cross-origin requests (CORS)";
inline constexpr const char* WEB_DEVICE_ENTRY = "Use as the browser for `flutter run` etc.";
inline constexpr const char* RESTART_TITLE = "Restart to apply";
// The browser profile of a run whose DevTools server is open (web-device mode).
inline constexpr const char* WEB_DEVICE_PROFILE = "harrowdeck-web-device";

QString cross_origin_tooltip();
QString web_device_tooltip();
// What web-device mode means for the panels' profile (said beside the switch).
QString debug_profile_sentence();

struct RestartNote {
    QString text;
    QString informative;
};
RestartNote cross_origin_note(bool on);
RestartNote web_device_note(bool on);

// The "browser_allow_cross_origin" setting, false by default.
bool cross_origin_allowed();
bool set_cross_origin_allowed(bool on);

} // namespace hd::browser
