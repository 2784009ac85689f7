// `scaffold`: the new project's folders, READMEs, starting files and git repository on disk.
// Every file is created with O_EXCL and O_NOFOLLOW, so an existing file (or a link lying in
// wait) is never replaced or written through, and every folder is checked to lie inside the
// project folder once it exists.
#include "project_tools/project_templates.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hd {

namespace {

// Takes the error number as an argument because errno is overwritten by later calls; callers read
// it straight after the call that failed.
QString sys_reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// lstat looks at the entry itself, so a link whose target is missing still counts as existing,
// where stat would report nothing there.
bool lexists(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

// The folder's real location (links resolved), or empty when it cannot be resolved.
QString real_path(const QString& path) {
    char buf[PATH_MAX];
    if (!::realpath(native(path).constData(), buf)) return {};
    return QFile::decodeName(buf);
}

// Both paths must already be resolved by real_path, since this compares text. The added slash
// keeps siblings out: with the root /tmp/app, /tmp/app/docs is inside and /tmp/app2 is not. A root
// of "/" already ends in a slash and gets no second one.
bool inside(const QString& real_root, const QString& real) {
    return real == real_root ||
           real.startsWith(real_root.endsWith(QLatin1Char('/')) ? real_root : real_root + QLatin1Char('/'));
}

// Creates `path` and its missing parents. Empty on success, else the system's reason.
QString make_dirs(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An absolute path starts from the empty string and a relative one from ".", so "/a/b" is
    // visited as "/a", "/a/b" and "x/y" as "./x", "./x/y".
    QString at = clean.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral(".");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        at += QLatin1Char('/') + parts[i];
        const bool last = i + 1 == parts.size();
        struct stat st {};
        // stat follows links, so a parent that is a link to a folder is accepted here; make_inside
        // is the stricter walk, used below the project folder.
        if (::stat(native(at).constData(), &st) == 0) {
            // A file in the way is reported by position: as the last part the name is already
            // taken (EEXIST), as an earlier part it can't be a parent (ENOTDIR).
            if (!S_ISDIR(st.st_mode)) return sys_reason(last ? EEXIST : ENOTDIR);
            continue;
        }
        if (errno != ENOENT) return sys_reason(errno);
        // EEXIST is tolerated because another process may create the folder between the stat and
        // the mkdir.
        if (::mkdir(native(at).constData(), 0777) != 0 && errno != EEXIST) return sys_reason(errno);
    }
    return {};
}

// Makes `rel` inside the project folder, one part at a time, so that a link met on the way that
// leads out of the project is never followed into. Empty on success, else a reason.
QString make_inside(const QString& root, const QString& real_root, const QString& rel) {
    QString at = root;
    for (const QString& part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + part;
        struct stat st {};
        // lstat rather than stat, so that a link is noticed before anything is created beneath it.
        if (::lstat(native(at).constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                const QString real = real_path(at);
                if (real.isEmpty()) return sys_reason(errno);
                if (!inside(real_root, real)) return QStringLiteral("it leads outside the project folder");
                // Refills `st` from the link's target, as the folder test below would otherwise
                // see the link's own type and refuse a link that stays inside the project.
                if (::stat(native(at).constData(), &st) != 0) return sys_reason(errno);
            }
            if (!S_ISDIR(st.st_mode)) return sys_reason(ENOTDIR);
            continue;
        }
        if (errno != ENOENT) return sys_reason(errno);
        if (::mkdir(native(at).constData(), 0777) != 0 && errno != EEXIST) return sys_reason(errno);
    }
    // The loop resolves just the links it meets, so the finished path is resolved once more as a
    // whole. This also covers a part that something else put there just before its mkdir.
    const QString real = real_path(at);
    if (real.isEmpty()) return sys_reason(errno);
    if (!inside(real_root, real)) return QStringLiteral("it leads outside the project folder");
    return {};
}

// Exists is kept apart from Failed so that callers can leave the present entry alone without
// reporting a problem. `reason` is filled in for Failed and left untouched otherwise.
enum class Write { Written, Exists, Failed };

// Writes a new file; an existing entry of that name (a link too) is left alone. On a failure
// part way the partial file is removed again.
Write write_new(const QString& path, const QByteArray& data, QString* reason) {
    // O_EXCL makes the existence test and the creation one step, so no entry can slip in between
    // them. The umask still narrows the 0666.
    const int fd =
        ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return Write::Exists;
        *reason = sys_reason(errno);
        return Write::Failed;
    }
    qsizetype done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than it was given, so `done` advances by what was accepted
        // and the loop goes on from there; a signal before any byte was written just repeats the
        // call.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            *reason = sys_reason(errno);
            ::close(fd);
            ::unlink(native(path).constData());
            return Write::Failed;
        }
        done += n;
    }
    // Some file systems report a failed write as late as close, so the file counts as written
    // after that succeeds.
    if (::close(fd) != 0) {
        *reason = sys_reason(errno);
        ::unlink(native(path).constData());
        return Write::Failed;
    }
    return Write::Written;
}

