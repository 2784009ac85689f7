/*
 * Wraps a browser view in a dock panel and connects it to the workspace. The view's title and icon
 * signals update the strip, while title and address changes also emit changed(), which build()
 * forwards to the context so the layout can be saved. The address is the only page state written
 * out: serialize() stores it, build() reads it back and live_entry() takes it from the same
 * serialized form.
 */
#include "shell/panel_kinds/browser.h"

#include "base/line_icons.h"
#include "base/models.h"
#include "device/browser_view.h"
#include "shell/panel_kinds/panel_context.h"

namespace hd {

// With the default limit of 40, a title of 40 characters stays whole, while one of 41 becomes its
// first 39 plus the ellipsis, again 40. The tooltip carries the trimmed text, or the fallback when
// that is empty.
StripTitle strip_title(const QString& text, const QString& fallback, int limit) {
    QString whole = text.trimmed();
    if (whole.isEmpty()) whole = fallback;
    // Counted in characters, so a surrogate pair is never cut in half.
    const QList<uint> chars = whole.toUcs4();
    // A limit below 1 means no cutting, which also keeps limit - 1 from going negative in first().
    if (limit < 1 || chars.size() <= limit) return {whole, whole};
    const QList<uint> head = chars.first(limit - 1);
    return {QString::fromUcs4(reinterpret_cast<const char32_t*>(head.constData()), head.size()) +
                QStringLiteral("…"),
            whole};
}

BrowserPanel::BrowserPanel(const QString& accent_color, const QString& address, QWidget* parent)
    : DockPanel(QStringLiteral("Browser"), accent_color, parent), web_(make_browser_view(address, this)) {
    set_content(web_);
    connect(web_, &BrowserView::titleChanged, this, &BrowserPanel::show_page_title);
    connect(web_, &BrowserView::iconChanged, this, &BrowserPanel::show_page_icon);
    connect(web_, &BrowserView::urlChanged, this, [this] { emit changed(); });
    // Gives the strip its web icon before the page has reported one. It has to come after web_ is
    // created, because restyle() passes the call on to the view.
    restyle();
}

void BrowserPanel::show_page_title(const QString& text) {
    const StripTitle t = strip_title(text, QStringLiteral("Browser"));
    set_title(t.shown);
    title_label()->setToolTip(t.tooltip);
    strip()->setToolTip(t.tooltip); // the title lets the pointer through to the strip
    emit changed();
}

// A page without an icon, or whose icon yields no 12-pixel image, falls back to the web icon in
// the accent colour.
void BrowserPanel::show_page_icon(const QIcon& page_icon) {
    const QPixmap pixmap = page_icon.isNull() ? QPixmap() : page_icon.pixmap(12, 12);
    icon_label()->setPixmap(pixmap.isNull() ? line_icon(QStringLiteral("web"), 12, accent()) : pixmap);
}

void BrowserPanel::restyle() {
    DockPanel::restyle();
    icon_label()->setPixmap(line_icon(QStringLiteral("web"), 12, accent()));
    web_->restyle();
}

Json BrowserPanel::serialize() const {
    return Json{{"kind", KIND}, {"url", web_->url().toStdString()}};
}

void BrowserPanel::shutdown() {
    web_->stop();
}

DockPanel* BrowserKind::build(PanelContext& context, const Json& entry, DockArea*) const {
    auto* panel = new BrowserPanel(context.panel_project().hex(), json_string(entry, "url"));
    QObject::connect(panel, &BrowserPanel::changed, context.context_object(),
                     [&context] { context.panel_changed(); });
    return panel;
}

void BrowserKind::focus_new(DockPanel& panel) const {
    if (auto* browser = qobject_cast<BrowserPanel*>(&panel)) browser->web()->focus_bar();
}

// Leaves out the kind that serialize() adds, so the result holds just the url.
Json BrowserKind::live_entry(const DockPanel& panel) const {
    return Json{{"url", json_string(panel.serialize(), "url").toStdString()}};
}

std::vector<PanelOffer> BrowserKind::offers() const {
    PanelOffer browser{.id = QStringLiteral("browser"),
                       .menu = QStringLiteral("Browser"),
                       .button = QStringLiteral("+ Browser"),
                       .tooltip = QStringLiteral(
                           "A web page in a panel — docs, a dashboard, or the dev server you just started"),
                       .key = WindowKey::BrowserPanel,
                       .menu_place = 60,
                       .header_place = 60,
                       .fold_rank = 6};
    // The starting address is asked for when the offer is chosen, not when the list of offers is
    // made.
    browser.open = [](PanelContext& c) {
        c.open_new_panel(QString::fromLatin1(BrowserPanel::KIND),
                         Json{{"url", c.page_for_new_browser().toStdString()}});
    };
    return {browser};
}

} // namespace hd
