#pragma once
// The lines of a flow's run log, apart from any window: at most 400 for the whole flow, the oldest
// dropped one at a time and counted against its task, each task's label and token totals. The
// run log draws them and phones are sent them; a task's restart lifts only that task's lines out.
#include <QHash>
#include <QObject>
#include <QString>
#include <deque>
#include <utility>
#include <vector>

namespace hd {

inline constexpr int LOG_MAX = 400;

struct LogLine {
    QString task;
    QString kind;
    QString text;
    bool error = false;
};

class RunLogStore : public QObject {
    Q_OBJECT
  public:
    explicit RunLogStore(QObject* parent = nullptr);

    void add(const QString& task, const QString& label, const QString& kind, const QString& text,
             bool error = false);
    void start_task(const QString& task, const QString& label);
    void clear_output();
    void set_tokens(const QString& task, long long tokens, double cost);
    long long task_tokens(const QString& task) const;
    std::pair<long long, double> spent() const;
    // "12k tokens  ·  $0.50"; empty while nothing was spent.
    QString spend_text() const;
    std::vector<LogLine> items_for(const QString& task) const;
    int dropped_for(const QString& task) const { return dropped_.value(task); }
    bool any_dropped() const;
    int size() const { return int(lines_.size()); }
    // Everything the log holds, to keep a run across restarts and to put it back.
    const std::deque<LogLine>& lines() const { return lines_; }
    const QHash<QString, QString>& labels() const { return labels_; }
    const QHash<QString, int>& dropped() const { return dropped_; }
    const QHash<QString, std::pair<long long, double>>& totals() const { return totals_; }
    // Replaces the content (the last `LOG_MAX` lines are kept); raises no `added`.
    void restore(const std::vector<LogLine>& lines, const QHash<QString, QString>& labels,
                 const QHash<QString, int>& dropped,
                 const QHash<QString, std::pair<long long, double>>& totals);

  signals:
    // A line was appended (the last of `lines`), raised before the cap drops the oldest.
    void added(const QString& task, const QString& kind, const QString& text, bool error);
    // The cap dropped the oldest line, which was this task's.
    void oldestDropped(const QString& task);
    // More than the newest line changed: a restart lifted lines out, the log was cleared or restored.
    void replaced();
    void totalsChanged();

  private:
    std::deque<LogLine> lines_;
    QHash<QString, QString> labels_;
    QHash<QString, int> dropped_;
    QHash<QString, std::pair<long long, double>> totals_;
};

} // namespace hd
