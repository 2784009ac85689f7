/*
 * Shows a placeholder panel for saved layout entries of a few fixed kinds. The constructor finds
 * the entry's kind in a table to get its title and icon, keeps the entry itself, and builds a
 * centred note as the content, which restyle then colours. kept_kinds hands out the same table, so
 * callers and the lookup work from one list.
 */
#include "app/shell/panel_kinds_kept.h"

#include "app/base/line_icons.h"
#include "app/base/palette.h"

#include <QVBoxLayout>

namespace hd {
namespace {

constexpr KeptKind KEPT[] = {
    {"agents", "Agents", "agents"},
    {"project", "Project", "settings"},
    {"profiler", "Profiler", "profiler"},
};

const KeptKind& kept_kind(const QString& kind) {
    for (const KeptKind& k : KEPT)
        if (kind == QLatin1String(k.kind)) return k;
    // An unknown kind falls back to the first row, "agents", so there is a valid row to return a
    // reference to.
    return KEPT[0];
}

} // namespace

// The span views a static table, so it stays valid for as long as the program runs.
std::span<const KeptKind> kept_kinds() { return KEPT; }

KeptPanel::KeptPanel(const Json& entry, const QString& accent_color, QWidget* parent)
    : DockPanel(QString(), accent_color, parent), entry_(entry) {
    const KeptKind& k = kept_kind(json_string(entry, "kind"));
    kind_ = QString::fromLatin1(k.kind);
    icon_name_ = QString::fromLatin1(k.icon);
    // A saved flow keeps its own name on the strip.
    const QString flow_title = kind_ == QLatin1String("agents") ? json_string(entry, "title").trimmed() : QString();
    // A blank or whitespace-only saved title falls back to the table's title, as do kinds other
    // than "agents".
    set_title(flow_title.isEmpty() ? QString::fromLatin1(k.title) : flow_title);

    auto* body = new QWidget(this);
    // restyle selects this widget by its object name, so the two strings must change together. The
    // selector also keeps the background off the child widgets.
    body->setObjectName(QStringLiteral("keptBody"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    note = new QLabel(QStringLiteral("This panel's tools are not part of this build."), body);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setToolTip(QStringLiteral("It stays in the layout as it was saved and comes back whole in a build that has "
                                    "these tools."));
    column->addStretch(1);
    column->addWidget(note);
    column->addStretch(1);
    set_content(body);
    // Comes last because restyle uses both the note and the content set above.
    restyle();
}

void KeptPanel::restyle() {
    DockPanel::restyle();
    const Colors& c = colors();
    icon->setPixmap(line_icon(icon_name_, 12, accent));
    if (QWidget* body = content())
        body->setStyleSheet(QStringLiteral("QWidget#keptBody { background: %1; }").arg(c.SURFACE_TERM));
    note->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(c.TEXT_MUTED));
}

} // namespace hd
