#pragma once
// Reads a Codex thread back from its rollout file (<codex home>/sessions/YYYY/MM/DD/
// rollout-<time>-<thread id>.jsonl) into feed items, for a chat reopened after a restart.
#include "chat/transcript_replay.h"

#include <QObject>
#include <QString>
#include <functional>

namespace hd {

// The rollout file of a thread, "" when there is none (an id that is not a thread id's shape
// never names a file).
QString codex_rollout_file(const QString& thread_id);

// The thread's messages, commands and their outputs, and file changes as the live feed showed
// them; the CLI's own context records (instructions, environment, interrupt markers) are left
// out. The last REPLAY_MAX items are kept.
Replay read_codex_replay(const QString& file);

// Finds and reads the thread's rollout on the thread pool; `done` runs on the UI thread unless
// `context` is gone by then.
void replay_codex_async(const QString& thread_id, QObject* context, std::function<void(Replay)> done);

} // namespace hd
