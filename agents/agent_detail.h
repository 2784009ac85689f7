#pragma once
// The agent library's right-hand side: one agent's form, a catalog entry, a submission, or
// nothing.
#include "agents/catalog.h"
#include "agents/library_common.h"

#include <QList>
#include <QWidget>
#include <initializer_list>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace hd::agents {

class AgentDetail : public QWidget {
    Q_OBJECT
  public:
    explicit AgentDetail(const QString& accent, QWidget* parent = nullptr);

    QString scope() const;
    void set_busy(const QString& text);
    QString busy() const;
    void show_nothing(bool has_any);
    void show_agent(const Agent& agent, const QString& shadowed, bool is_new = false);
    void show_entry(const Entry& entry);
    void show_submission(const Json& submission);
    // Copies the form into the agent and asks to save it; false when nothing was asked (no editable
    // agent, or a fatal problem, which is shown through `runner`).
    bool commit();
    void restyle(const QString& accent = {});

    // What is shown.
    const std::optional<Agent>& agent() const { return agent_; }
    bool is_new() const { return is_new_; }
    bool editable() const { return editable_; }
    // The name as typed in the form.
    QString edited_name() const;

    DialogRunner runner;

  signals:
    void saveRequested(const hd::agents::Agent& agent, const QString& scope);
    void installRequested(const QString& scope);
    void exportRequested();
    void publishRequested();
    void withdrawRequested();
    void deleteRequested();
    void dirtied();

  private:
    void set_fields_visible(bool on);
    void set_writable(bool on);
    void set_notes(const QStringList& notes);
    void show_buttons(std::initializer_list<QPushButton*> shown);
    void report_edit();

    // Its parts, named for tests: agentHeading, agentNotice, agentName, agentSummary,
    // agentDescription, agentTools, agentModel, agentScope, agentPrompt, agentBusy, and the buttons
    // agentExport, agentPublish, agentWithdraw, agentDelete, agentAdd and agentSave.
    QLabel* heading_ = nullptr;
    QLabel* notice_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QPlainTextEdit* summary_edit_ = nullptr;
    QLineEdit* description_edit_ = nullptr;
    QLineEdit* tools_edit_ = nullptr;
    QComboBox* model_box_ = nullptr;
    QComboBox* scope_box_ = nullptr;
    QPlainTextEdit* prompt_edit_ = nullptr;
    QLabel* busy_label_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* publish_button_ = nullptr;
    QPushButton* withdraw_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QString accent_;
    std::optional<Agent> agent_;
    std::optional<Entry> entry_;
    bool editable_ = false;
    bool is_new_ = false;
    bool quiet_ = false;
    QList<QWidget*> field_parts_;
};

} // namespace hd::agents
