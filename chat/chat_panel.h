#pragma once
// The chat panel: a docked panel around one chat view. It adds the kind, the title the view
// gives, the icon, the saved entry and the shutdown, and forwards the view's signals.
#include "base/docking_panel.h"

namespace hd {

class ChatView;

class ChatPanel : public DockPanel {
    Q_OBJECT
  public:
    static constexpr const char* KIND = "chat";

    // Every value goes to the view unchanged; the view checks each and falls back to defaults.
    ChatPanel(const QString& accent, const QString& folder, const QString& session_id = {},
              const QString& permission_mode = {}, const QString& model = {}, const QString& shot_mode = {},
              const QString& agent = {}, const QString& tools = {}, QWidget* parent = nullptr);

    QString kind() const override { return QString::fromLatin1(KIND); }
    void restyle() override;
    // {"kind": "chat", "session_id", "permission_mode", "model", "tools", "shot_mode", "agent"};
    // tools is "*" for every tool, "-" for none, else the names sorted and joined by ",".
    Json serialize() const override;
    void shutdown() override;
    void focus_content() override;

    // The chat view inside: its conversation, session and settings.
    ChatView* view() const { return view_; }

  signals:
    void changed();
    void busyChanged(bool busy);

  private:
    ChatView* view_ = nullptr;
};

} // namespace hd
