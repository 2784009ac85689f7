// The run log's lines, labels and token totals.
#include "agents/run_log_store.h"

#include "agent_cli/claude_status.h"

namespace hd {

// Holds the log lines in order of arrival, with a label, a drop count and token totals per task,
// and reports changes by signal. Adding a line reports just that line and, past the cap, the one
// that fell out, while a restart, a clear or a restore tells listeners to read everything again.
// The data is changed before its signal goes out, so a slot reads the new content.
RunLogStore::RunLogStore(QObject* parent) : QObject(parent) {}

void RunLogStore::add(const QString& task, const QString& label, const QString& kind, const QString& text,
                      bool error) {
    if (!label.isEmpty()) labels_[task] = label;
    lines_.push_back(LogLine{task, kind, text, error});
    emit added(task, kind, text, error);
    // The 401st line has already been reported when the first is removed, so listeners see 401
    // lines for a moment.
    if (int(lines_.size()) <= LOG_MAX) return;
    // Copied first, since pop_front destroys the line that holds it.
    const QString old = lines_.front().task;
    lines_.pop_front();
    dropped_[old] += 1;
    emit oldestDropped(old);
}

void RunLogStore::start_task(const QString& task, const QString& label) {
    if (!label.isEmpty()) labels_[task] = label;
    totals_.remove(task);
    const auto before = lines_.size();
    std::erase_if(lines_, [&](const LogLine& l) { return l.task == task; });
    // A task without held lines changes nothing on show, which spares listeners a full redraw.
    if (lines_.size() != before) {
        dropped_.remove(task);
        emit replaced();
    }
    emit totalsChanged();
}

void RunLogStore::clear_output() {
    // The labels stay, so later lines still find their task's name.
    lines_.clear();
    dropped_.clear();
    totals_.clear();
    emit replaced();
    emit totalsChanged();
}

void RunLogStore::restore(const std::vector<LogLine>& lines, const QHash<QString, QString>& labels,
                          const QHash<QString, int>& dropped,
                          const QHash<QString, std::pair<long long, double>>& totals) {
    // The newest lines are kept: 450 given lines start from index 50. The comparison comes first
    // because the subtraction is unsigned.
    const size_t from = lines.size() > size_t(LOG_MAX) ? lines.size() - size_t(LOG_MAX) : 0;
    lines_.assign(lines.begin() + std::ptrdiff_t(from), lines.end());
    labels_ = labels;
    dropped_ = dropped;
    totals_ = totals;
    emit replaced();
    emit totalsChanged();
}

void RunLogStore::set_tokens(const QString& task, long long tokens, double cost) {
    totals_[task] = {tokens, cost};
    emit totalsChanged();
}

long long RunLogStore::task_tokens(const QString& task) const {
    return totals_.value(task).first;
}

std::pair<long long, double> RunLogStore::spent() const {
    long long t = 0;
    double c = 0;
    // Iterating a QHash gives its values, here one pair per task.
    for (const auto& [tokens, cost] : totals_) {
        t += tokens;
        c += cost;
    }
    return {t, c};
}

QString RunLogStore::spend_text() const {
    const auto [tokens, cost] = spent();
    if (tokens == 0) return {};
    QString s = fmt_tokens(tokens) + QStringLiteral(" tokens");
    if (cost != 0) s += QStringLiteral("  ·  $") + QString::number(cost, 'f', 2);
    return s;
}

bool RunLogStore::any_dropped() const {
    for (int n : dropped_)
        if (n > 0) return true;
    return false;
}

std::vector<LogLine> RunLogStore::items_for(const QString& task) const {
    std::vector<LogLine> out;
    for (const LogLine& l : lines_)
        if (l.task == task) out.push_back(l);
    return out;
}

} // namespace hd
