#pragma once
// Reads Claude Code's own transcript of a session (~/.claude/projects/<folder>/<id>.jsonl) back
// into feed items, for a resumed conversation. The file is read on the thread pool; the result
// comes back on the caller's thread.
#include "agent_cli/claude_status.h"
#include "base/json_io.h"
#include "chat/feed_item.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace hd {

inline constexpr int REPLAY_MAX = 80; // the most replayed items drawn

// What Summarize & Clear asks the CLI. The live feed shows it as SUMMARY_NOTE, and so does a replay.
extern const char* const SUMMARY_PROMPT;
extern const char* const SUMMARY_NOTE;

// The transcript of one session of a project, or "" when there is none (an id that is not a
// session id's real shape never names a file).
QString session_transcript(const QString& project_path, const QString& session_id);

struct Replay {
    enum class Status {
        Ok,         // read (`items` may be empty: nothing to show)
        Missing,    // no transcript on disk
        Unreadable, // it could not be read
    };
    Status status = Status::Ok;
    QList<FeedItem> items;      // the last REPLAY_MAX operations, as feed items, plus mode offers
    int left_out = 0;           // operations not shown (those before the last REPLAY_MAX)
    QString first_user_text;    // the text of the first user bubble kept ("" when none)
    std::optional<Usage> usage; // the session's usage, for the meter and its counters
    long long usage_window = 0; // the reading's context window when the CLI named one, else 0
};

// Reads one transcript file. `permission_mode` and `offer_modes` decide the mode offers after
// refused tool calls (a Claude Code chat offers them, once per mode).
Replay read_replay(const QString& file, const QString& permission_mode = QStringLiteral("default"),
                   bool offer_modes = true);

// The whole replay of a session (finding the file, reading it and its usage), as a pure
// function that can run on any thread.
Replay replay_session(const QString& project_path, const QString& session_id, const QString& permission_mode,
                      bool offer_modes);

// Runs replay_session on the thread pool and calls `done` on the UI thread; nothing is called
// when `context` (an object of the UI thread) is gone by then.
void replay_session_async(const QString& project_path, const QString& session_id,
                          const QString& permission_mode, bool offer_modes, QObject* context,
                          std::function<void(Replay)> done);

// What every replay reader shares. Reads `file` line by line and hands each JSON object line to
// `on_record`; false, with `out.status` set to Missing or Unreadable, when the file is not there or
// cannot be read to its end.
bool read_replay_records(const QString& file, Replay& out, const std::function<void(const Json&)>& on_record);

// Runs `work` on the thread pool and calls `done` with its result on the UI thread; nothing is
// called when `context` (an object of the UI thread) is gone by then.
void replay_async(QObject* context, std::function<Replay()> work, std::function<void(Replay)> done);

// The mode offers of a run of tool outputs: once per mode, after the refusal that asked for it.
class ModeOffers {
  public:
    // The flag to offer after this output, or "" (not a refusal, already offered, or allowed).
    QString after(const QString& text, bool error, const QString& permission_mode);
    void reset() { offered_.clear(); }

  private:
    QStringList offered_;
};

} // namespace hd