// Copies a regular file to a new file, with its permission bits and times.
Write copy_new(const QString& from, const QString& to, QString* reason) {
    // The source is opened without O_NOFOLLOW: a starting file that is a link is copied as the
    // content it points to.
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *reason = sys_reason(errno);
        return Write::Failed;
    }
    struct stat st {};
    // Checks the opened descriptor, not the path, so the type, mode and times belong to the very
    // file being read.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        *reason = sys_reason(errno ? errno : EINVAL);
        ::close(in);
        return Write::Failed;
    }
    // Private to the owner while the content arrives; the source's permission bits are set once
    // the copy is complete.
    const int out =
        ::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        // Saved first, because closing `in` may change errno.
        const int err = errno;
        ::close(in);
        if (err == EEXIST) return Write::Exists;
        *reason = sys_reason(err);
        return Write::Failed;
    }
    // Usable once `out` is open, since it closes both descriptors and removes the partial copy.
    // `err` is passed by value, so the closes can't alter the reason.
    auto fail = [&](int err) {
        *reason = sys_reason(err);
        ::close(in);
        ::close(out);
        ::unlink(native(to).constData());
        return Write::Failed;
    };
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        ssize_t off = 0;
        // Writes the whole block before the next read reuses `buf`, even when write accepts it in
        // pieces.
        while (off < n) {
            const ssize_t w = ::write(out, buf + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            off += w;
        }
    }
    // fchmod isn't subject to the umask, unlike the mode given to open. The mask drops the file
    // type bits: 0100644 becomes 0644.
    if (::fchmod(out, st.st_mode & 07777) != 0) return fail(errno);
    // Access time first, then modification time, as futimens expects. They are set after the last
    // write, which would otherwise move the modification time to now.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) return fail(errno);
    ::close(in);
    if (::close(out) != 0) {
        *reason = sys_reason(errno);
        ::unlink(native(to).constData());
        return Write::Failed;
    }
    return Write::Written;
}

QString expand_home(const QString& path) {
    if (path == QLatin1String("~")) return QDir::homePath();
    // mid(1) keeps the slash, so "~/a" becomes the home path plus "/a". A form such as "~name/a"
    // is returned unchanged.
    if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
    return path;
}

