#pragma once
// The run log: the one transcript of a flow along the bottom of the agents view. It owns its
// lines (at most 400 for the whole flow, the oldest dropped one at a time) so that phones can be
// sent them, and a task's restart lifts only that task's lines out.
#include <QHash>
#include <QString>
#include <QWidget>
#include <deque>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace hd {

inline constexpr int LOG_MAX = 400;

struct LogLine {
    QString task;
    QString kind;
    QString text;
    bool error = false;
};

class RunLog : public QWidget {
    Q_OBJECT
  public:
    explicit RunLog(const QString& accent, int font_px = 12, QWidget* parent = nullptr);

    void add(const QString& task, const QString& label, const QString& kind, const QString& text,
             bool error = false);
    void start_task(const QString& task, const QString& label);
    void clear_output();
    void set_tokens(const QString& task, long long tokens, double cost);
    long long task_tokens(const QString& task) const;
    std::pair<long long, double> spent() const;
    std::vector<LogLine> items_for(const QString& task) const;
    int dropped_for(const QString& task) const { return dropped_.value(task); }
    int size() const { return int(lines_.size()); }
    // Everything the log holds, to keep a run across restarts and to put it back.
    const std::deque<LogLine>& lines() const { return lines_; }
    const QHash<QString, QString>& labels() const { return labels_; }
    const QHash<QString, int>& dropped() const { return dropped_; }
    const QHash<QString, std::pair<long long, double>>& totals() const { return totals_; }
    // Replaces the log's content (the last `LOG_MAX` lines are kept); raises no `added`.
    void restore(const std::vector<LogLine>& lines, const QHash<QString, QString>& labels,
                 const QHash<QString, int>& dropped,
                 const QHash<QString, std::pair<long long, double>>& totals);
    void restyle(const QString& accent = {});
    void set_font_size(int px);

    QTextBrowser* feed() const { return feed_; }
    QString spend_text() const;
    // How many blocks the feed holds (headings, lines and the cut marker).
    int feed_blocks() const;
    // How often the whole feed was drawn again.
    int redraws() const { return redraws_; }

  signals:
    void added(const QString& task, const QString& kind, const QString& text, bool error);

  private:
    void draw(const LogLine& line);
    void redraw();
    void write(const QString& html, const QString& task, bool heading);
    void update_spend();
    QString markup(const LogLine& line) const;

    QString accent_;
    int px_ = 11;
    std::deque<LogLine> lines_;
    // The feed's blocks for each held line (its heading, when it got one, and the line), oldest
    // first, so dropping the oldest line removes exactly its blocks.
    std::deque<int> blocks_per_line_;
    bool marker_shown_ = false;
    QHash<QString, QString> labels_;
    QHash<QString, int> dropped_;
    QHash<QString, std::pair<long long, double>> totals_;
    QString last_task_;
    bool feed_empty_ = true;
    int redraws_ = 0;
    QTextBrowser* feed_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* spend_ = nullptr;
    QPushButton* clear_ = nullptr;
    QWidget* bar_ = nullptr;
};

} // namespace hd
