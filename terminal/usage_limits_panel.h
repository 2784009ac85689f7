#pragma once
// The account and rate limits of the agent CLI chosen, at the foot of the project list, with the
// switch that picks which CLI answers every chat panel. Fed by the main window; reads no file.
#include "agent_cli/agent_clis.h"
#include "agent_cli/claude_status.h"
#include "agent_cli/codex_status.h"

#include <QFrame>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace hd {

class LimitRow;

class UsageLimitsPanel : public QFrame {
    Q_OBJECT
  public:
    static constexpr int REDRAW_MS = 15000;

    explicit UsageLimitsPanel(QWidget* parent = nullptr);

    QString agent() const { return agent_; }
    // Shows that agent (Claude Code for a name outside AGENT_CLIS). Never emits agentChanged.
    void set_agent(const QString& agent);
    void set_account(const std::optional<Account>& account);
    void set_limits(const std::optional<UsageLimits>& limits);
    void set_codex_account(const std::optional<Account>& account);
    void set_codex_limits(const std::optional<codex::UsageLimits>& limits);
    // A live query asked for by the refresh button has ended.
    void live_finished(bool ok);
    void restyle();

    // Where "now" comes from when judging reset times (tests pin it).
    void set_clock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    // What the redraw timer does.
    void redraw_limits();

    QToolButton* agent_button() const { return agent_btn_; }
    QPushButton* refresh_button() const { return refresh_; }
    QLabel* name_label() const { return name_; }
    QLabel* email_label() const { return email_; }
    QLabel* title_label() const { return title_; }
    QLabel* empty_label() const { return empty_; }
    QLabel* note_label() const { return note_; }
    LimitRow* five_hour_row() const { return five_; }
    LimitRow* seven_day_row() const { return seven_; }
    LimitRow* primary_row() const { return primary_; }
    LimitRow* secondary_row() const { return secondary_; }
    QTimer* redraw_timer() const { return timer_; }

  signals:
    void refreshRequested();
    void agentChanged(const QString& agent);

  private:
    void open_menu();
    void pick_agent(const QString& agent);
    void start_refresh();
    void draw_account();
    void draw_refresh_icon();
    void update_note();
    void style_agent_button();
    void style_title();
    bool claude_shown() const { return agent_cli(agent_).id == AgentId::Claude; }

    QString agent_ = AGENT_CLIS.front().name;
    std::optional<Account> claude_account_, codex_account_;
    bool account_known_ = false; // the account file has been read at least once
    // Claude Code runs without a plan sign-in (an API key, or no sign-in at all).
    bool no_plan() const { return account_known_ && !claude_account_; }
    std::optional<UsageLimits> claude_limits_;
    std::optional<codex::UsageLimits> codex_limits_;
    std::function<QDateTime()> clock_;

    QToolButton* agent_btn_;
    QLabel* name_;
    QLabel* email_;
    QLabel* title_;
    QPushButton* refresh_;
    LimitRow* five_;
    LimitRow* seven_;
    LimitRow* primary_;
    LimitRow* secondary_;
    QLabel* empty_;
    QLabel* note_;
    QTimer* timer_;
};

} // namespace hd