bool is_regular_file(const QString& path) {
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns a sentence for every outcome, success included; scaffold stores it in `created.git` and
// doesn't add failures to `problems`.
QString git_init(const QString& root, const ScaffoldOptions& options) {
    // Any entry named .git counts, be it a folder, a file or a link, and git is then not run.
    if (lexists(root + QStringLiteral("/.git"))) return QStringLiteral("already a repository");
    const QString program = options.git_program.isEmpty()
                                ? QStandardPaths::findExecutable(QStringLiteral("git"))
                                : options.git_program;
    if (program.isEmpty()) return QStringLiteral("git init failed: git was not found on PATH");
    QProcess git;
    git.setProgram(program);
    git.setArguments({QStringLiteral("init"), QStringLiteral("-q")});
    git.setWorkingDirectory(root);
    // Puts git's error output into the same stream, so that readAll below can quote it as the
    // reason.
    git.setProcessChannelMode(QProcess::MergedChannels);
    // With no input to read, git can't sit waiting for an answer.
    git.setStandardInputFile(QProcess::nullDevice());
    git.start();
    if (!git.waitForStarted(options.git_timeout_ms))
        return QStringLiteral("git init failed: %1 could not be started (%2)")
            .arg(program, git.errorString());
    // The limit applies separately to starting and to finishing. After a kill, a short second wait
    // lets the process end before `git` is destroyed.
    if (!git.waitForFinished(options.git_timeout_ms)) {
        git.kill();
        git.waitForFinished(2000);
        // Whole seconds, rounded down: 2500 ms is shown as 2 s.
        return QStringLiteral("git init failed: it took longer than %1 s").arg(options.git_timeout_ms / 1000);
    }
    // Tested before the exit code, which means nothing for a process that crashed.
    if (git.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("git init failed: git stopped unexpectedly");
    if (git.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(git.readAll()).trimmed();
        return QStringLiteral("git init failed: %1")
            .arg(said.isEmpty() ? QStringLiteral("exit status %1").arg(git.exitCode()) : said);
    }
    return QStringLiteral("initialized");
}

} // namespace

// Works in a fixed order: root, part folders, starting files, project README, git. Without a
// usable root it returns at once; later failures are added to `problems` and the rest still runs.
// The README comes after the folders and files because project_readme is given `created`, which
// lists what was really made.
Created scaffold(const QString& raw_root, const QString& title, const std::vector<Pick>& raw_picks, bool git,
                 const Intro& intro, const ScaffoldOptions& options) {
    auto progress = [&](const QString& text) {
        if (options.progress) options.progress(text);
    };
    Created created;
    // The home sign is expanded first, as "~/app" would otherwise be taken as relative to the
    // current folder. With /tmp as the current folder, "demo" becomes /tmp/demo.
    const QString root = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(expand_home(raw_root)));
    created.root = root;
    const std::vector<Pick> picks = unique_folders(raw_picks);

    progress(QStringLiteral("Making the project folder…"));
    if (const QString reason = make_dirs(root); !reason.isEmpty()) {
        created.problems << QStringLiteral("Could not create %1: %2").arg(root, reason);
        return created;
    }
    // Resolved after make_dirs because realpath needs an existing folder; both make_inside calls
    // compare against it.
    const QString real_root = real_path(root);

    if (real_root.isEmpty()) {
        created.problems << QStringLiteral("Could not create %1: %2").arg(root, sys_reason(errno));
        return created;
    }

    // The part folders, each with its README.
    for (const Pick& pick : picks) {
        const QString dir = pick.folder.isEmpty() ? root : root + QLatin1Char('/') + pick.folder;
        progress(QStringLiteral("Making %1…")
                     .arg(pick.folder.isEmpty() ? QStringLiteral("the project folder")
                                                : pick.folder + QLatin1Char('/')));
        // A folder name that folder_problem objects to is reported before anything is created for
        // it.
        QString reason = folder_problem(pick.folder, QStringLiteral("The folder"));
        if (reason.isEmpty()) reason = make_inside(root, real_root, pick.folder);
        if (!reason.isEmpty()) {
            created.problems << QStringLiteral("Could not create %1: %2").arg(dir, reason);
            continue;
        }
        created.folders << (pick.folder.isEmpty() ? QStringLiteral(".") : pick.folder);
        QString why;
        // An existing README in a part folder is kept without a note; a real failure is reported,
        // though the folder stays listed as made.
        if (write_new(dir + QStringLiteral("/README.md"), part_readme(title, pick).toUtf8(), &why) ==
            Write::Failed)
            created.problems << QStringLiteral("Could not create %1: %2").arg(dir, why);
    }

    // The starting files.
    QStringList files;
    for (const QString& listed : intro.assets) {
        const QString path = expand_home(listed);
        // Entries that are missing or aren't regular files are dropped silently; if none remain,
        // the assets folder isn't made.
        if (is_regular_file(path)) files << path;
    }
    if (!files.isEmpty()) {
        progress(QStringLiteral("Copying the starting files…"));
        const QString folder = clean_folder(intro.assets_folder).isEmpty()
                                   ? QStringLiteral("assets")
                                   : clean_folder(intro.assets_folder);
        const QString assets_dir = root + QLatin1Char('/') + folder;
        QString reason = folder_problem(folder, QStringLiteral("The starting files' folder"));
        if (reason.isEmpty()) reason = make_inside(root, real_root, folder);
        if (!reason.isEmpty()) {
            created.problems << QStringLiteral("Could not create %1: %2").arg(assets_dir, reason);
        } else {
            for (const QString& file : files) {
                // Just the last part of the path is kept, so with /a/logo.png and /b/logo.png the
                // first is copied and the second ends up as Exists.
                const QString name = QFileInfo(file).fileName();
                progress(QStringLiteral("Copying %1…").arg(name));
                QString why;
                switch (copy_new(file, assets_dir + QLatin1Char('/') + name, &why)) {
                case Write::Written:
                    created.assets << name;
                    break;
                case Write::Exists:
                    created.notes
                        << QStringLiteral("%1/%2 was already there and was left alone.").arg(folder, name);
                    // Listed all the same, since a file of that name is in the folder.
                    created.assets << name;
                    break;
                case Write::Failed:
                    created.problems << QStringLiteral("Could not copy %1: %2").arg(name, why);
                    break;
                }
            }
        }
    }

    // The project README.
    progress(QStringLiteral("Writing the README…"));
    // A copy with the folder name settled, so that the README names the folder the files were put
    // in, "assets" when none was given.
    Intro shown = intro;
    shown.assets_folder = clean_folder(intro.assets_folder).isEmpty() ? QStringLiteral("assets")
                                                                      : clean_folder(intro.assets_folder);
    QString target = QStringLiteral("README.md");
    bool write = true;
    // A README.md that a pick with an empty folder received in the loop above counts here too.
    if (lexists(root + QStringLiteral("/README.md"))) {
        // With no description or links to keep, the existing README is enough and no note is
        // needed.
        if (intro.empty()) {
            write = false;
        } else if (lexists(root + QStringLiteral("/PROJECT.md"))) {
            created.notes << QStringLiteral(
                "README.md and PROJECT.md both already exist, so the description and links were not written "
                "anywhere.");
            write = false;
        } else {
            target = QStringLiteral("PROJECT.md");
            created.notes << QStringLiteral(
                "README.md was already there, so the description and links went into PROJECT.md instead.");
        }
    }
    if (write) {
        const QString path = root + QLatin1Char('/') + target;
        QString why;
        // The text is built before `intro_file` is set, and that field is set just when this call
        // wrote the file.
        switch (write_new(path, project_readme(title, picks, shown, created).toUtf8(), &why)) {
        case Write::Written:
            created.intro_file = target;
            break;
        case Write::Exists: // made by someone else a moment ago: theirs stays
            break;
        case Write::Failed:
            created.problems << QStringLiteral("Could not write %1: %2").arg(path, why);
            break;
        }
    }

    if (git) {
        progress(QStringLiteral("Starting the history of changes (git init)…"));
        created.git = git_init(root, options);
    }
    return created;
}

} // namespace hd
