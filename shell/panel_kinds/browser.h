#pragma once
// The browser panel kind: a docked panel around one page view, adding the kind, the title, the
// icon in the project colour, the restyle, the saved entry and the shutdown.
#include "base/docking_panel.h"
#include "base/json_io.h"
#include "shell/panel_kinds/panel_kind.h"

#include <QString>

namespace hd {

class BrowserView;

// A page title as a panel strip shows it: trimmed, the fallback when empty, whole up to `limit`
// characters, else its first limit−1 characters and "…"; the tooltip holds the whole text.
struct StripTitle {
    QString shown;
    QString tooltip;
};
StripTitle strip_title(const QString& text, const QString& fallback, int limit = 40);

class BrowserPanel : public DockPanel {
    Q_OBJECT
  public:
    static constexpr const char* KIND = "browser";

    // An empty address opens the view's home page.
    explicit BrowserPanel(const QString& accent, const QString& address = {}, QWidget* parent = nullptr);

    QString kind() const override { return QString::fromLatin1(KIND); }
    void restyle() override;
    Json serialize() const override; // {"kind": "browser", "url": the current address}
    void shutdown() override;

    // The page's title as the strip shows it.
    void show_page_title(const QString& text);

    // The page view (address bar, page, its title and icon).
    BrowserView* web() const { return web_; }

  signals:
    // The page's title or address changed.
    void changed();

  private:
    BrowserView* const web_;

    void show_page_icon(const QIcon& page_icon);
};

// Browsers from {"url"} (an empty or missing one opens the home page); their changes save, and
// the live session file lists their addresses.
class BrowserKind : public PanelKind {
  public:
    QString name() const override { return QString::fromLatin1(BrowserPanel::KIND); }
    DockPanel* build(PanelContext& context, const Json& entry, DockArea* group) const override;
    void focus_new(DockPanel& panel) const override; // the address bar
    std::vector<PanelOffer> offers() const override;
    const char* live_list() const override { return "browsers"; }
    Json live_entry(const DockPanel& panel) const override;
};

} // namespace hd
