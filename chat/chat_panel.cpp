/*
 * Puts one chat view into a docked panel and acts as a thin shell around it. Settings go into the
 * view at construction, and the view's title, change and busy signals come back out through the
 * panel. Styling, stopping and focus calls pass straight down, and saving reads the view's present
 * state.
 */
#include "chat/chat_panel.h"

#include "base/line_icons.h"
#include "chat/chat_view.h"

#include <algorithm>

namespace hd {

ChatPanel::ChatPanel(const QString& accent_hex, const QString& folder, const QString& session_id,
                     const QString& permission_mode, const QString& model, const QString& shot_mode,
                     const QString& agent, const QString& tools, QWidget* parent)
    : DockPanel(QStringLiteral("Chat"), accent_hex, parent) {
    view_ =
        new ChatView(accent_hex, folder, session_id, permission_mode, model, shot_mode, agent, tools, this);
    set_content(view_);
    connect(view_, &ChatView::titleChanged, this, &DockPanel::set_title);
    connect(view_, &ChatView::changed, this, &ChatPanel::changed);
    connect(view_, &ChatView::busyChanged, this, &ChatPanel::busyChanged);
    // Comes last because restyle() uses view_.
    restyle();
}

void ChatPanel::restyle() {
    DockPanel::restyle();
    icon_label()->setPixmap(line_icon(QStringLiteral("chat"), 12, accent()));
    view_->restyle();
}

// Extends the base panel's entry. An unset tool set stays "*", so it differs from an empty one,
// "-"; a set of Write and Bash is saved as "Bash,Write".
Json ChatPanel::serialize() const {
    Json entry = DockPanel::serialize();
    const ToolSet tools = view_->tools();
    QString tools_value = QStringLiteral("*");
    if (tools) {
        QStringList names = *tools;
        std::sort(names.begin(), names.end());
        tools_value = names.isEmpty() ? QStringLiteral("-") : names.join(QLatin1Char(','));
    }
    entry["session_id"] = to_json(view_->session_id());
    entry["permission_mode"] = to_json(view_->permission_mode());
    entry["model"] = to_json(view_->model());
    entry["tools"] = to_json(tools_value);
    entry["shot_mode"] = to_json(view_->shot_mode());
    entry["agent"] = to_json(view_->agent());
    return entry;
}

void ChatPanel::shutdown() {
    view_->stop();
}

void ChatPanel::focus_content() {
    view_->focus_input();
}

} // namespace hd
