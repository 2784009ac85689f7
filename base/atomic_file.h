#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go to a temporary
// sibling, are flushed, and the sibling is renamed over the target.
#include <QByteArray>
#include <QString>

namespace hd {

struct WriteResult {
    bool ok = false;
    QString error;      // a sentence for the user when !ok
    QString reason;     // the system's own error text alone, for callers that word their own sentence
    int error_code = 0; // the errno behind it (0 when the failure was not the system's)
    explicit operator bool() const { return ok; }
};

enum class FileMode { Default, OwnerOnly };

// For the program's own state files. `temp_path` defaults to the target plus ".tmp".
// OwnerOnly files are created 0600 and stay so, even when an older copy was readable by others.
WriteResult write_state_file(const QString& path, const QByteArray& data, FileMode mode = FileMode::Default,
                             const QString& temp_path = {});

// write_state_file (default mode, temporary "<path>.<pid>.tmp"), also handing back what the file held at the
// very moment it was replaced (empty when there was none): a caller that read the file before can tell
// whether someone else wrote it in between, and take that over instead of losing it.
WriteResult replace_state_file(const QString& path, const QByteArray& data, QByteArray* replaced);

// True while a process with this id exists (also one of another user).
bool process_alive(long long pid);

// Deletes the "<path>.<pid>.tmp" files that copies of the program killed in the middle of a
// write left behind: those whose process is gone. Files of running copies stay.
void remove_stale_temp_files(const QString& path);

// For files that belong to the user or the agents (CLAUDE.md, settings.local.json, edited files):
// follows a link to its target, keeps the file's permissions, and writes through a unique
// temporary sibling so a crash or a full disk never truncates the original.
WriteResult write_user_file(const QString& path, const QByteArray& data);

// write_user_file through a temporary sibling of a fixed name: the resolved target's path plus
// `temp_suffix` (".harrowdeck.tmp"), so a write cut short leaves a file people can recognise.
WriteResult write_user_file(const QString& path, const QByteArray& data, const QString& temp_suffix);

} // namespace hd
