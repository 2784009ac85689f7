#pragma once
// The agents panel: a docked panel that owns one flow session and the agents view that draws it.
// It adds the kind, the flow's title on the strip, the icon, the saved entry and the id phones
// know the flow by, and forwards the signals of the session and the view.
#include "base/docking_panel.h"

namespace hd {

class AgentsView;
class FlowSession;

class AgentsPanel : public DockPanel {
    Q_OBJECT
  public:
    static constexpr const char* KIND = "agents";

    // `entry` is the saved agents panel entry (null for a new, empty flow); the view gets the
    // font size less one, at least 9.
    AgentsPanel(const QString& accent, const QString& project_path, const Json& entry = Json(),
                int font_size = 13, QWidget* parent = nullptr);
    ~AgentsPanel() override;

    QString kind() const override { return QString::fromLatin1(KIND); }
    void restyle() override;
    // {"kind": "agents"} followed by the flow's entry.
    Json serialize() const override;
    void shutdown() override;
    void focus_content() override;
    // Takes a flow edited in the layout file; false when declined or unchanged.
    bool adopt(const Json& entry);
    // What phones see of the panel in a workspace snapshot: its id, task count and running flag.
    Json remote_summary() const;
    void set_font_size(int size);

    // 8 lower-case hex digits, new with every panel, never saved.
    const QString& uid() const { return uid_; }
    // The flow, its runs and its log, which phones reach without the view.
    FlowSession* session() const { return session_; }
    AgentsView* view() const { return view_; }

  signals:
    void changed();
    void askRequested(const QString& text);
    void todosChanged();
    void openRequested(const QString& path, int line);

  private:
    void show_title();

    const QString uid_;
    FlowSession* session_ = nullptr;
    AgentsView* view_ = nullptr;

    // Keys of the saved entry this program does not know (a later version's), written back as
    // they came.
    Json kept_ = Json::object();
};

} // namespace hd
