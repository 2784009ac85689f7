// The chat view's setting chips: drawing them from the conversation and opening their pickers.
// The setters themselves are the conversation's; a picker only hands them the chosen value.
#include "agent_cli/agent_clis.h"
#include "chat/chat_options.h"
#include "chat/chat_settings_menus.h"
#include "chat/chat_text.h"
#include "chat/chat_view.h"
#include "chat/tools_dialog.h"
#include "chat/tools_probe.h"

#include <QMenu>
#include <QToolButton>

namespace hd {

namespace {

void show_chip(QToolButton* button, const ChipText& text, const QString& tint) {
    button->setText(text.caption);
    button->setToolTip(text.tooltip);
    button->setStyleSheet(chip_css(tint));
}

} // namespace

QMenu* ChatView::open_menu() const {
    return open_menu_;
}

ToolsDialog* ChatView::open_tools() const {
    return open_tools_;
}

void ChatView::sync_chips() {
    const PermissionMode* mode = find_mode(conversation_->permission_mode());
    show_chip(mode_btn_, mode_chip(conversation_->permission_mode()), mode ? mode->tint() : QString());
    show_chip(model_btn_,
              model_chip(conversation_->agent(), conversation_->model(), conversation_->reported_model()),
              accent_);
    show_chip(tools_btn_, tools_chip(conversation_->tools()), accent_);
    // Codex has no tool list to pick from: the chip would do nothing there.
    const bool codex = conversation_->agent() == QLatin1String("codex");
    tools_btn_->setHidden(codex);
    if (codex && open_tools_) open_tools_->close(); // left open from before a switch to Codex
    const ScreenshotMode* shot = find_shot_mode(conversation_->shot_mode());
    show_chip(shotmode_btn_, shot_chip(conversation_->shot_mode()), shot ? shot->tint() : QString());
}

void ChatView::request_permission_mode(const QString& flag, std::function<void()> after) {
    if (!find_mode(flag) || flag == conversation_->permission_mode()) return;
    auto take = [this, flag, after] {
        if (!conversation_->set_permission_mode(flag)) return;
        if (after) after();
    };
    if (flag != QLatin1String("bypassPermissions")) {
        take();
        return;
    }
    QPointer<ChatView> self(this);
    ask_auto([self, take](bool yes) {
        if (self && yes) take();
    });
}

void ChatView::mode_menu() {
    if (open_menu_) open_menu_->close();
    QPointer<ChatView> self(this);
    open_menu_ = open_picker(this, mode_btn_, mode_entries(), conversation_->permission_mode(),
                             [self](const QString& flag) {
                                 if (self) self->request_permission_mode(flag);
                             });
}

void ChatView::model_menu() {
    if (open_menu_) open_menu_->close();
    QPointer<ChatView> self(this);
    // The pin, not the reported model, is what the menu marks.
    open_menu_ = open_picker(this, model_btn_, model_entries(conversation_->agent()), conversation_->model(),
                             [self](const QString& alias) {
                                 // The message box and pending attachments stay as they are: the
                                 // switch goes to the CLI as its own line.
                                 if (self) self->conversation_->set_model(alias);
                             });
}

void ChatView::shotmode_menu() {
    if (open_menu_) open_menu_->close();
    QPointer<ChatView> self(this);
    open_menu_ = open_picker(this, shotmode_btn_, shot_entries(), conversation_->shot_mode(),
                             [self](const QString& key) {
                                 if (self) self->conversation_->set_shot_mode(key);
                             });
}

void ChatView::tools_dialog() {
    if (conversation_->agent() == QLatin1String("codex")) return; // no tool list to pick
    if (open_tools_) {
        open_tools_->raise();
        return;
    }
    if (tools_probe_) return; // the CLI is being asked; the dialog opens with its answer
    if (!conversation_->cli_tools() && agent_cli(conversation_->agent()).id == AgentId::Claude) {
        // Nothing heard from the CLI yet: ask it, and offer the built-in table only if it can't say.
        auto* probe = new ToolsProbe(this);
        tools_probe_ = probe;
        connect(probe, &ToolsProbe::answered, this, [this, probe] {
            probe->deleteLater();
            show_tools_dialog();
        });
        if (probe->start(conversation_->project_path())) return;
        probe->deleteLater();
    }
    show_tools_dialog();
}

void ChatView::show_tools_dialog() {
    QPointer<ChatView> self(this);
    // The list is the installed CLI's own once it has announced it; the table is the guess.
    open_tools_ = open_tools_dialog(this, conversation_->tools(), conversation_->cli_tools(),
                                    [self](const ToolSet& chosen) {
                                        if (self) self->conversation_->set_tools(chosen);
                                    });
}

} // namespace hd
