/*
 * Walks the year, month and day folders under a sessions root and returns the rollout files in
 * them, newest first. files() drives the walk and asks entries() for each folder's listing, which
 * comes from folders_ unless the folder's modification time has changed. Each rollout is still
 * stamped on every call, since appending to a file doesn't change its folder's time and the order
 * depends on the file's own.
 */
#include "agent_cli/codex_rollout_index.h"

#include "agent_cli/claude_status_io.h"

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <unordered_set>

namespace hd::codex {

namespace {

constexpr qint64 RECENT_NS = 2'000'000'000;

// Checks the form, not the range: "13" passes as a month, "7" doesn't.
bool all_digits(const QString& name, int length) {
    if (name.size() != length) return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

const QStringList* RolloutIndex::entries(const QString& dir, bool files) {
    const std::optional<CliFileStamp> st = stamp_of(dir);
    if (!st || !st->directory) {
        folders_.erase(dir);
        return nullptr;
    }
    Folder& f = folders_[dir];
    if (f.mtime_ns != st->mtime_ns) {
        ++listed_last_;
        // A folder changed in the last moments may change again within the same tick of a
        // coarse clock: it is listed again next time rather than trusted.
        const qint64 now_ns = QDateTime::currentMSecsSinceEpoch() * 1000000;
        // A new Folder also starts at -1, so both cases take the listing branch. A change 0.5 s
        // ago is 500,000,000 ns old and stores -1; one 3 s ago stores its real time.
        f.mtime_ns = now_ns - st->mtime_ns < RECENT_NS ? -1 : st->mtime_ns;
        const QDir d(dir);
        f.entries = files
                        ? d.entryList({QStringLiteral("rollout-*.jsonl")}, QDir::Files | QDir::NoDotAndDotDot)
                        : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    return &f.entries;
}

QStringList RolloutIndex::files(const QString& root) {
    listed_last_ = 0;
    struct File {
        QString path;
        qint64 mtime;
    };
    std::vector<File> found;
    std::unordered_set<QString> seen_dirs;
    auto walk = [&](const QString& dir, bool files) -> QStringList {
        seen_dirs.insert(dir);
        const QStringList* e = entries(dir, files);
        return e ? *e : QStringList();
    };
    for (const QString& year : walk(root, false)) {
        if (!all_digits(year, 4)) continue;
        const QString ydir = root + QLatin1Char('/') + year;
        for (const QString& month : walk(ydir, false)) {
            if (!all_digits(month, 2)) continue;
            const QString mdir = ydir + QLatin1Char('/') + month;
            for (const QString& day : walk(mdir, false)) {
                if (!all_digits(day, 2)) continue;
                const QString ddir = mdir + QLatin1Char('/') + day;
                for (const QString& name : walk(ddir, true)) {
                    const QString path = ddir + QLatin1Char('/') + name;
                    if (const auto st = stamp_of(path); st && st->regular)
                        found.push_back({path, st->mtime_ns});
                }
            }
        }
    }
    // Folders that are gone are forgotten.
    for (auto it = folders_.begin(); it != folders_.end();) {
        // Without this sweep, day folders below a removed year would stay in the map, as entries()
        // erases only the folders it is asked for.
        if (seen_dirs.count(it->first))
            ++it;
        else
            it = folders_.erase(it);
    }
    // Files with equal times keep the order of the walk.
    std::stable_sort(found.begin(), found.end(),
                     [](const File& a, const File& b) { return a.mtime > b.mtime; });
    QStringList out;
    out.reserve(qsizetype(found.size()));
    for (const File& f : found)
        out << f.path;
    return out;
}

} // namespace hd::codex
