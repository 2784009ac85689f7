#pragma once
// Which tools the installed `claude` has, in its own words. A chat launched with a tool list
// hears only that list back, so the full one is asked for apart: a print run given one local
// command ("/cost") prints its init event, whose "tools" is the list, without a model call and
// without keeping a session. The answer is kept for the whole run.
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <optional>

namespace hd {

// The latest full tool list Claude Code announced in this run (a chat launched without a tool
// list, or a probe), none before any did. UI thread only.
std::optional<QStringList>& announced_tools();

class ToolsProbe : public QObject {
    Q_OBJECT
  public:
    static constexpr int TIMEOUT_MS = 20000;
    explicit ToolsProbe(QObject* parent = nullptr);
    ~ToolsProbe() override;
    // Runs the CLI in `folder`; false (and no signal) when there is no CLI to ask.
    bool start(const QString& folder);

  signals:
    // Exactly once after a start: the list, or none when the CLI did not say in time.
    void answered(const std::optional<QStringList>& tools);

  private:
    void finish(const std::optional<QStringList>& tools);
    QPointer<QProcess> process_;
    QTimer deadline_;
    bool done_ = false;
};

} // namespace hd
