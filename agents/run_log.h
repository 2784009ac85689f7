#pragma once
// The run log: the one transcript of a flow along the bottom of the agents view, drawn from the
// flow's run log lines (a header bar with the spend and Clear, and the feed below). New lines are
// appended and the oldest taken off one at a time, so the feed is never drawn again whole for a
// line.
//
// Its parts, named for style sheets and tests: runLogBar, runLogSpend and runLogClear.
#include "agents/run_log_store.h"

#include <QString>
#include <QWidget>
#include <deque>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace hd {

class RunLog : public QWidget {
    Q_OBJECT
  public:
    // The store is not owned and outlives this.
    explicit RunLog(RunLogStore& store, const QString& accent, int font_px = 12, QWidget* parent = nullptr);

    RunLogStore& store() const { return store_; }
    void restyle(const QString& accent = {});
    void set_font_size(int px);

    QTextBrowser* feed() const { return feed_; }
    // How many blocks the feed holds (headings, lines and the cut marker).
    int feed_blocks() const;
    // How often the whole feed was drawn again.
    int redraws() const { return redraws_; }

  private:
    void draw(const LogLine& line);
    void redraw();
    void drop_oldest(const QString& task);
    void write(const QString& html);
    void update_spend();
    QString markup(const LogLine& line) const;

    RunLogStore& store_;
    QString accent_;
    int px_ = 11;
    // The feed's blocks for each held line (its heading, when it got one, and the line), oldest
    // first, so dropping the oldest line removes exactly its blocks.
    std::deque<int> blocks_per_line_;
    bool marker_shown_ = false;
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
