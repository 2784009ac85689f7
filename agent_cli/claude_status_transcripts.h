#pragma once
#include "agent_cli/session_id.h"
// Token usage from Claude Code's session transcripts (~/.claude/projects/<folder>/<id>.jsonl).
// Read-only; all memory lives in the caller's UsageCache.
#include "agent_cli/claude_status_cache.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace hd {

// ~/.claude/projects
QString transcript_root();

// The folder name Claude Code gives a project path: every UTF-16 unit outside [A-Za-z0-9]
// becomes "-"; names longer than 200 are cut and get "-" plus a base-36 hash of the path.
QString encode_project_path(const QString& path);
// The project's transcript folder (an existing older "/"-only name is taken when the current
// one is missing).
QString transcript_folder(const QString& project_path);

// The usage of one transcript file; none when it cannot be read. A file that grew since the
// cached read is read from where the last read stopped.
std::optional<Usage> read_transcript(const QString& file, UsageCache& cache);

// Brings the cache up to date with several transcripts at once, each read on a worker thread;
// the same figures as read_transcript on each in turn, which then answers from the cache.
void read_transcripts(const QStringList& files, UsageCache& cache);
// That for the newest transcript of each project and the named sessions' transcripts in each.
void read_project_transcripts(const std::vector<QString>& project_paths,
                              const std::vector<QString>& session_ids, UsageCache& cache);

// The newest transcript (by modification time) of the project's transcript folder.
std::optional<Usage> read_usage(const QString& project_path, UsageCache& cache);
// The transcript of one named session of that project.
std::optional<Usage> read_session_usage(const QString& project_path, const QString& session_id,
                                        UsageCache& cache);

} // namespace hd
