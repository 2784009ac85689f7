#include "shell/pane_status.h"

namespace hd {

std::optional<QString> match_session(const std::map<QString, double>& began, double started) {
    if (began.empty() || started == 0.0) return std::nullopt;
    std::optional<QString> best;
    double best_time = 0;
    for (const auto& [session, time] : began) {
        if (time == 0.0 || time < started - MATCH_BEFORE_S || time > started + MATCH_AFTER_S) continue;
        if (!best || time < best_time) {
            best = session;
            best_time = time;
        }
    }
    return best;
}

std::vector<PaneMatch> match_panes(const std::vector<PaneClaude>& panes,
                                   const std::unordered_map<Pid, QString>& sessions,
                                   std::map<QString, double> began,
                                   const std::unordered_map<Pid, double>& starts,
                                   const std::set<QString>& held) {
    for (const QString& session : held)
        began.erase(session);
    std::vector<PaneMatch> out(panes.size());
    std::vector<size_t> unidentified;
    for (size_t i = 0; i < panes.size(); ++i) {
        const PaneClaude& pane = panes[i];
        if (!pane.claude_pid) continue;
        out[i].running = true;
        QString session;
        if (const auto it = sessions.find(*pane.claude_pid); it != sessions.end()) session = it->second;
        // The CLI's own record of the session its process writes is the truth, also for a
        // session with no transcript yet (a claude that was sent nothing).
        const bool recorded = !session.isEmpty();
        if (!recorded && !held.count(pane.remembered)) session = pane.remembered;
        if (!recorded && !session.isEmpty() && !began.count(session)) session.clear(); // not a known one
        if (session.isEmpty()) {
            unidentified.push_back(i);
            continue;
        }
        out[i].session = session;
        out[i].remember = session != pane.remembered;
        began.erase(session);
    }
    for (size_t i : unidentified) {
        const auto start = starts.find(*panes[i].claude_pid);
        const std::optional<QString> match =
            match_session(began, start == starts.end() ? 0.0 : start->second);
        if (!match) {
            // A chat's session remembered from an earlier wrong match is let go of, so that a
            // restore does not resume the chat's conversation in this pane.
            if (held.count(panes[i].remembered)) out[i].remember = true;
            continue;
        }
        began.erase(*match);
        out[i].session = *match;
        out[i].remember = *match != panes[i].remembered;
    }
    return out;
}

} // namespace hd
