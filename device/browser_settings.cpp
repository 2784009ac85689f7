/*
 * Builds the wording for two browser switches and loads and saves the cross-origin one. Each note
 * pairs a headline for the new state with the details below it, and both depend on the direction
 * of the change: switching on explains the consequences, switching off just asks for a restart.
 * The functions that build text keep no state and save nothing, so a caller stores the setting
 * separately.
 */
#include "device/browser_settings.h"

#include "base/config.h"

namespace hd::browser {
namespace {

// Kept as UTF-8 bytes, so each use goes through QString::fromUtf8.
const char* const REOPEN = "Quit and reopen Harrowdeck for this to take effect.";

} // namespace

// Shared by the tooltip and the switch-on note of web-device mode, so both name the same profile,
// filled in from WEB_DEVICE_PROFILE.
QString debug_profile_sentence() {
    return QStringLiteral("While it is on, browser panels use a profile of their own (\"%1\"), without the "
                          "sign-ins and cookies of your usual browsing: the tool's debugger port is open to "
                          "every program on this computer.")
        .arg(QLatin1String(WEB_DEVICE_PROFILE));
}

QString cross_origin_tooltip() {
    return QStringLiteral("Let a page here call an API on another host that does not send CORS headers — the "
                          "usual wall when previewing a local app against a remote backend.");
}

QString web_device_tooltip() {
    return QStringLiteral("Point CHROME_EXECUTABLE at Harrowdeck in every terminal, so a build tool that "
                          "would launch Chrome opens a panel here instead. ") +
           debug_profile_sentence();
}

RestartNote cross_origin_note(bool on) {
    const QString text = QStringLiteral("Cross-origin requests will be ") +
                         (on ? QStringLiteral("allowed.") : QStringLiteral("blocked again."));
    // Switching off needs no warning, so the restart line stands alone.
    if (!on) return {text, QString::fromUtf8(REOPEN)};
    return {text, QString::fromUtf8(REOPEN) +
                      QStringLiteral("\n\nIt applies to every browser panel, not just this one — Qt runs a "
                                     "single Chromium for the whole app, so it cannot be scoped to one page. "
                                     "While it is on, sites you open here lose the protection that normally "
                                     "keeps one origin from reading another, so leave it off unless you are "
                                     "working against your own backend.")};
}

RestartNote web_device_note(bool on) {
    const QString text =
        QStringLiteral("Harrowdeck will ") +
        (on ? QStringLiteral("stand in for Chrome.") : QStringLiteral("no longer stand in for Chrome."));
    if (!on) return {text, QString::fromUtf8(REOPEN)};
    // REOPEN is not used here: this text has its own restart instruction, because terminals opened
    // earlier keep the environment they started with.
    return {text,
            QStringLiteral("Quit and reopen Harrowdeck, then run your build tool from a terminal in this "
                           "window — terminals only pick up the change when they start.\n\nWeb apps "
                           "launched that way open in a browser panel, and the tool's debugger attaches "
                           "to it.\n\n") +
                debug_profile_sentence()};
}

// A setting that was never saved reads as false, so cross-origin requests stay blocked until the
// user allows them.
bool cross_origin_allowed() {
    return load_setting_bool(ALLOW_CROSS_ORIGIN, false);
}

bool set_cross_origin_allowed(bool on) {
    // Passes on the result of save_setting, so the caller can tell whether the choice was stored.
    return save_setting(ALLOW_CROSS_ORIGIN, Json(on));
}

} // namespace hd::browser
