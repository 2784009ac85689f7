/*
 * Builds Android device panels from a saved serial and reports their changes to the panel context.
 * The offer opens one with an empty serial, which build() reads just like an entry that has none.
 */
#include "shell/panel_kinds/device.h"

#include "base/models.h"
#include "device/device_panel.h"
#include "shell/panel_kinds/panel_context.h"

namespace hd {

QString DeviceKind::name() const {
    return QString::fromLatin1(DevicePanel::KIND);
}

DockPanel* DeviceKind::build(PanelContext& context, const Json& entry, DockArea*) const {
    auto* panel = new DevicePanel(context.panel_project().hex(), json_string(entry, "serial"));
    // Hands over the whole entry, as the constructor receives only the serial. This comes before
    // changed() is connected, so nothing emitted while the entry is taken in reaches the context.
    panel->keep_entry(entry);
    QObject::connect(panel, &DevicePanel::changed, context.context_object(),
                     [&context] { context.panel_changed(); });
    return panel;
}

std::vector<PanelOffer> DeviceKind::offers() const {
    PanelOffer device{.id = QStringLiteral("device"),
                      .menu = QStringLiteral("Android Device"),
                      .button = QStringLiteral("+ Android"),
                      .tooltip = QStringLiteral("Mirror & control an Android device over adb"),
                      .key = WindowKey::DevicePanel,
                      .menu_place = 70,
                      .header_place = 50,
                      .fold_rank = 2};
    device.open = [](PanelContext& c) { c.open_new_panel(QStringLiteral("device"), Json{{"serial", ""}}); };
    return {device};
}

} // namespace hd
