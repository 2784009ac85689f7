#include "device/web_device.h"

#include "app/base/config.h"

namespace hd::web_device {

bool is_enabled() {
    return load_setting_bool(WEB_DEVICE, false);
}

QString shim_path() {
    return config_dir() + QStringLiteral("/bin/harrowdeck-chrome");
}

std::map<QString, QString> env_for_shell() {
    if (!is_enabled()) return {};
    return {{QStringLiteral("CHROME_EXECUTABLE"), shim_path()}};
}

} // namespace hd::web_device
