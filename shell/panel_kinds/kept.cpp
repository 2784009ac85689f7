/*
 * Shows a placeholder for a saved panel whose tools are absent, holding on to the JSON entry it
 * was built from. The title and icon come from a small table of known kinds, or from the kind's
 * own name. When the layout's columns are read again, adopt_kept_flows() pairs the group's agents
 * panels, real or kept, with the flow entries found there and lets each take over its match.
 */
#include "shell/panel_kinds/kept.h"

#include "agents/agents_panel.h"
#include "agents/flow.h"
#include "agents/flow_session.h"
#include "base/line_icons.h"
#include "base/models.h"
#include "base/palette.h"
#include "shell/panel_kinds/panel_context.h"
#include "shell/state_file_watch.h"

#include <QVBoxLayout>

namespace hd {
namespace {

constexpr KeptKind KEPT[] = {
    {"agents", "Agents", "agents"},
    {"workbench", "Workbench", "file-code"},
    {"device", "Device", "mobile"},
};

// Returns null for a kind not in the table, and callers then choose a fallback. The pointer stays
// valid because the table has static storage.
const KeptKind* kept_kind(const QString& kind) {
    for (const KeptKind& k : KEPT)
        if (kind == QLatin1String(k.kind)) return &k;
    return nullptr;
}

// A kind this build has never heard of shows its own name, capitalised, with the plain file icon.
QString fallback_title(const QString& kind) {
    // For example, "  notes " becomes "Notes", and a blank kind becomes "Panel". The cut at 40
    // characters keeps a long name from filling the strip.
    const QString name = kind.trimmed().left(40);
    if (name.isEmpty()) return QStringLiteral("Panel");
    return name.left(1).toUpper() + name.mid(1);
}

} // namespace

std::span<const KeptKind> kept_kinds() {
    return KEPT;
}

namespace {
QString flow_title(const Json& entry) {
    return json_string(entry, "title").trimmed();
}
} // namespace

KeptPanel::KeptPanel(const Json& entry, const QString& accent_color, QWidget* parent)
    : DockPanel(QString(), accent_color, parent), entry_(entry) {
    kind_ = json_string(entry, "kind");
    const KeptKind* k = kept_kind(kind_);
    icon_name_ = k ? QString::fromLatin1(k->icon) : QStringLiteral("file");
    // Reads kind_ and entry_, so both must be set by now; the base class was given an empty title.
    show_title();

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("keptBody"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    note_ = new QLabel(QStringLiteral("This panel's tools are not part of this build."), body);
    note_->setObjectName(QStringLiteral("keptNote"));
    note_->setAlignment(Qt::AlignCenter);
    note_->setWordWrap(true);
    note_->setToolTip(
        QStringLiteral("It stays in the layout as it was saved and comes back whole in a build that has "
                       "these tools."));
    column->addStretch(1);
    column->addWidget(note_);
    column->addStretch(1);
    set_content(body);
    // Must follow the creation of note_, which restyle() uses without a null check.
    restyle();
}

void KeptPanel::show_title() {
    // A saved flow keeps its own name on the strip.
    const QString flow = kind_ == QLatin1String("agents") ? flow_title(entry_) : QString();
    if (!flow.isEmpty()) {
        set_title(flow);
        return;
    }
    const KeptKind* k = kept_kind(kind_);
    set_title(k ? QString::fromLatin1(k->title) : fallback_title(kind_));
}

// Returns true only when the entry was replaced. An entry of another kind is refused because the
// icon and kind_ are not updated here, and an equal one is refused so that it does not count as a
// change.
bool KeptPanel::adopt(const Json& entry) {
    if (!entry.is_object() || json_string(entry, "kind") != kind_ || entry == entry_) return false;
    entry_ = entry;
    show_title();
    return true;
}

// Gives each agents panel of the group the entry matched to it by title. The result is true only
// if a KeptPanel took a different entry; updates to real agents panels leave it false.
bool adopt_kept_flows(const QList<DockPanel*>& group_panels, const Json& columns) {
    // Real agents panels and stand-ins of a build without them match in one pass, in panel order.
    std::vector<DockPanel*> panels;
    // Filled in step with panels, so index i means the same panel in both lists and in the match
    // result.
    QStringList titles;
    for (DockPanel* p : group_panels) {
        if (auto* kept = qobject_cast<KeptPanel*>(p); kept && kept->kind() == QLatin1String("agents")) {
            panels.push_back(kept);
            titles << flow_title(kept->serialize());
        } else if (auto* agents = qobject_cast<AgentsPanel*>(p)) {
            panels.push_back(agents);
            titles << agents->session()->flow()->title.trimmed();
        }
    }
    if (panels.empty()) return false;
    const std::vector<Json> entries = agents_entries(columns);
    std::vector<QString> entry_titles;
    for (const Json& entry : entries)
        entry_titles.push_back(flow_title(entry));
    // Holds, for each panel, the index of its entry, or a negative number for none. With given =
    // {1, -1}, the first panel takes entries[1] and the second keeps what it has.
    const std::vector<int> given = match_flows(titles, entry_titles);
    bool changed = false;
    for (size_t i = 0; i < panels.size() && i < given.size(); ++i) {
        if (given[i] < 0) continue;
        const Json& entry = entries[size_t(given[i])];
        if (auto* kept = qobject_cast<KeptPanel*>(panels[i])) {
            if (kept->adopt(entry)) changed = true;
        } else if (auto* agents = qobject_cast<AgentsPanel*>(panels[i])) {
            // The panel already holds the flow; the file need not be written back for it.
            agents->adopt(entry);
        }
    }
    return changed;
}

void KeptPanel::restyle() {
    DockPanel::restyle();
    const Colors& c = colors();
    icon_label()->setPixmap(line_icon(icon_name_, 12, accent()));
    // The selector names the body by its object name, so the background does not spread to child
    // widgets.
    if (QWidget* body = content())
        body->setStyleSheet(QStringLiteral("QWidget#keptBody { background: %1; }").arg(c.SURFACE_TERM));
    note_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(c.TEXT_MUTED));
}

// Passes the entire entry on, so keys that mean nothing here are kept too.
DockPanel* StandInKind::build(PanelContext& context, const Json& entry, DockArea*) const {
    return new KeptPanel(entry, context.panel_project().hex());
}

} // namespace hd
