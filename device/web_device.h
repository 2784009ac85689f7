#pragma once
// Web-device mode: while it is on, build tools started in a terminal that would launch Chrome run
// the Chrome shim instead, which opens their page in a browser panel and relays the tool's
// debugger to the embedded browser's DevTools server.
#include <QString>
#include <map>

namespace hd::web_device {

// The "browser_web_device" setting, false by default. Read from the settings store each call.
bool is_enabled();
// Saves the mode. False when the settings file could not be written.
bool set_enabled(bool on);
// The embedded browser's DevTools port ("browser_debug_port") and the loopback control port
// ("browser_control_port"); a missing, zero, out-of-range or unreadable value gives 9333 / 9334.
int debug_port();
int control_port();
// Where the shim lives: CONFIG_DIR/bin/harrowdeck-chrome.
QString shim_path();
// The shim's text for the two ports; `interpreter` is the #! line's program.
QByteArray shim_text(int control_port, int debug_port, const QString& interpreter);
// Writes the shim afresh with this run's two ports (making CONFIG_DIR/bin when missing), runnable
// by its owner and group. Its path, or "" with the reason in `error` when it could not be written.
QString write_shim(QString* error = nullptr);
// The variables a new terminal shell gets: {CHROME_EXECUTABLE: shim_path()} while the mode is on,
// nothing while it is off. Neither checks nor writes the shim.
std::map<QString, QString> env_for_shell();

} // namespace hd::web_device
