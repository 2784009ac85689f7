#pragma once
// The chat panel's opening page: the past Claude Code conversations of the panel's folder that
// its group may see, in sections by subject, each with what it costs to resume. The transcripts
// are read on the global thread pool; a click on a row resumes that conversation.
#include "chat/past_conversations.h"

#include <QFrame>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace hd {

// "45m ago", "3h ago", "3d ago", "2w ago", "3mo ago": how long ago `mtime` was at `now`.
QString history_age(double mtime, double now);
// "Opus 5", "Sonnet 4.5"; "" for an id of no known family.
QString history_model_short(const QString& model_id);
// 1234567 as "1,234,567".
QString with_thousands(long long n);

// One conversation of the list; its labels are named historyTitle, historyMeta, historyTokens.
class HistoryRow : public QFrame {
    Q_OBJECT
  public:
    // `now`: seconds since the epoch, for the age the row shows.
    HistoryRow(const Conversation& item, const QString& accent, double now, QWidget* parent = nullptr);
    void restyle();
    void set_accent(const QString& accent);
    // The age as of `now`; the rest of the row stays.
    void show_age(double now);
    const Conversation& item() const { return item_; }

  signals:
    void clicked(const QString& session_id);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Conversation item_;
    QString accent_;
    QLabel* title_ = nullptr;
    QLabel* meta_ = nullptr;
    QLabel* tokens_ = nullptr;
};

// The page; its parts are named historySearch, historyNew and historyScroll (whose widget's
// layout holds the headings and rows in order).
class HistoryView : public QWidget {
    Q_OBJECT
  public:
    HistoryView(const QString& accent, const QString& project_path, QWidget* parent = nullptr);

    // The group's session scope, asked on the UI thread before every scan; unset: no scope.
    std::function<std::optional<SessionScope>()> scope_of;

    // Re-reads the transcripts in the background; dropped while a scan runs.
    void refresh();
    // While the page is on screen it reads again this often, so the ages, turns and tokens it
    // shows follow the conversations that go on elsewhere (other panels, terminals); a reading
    // that finds nothing new only brings the ages up to date, and leaves the rows in place.
    static constexpr int FOLLOW_MS = 30000;
    bool following() const { return follow_.isActive(); }
    // What the page takes as the time, in seconds since the epoch (tests set their own).
    std::function<double()> clock;
    void restyle();
    void set_accent(const QString& accent);
    // Puts the caret in the search box.
    void focus_search();
    bool scanning() const { return scanning_; }
    const QList<Conversation>& items() const { return items_; }
    const QList<Section>& sections() const { return sections_; }
    // How many scans were started (tests).
    int scans_started() const { return scans_; }

  signals:
    void opened(const QString& session_id);
    void started();
    // A scan's result was taken (on the UI thread).
    void scanned(const QList<hd::Conversation>& items, const QList<hd::Section>& sections);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void take_result(QList<Conversation> items, QList<Section> sections, ScanCache cache);
    double now() const;
    void rebuild();
    void clear_list();
    void placeholder(const QString& text);
    void heading(const QString& label, qsizetype count);
    void add_row(const Conversation& item);

    QString accent_;
    QString project_path_;
    QLineEdit* search_ = nullptr;
    QPushButton* new_btn_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* body_col_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QList<Conversation> items_;
    QList<Section> sections_;
    ScanCache cache_;
    bool scanning_ = false;
    int scans_ = 0;
    QTimer follow_;
};

} // namespace hd
