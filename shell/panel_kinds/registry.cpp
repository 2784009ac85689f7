// The one place that lists the program's panel kinds, and the look-ups the workspace uses.
#include "base/docking_panel.h"
#include "shell/panel_kinds/agents.h"
#include "shell/panel_kinds/browser.h"
#include "shell/panel_kinds/chat.h"
#include "shell/panel_kinds/device.h"
#include "shell/panel_kinds/kept.h"
#include "shell/panel_kinds/panel_kind.h"
#include "shell/panel_kinds/profiler.h"
#include "shell/panel_kinds/project.h"
#include "shell/panel_kinds/terminal.h"
#include "shell/panel_kinds/workbench.h"

#include <algorithm>
#include <vector>

namespace hd {
namespace {

using KindList = std::vector<std::unique_ptr<PanelKind>>;

// Keeps names unique. A kind with a known name takes over the old one's slot, so the registration
// order stays the same, but the old object is destroyed and pointers the look-ups gave out for it
// become invalid.
void add(KindList& kinds, std::unique_ptr<PanelKind> kind) {
    const QString name = kind->name();
    for (std::unique_ptr<PanelKind>& k : kinds)
        if (k->name() == name) {
            k = std::move(kind);
            return;
        }
    kinds.push_back(std::move(kind));
}

// The list is built on the first call and lives until the program ends. The initialiser fills a
// local list through add(); calling register_panel_kind() there would enter this function again
// while its static is still being initialised.
KindList& registered() {
    static KindList kinds = [] {
        KindList k;
        add(k, std::make_unique<TerminalKind>());
        add(k, std::make_unique<BrowserKind>());
        add(k, std::make_unique<ChatKind>());
        add(k, std::make_unique<AgentsKind>());
        add(k, std::make_unique<ProjectKind>());
        add(k, std::make_unique<ProfilerKind>());
        add(k, std::make_unique<DeviceKind>());
        add(k, std::make_unique<WorkbenchKind>());
        // An entry of a kind this build lacks comes back as a stand-in that keeps it whole.
        return k;
    }();
    return kinds;
}

// Kept outside the registered list, so panel_kinds() and panel_offers() don't include it and a
// search by name can't find it.
const StandInKind& stand_in() {
    static const StandInKind kind;
    return kind;
}

} // namespace

Json PanelKind::serialize(const DockPanel& panel) const {
    return panel.serialize();
}

Json PanelKind::live_entry(const DockPanel&) const {
    return Json::object();
}

void PanelKind::apply_theme(DockPanel& panel) const {
    panel.restyle();
}

void register_panel_kind(std::unique_ptr<PanelKind> kind) {
    if (kind && !kind->name().isEmpty()) add(registered(), std::move(kind));
}

const PanelKind* find_panel_kind(const QString& name) {
    for (const std::unique_ptr<PanelKind>& k : registered())
        if (k->name() == name) return k.get();
    return nullptr;
}

const PanelKind* kind_for_entry(const Json& entry) {
    if (!entry.is_object()) return nullptr;
    const auto kind = entry.find("kind");
    if (kind == entry.end() || !kind->is_string() || kind->get_ref<const std::string&>().empty())
        return nullptr;
    const PanelKind* found = find_panel_kind(QString::fromStdString(kind->get<std::string>()));
    return found ? found : &stand_in();
}

const PanelKind& kind_of(const DockPanel& panel) {
    const PanelKind* found = find_panel_kind(panel.kind());
    return found ? *found : stand_in();
}

std::vector<const PanelKind*> panel_kinds() {
    std::vector<const PanelKind*> out;
    for (const std::unique_ptr<PanelKind>& k : registered())
        out.push_back(k.get());
    return out;
}

std::vector<PanelOffer> panel_offers() {
    std::vector<PanelOffer> out;
    for (const std::unique_ptr<PanelKind>& k : registered())
        for (PanelOffer& offer : k->offers())
            out.push_back(std::move(offer));
    // A stable sort keeps registration order between equal places. Terminal at 10 and Terminal
    // Below at 15 come before Project at 80 and Profiler at 90.
    std::stable_sort(out.begin(), out.end(),
                     [](const PanelOffer& a, const PanelOffer& b) { return a.menu_place < b.menu_place; });
    return out;
}

} // namespace hd
