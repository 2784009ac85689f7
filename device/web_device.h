#pragma once
// Web-device mode: while it is on, build tools started in a terminal that would launch Chrome run
// the Chrome shim instead, which opens their page in a browser panel.
#include <QString>
#include <map>

namespace hd::web_device {

// The "browser_web_device" setting, false by default. Read from the settings store each call.
bool is_enabled();
// Where the shim lives: CONFIG_DIR/bin/harrowdeck-chrome.
QString shim_path();
// The variables a new terminal shell gets: {CHROME_EXECUTABLE: shim_path()} while the mode is on,
// nothing while it is off. Neither checks nor writes the shim.
std::map<QString, QString> env_for_shell();

} // namespace hd::web_device
