#pragma once
// Where Codex's rollout files are: <sessions>/YYYY/MM/DD/rollout-*.jsonl. A thread keeps writing
// to the day folder it began in, also when it is resumed weeks later, so the readers need every
// rollout, not only the last few days'. The index keeps each folder's listing and lists a folder
// again only when its modification time changed (a file or folder was added or removed there),
// so a poll costs one status call per folder and per rollout, never a walk of the whole tree.
#include <QString>
#include <QStringList>
#include <unordered_map>
#include <vector>

namespace hd::codex {

class RolloutIndex {
  public:
    // Every rollout under `root` (the sessions folder), the most recently written first.
    QStringList files(const QString& root);

    // How many folders were listed by the last files() call (for tests and the benchmarks).
    int listed_last() const { return listed_last_; }

  private:
    struct Folder {
        qint64 mtime_ns = -1;
        QStringList entries; // sub-folders (years, months, days) or, in a day folder, rollouts
    };
    // The folder's entries, listed again only when it changed; false when it is gone.
    const QStringList* entries(const QString& dir, bool files);

    std::unordered_map<QString, Folder> folders_;
    int listed_last_ = 0;
};

} // namespace hd::codex
