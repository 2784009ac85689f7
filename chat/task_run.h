#pragma once
// TaskRun: one `claude -p` run for one prompt, as every task of an agent flow runs.
#include "base/json_io.h"
#include "chat/cli_run.h"
#include "chat/stream_helpers.h"

#include <QObject>
#include <QString>

namespace hd {

class TaskRun : public CliRun {
    Q_OBJECT

  public:
    explicit TaskRun(const QString& project_path, QObject* parent = nullptr);

    // Launches the run. False when it cannot start: `note` and `done` have been emitted already.
    bool start(const QString& prompt, const QString& agent = {}, const QString& model = {},
               const QString& cwd = {}, bool unsupervised = false);

  protected:
    void handle(Json& event) override;
    bool answered() const override { return got_result_; }
    QString unanswered_message() const override;

  private:
    UsageCounter usage_counter_;
    bool got_result_ = false;
};

} // namespace hd
