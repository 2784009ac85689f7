/*
 * Cuts a fuzz input into pieces and gives the file readers a throwaway folder holding the bytes
 * they are to read. sandbox() has to run before a reader looks up its home, configuration or cache
 * folder, because it sets the variables first and loads the configuration after them. The folder's
 * path in g_root marks that this was done and tells the exit handler what to delete. Errors in
 * making the folder or writing a sample end the process through fail().
 */
#include "fuzz/fuzz_support.h"

#include "base/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hd::fuzz {

// Gives at least one piece, so a caller may read the first without a check. Empty pieces are kept:
// "a", SEPARATOR, SEPARATOR, "b" gives "a", "" and "b". The views point into data and must not
// outlive it.
std::vector<std::string_view> pieces(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> out;
    size_t from = 0;
    for (;;) {
        const size_t at = all.find(SEPARATOR, from);
        if (at == std::string_view::npos) {
            out.push_back(all.substr(from));
            return out;
        }
        out.push_back(all.substr(from, at - from));
        from = at + SEPARATOR.size();
    }
}

namespace {

QString g_root;

void remove_root() {
    if (!g_root.isEmpty()) QDir(g_root).removeRecursively();
}

} // namespace

const QString& sandbox() {
    if (!g_root.isEmpty()) return g_root;
    // Memory-backed when the machine has it: the readers under test open files on every run.
    const QByteArray base = QFileInfo::exists(QStringLiteral("/dev/shm")) && ::access("/dev/shm", W_OK) == 0
                                ? QByteArray("/dev/shm")
                                : QDir::tempPath().toLocal8Bit();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable buffer.
    QByteArray templ = base + "/hd-fuzz-XXXXXX";
    if (!::mkdtemp(templ.data())) fail("cannot make the sandbox folder");
    g_root = QString::fromLocal8Bit(templ);
    std::atexit(remove_root);
    const auto set = [](const char* name, const QString& sub) {
        const QString path = g_root + QLatin1Char('/') + sub;
        QDir().mkpath(path);
        ::setenv(name, QFile::encodeName(path).constData(), 1);
    };
    set("HOME", QStringLiteral("home"));
    set("XDG_CONFIG_HOME", QStringLiteral("config"));
    set("XDG_CACHE_HOME", QStringLiteral("cache"));
    set("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    set("CODEX_HOME", QStringLiteral("home/.codex"));
    ::chmod(QFile::encodeName(g_root + QStringLiteral("/runtime")).constData(), 0700);
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    load_config();
    ensure_dirs();
    return g_root;
}

void write_file(const QString& path, std::string_view bytes, bool append) {
    static long long clock_ns = 1'000'000'000LL * 1'700'000'000LL;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) fail("cannot write a sample file");
    size_t done = 0;
    // One write may take only part of the bytes; the loop goes on from where it stopped.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) fail("cannot write a sample file");
        done += size_t(n);
    }
    // The clock is shared by all paths and moves 1 ms per call, so a file removed and written
    // again also gets a new time. It is set after the last write, which would otherwise stamp the
    // real time.
    clock_ns += 1'000'000;
    const struct timespec times[2] = {{clock_ns / 1'000'000'000LL, clock_ns % 1'000'000'000LL},
                                      {clock_ns / 1'000'000'000LL, clock_ns % 1'000'000'000LL}};
    ::futimens(fd, times);
    ::close(fd);
}

void remove_file(const QString& path) {
    ::unlink(QFile::encodeName(path).constData());
}

void remove_kept_copies(const QString& path) {
    // A plain scan: QDir's name filters build a regular expression per call.
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray prefix = QFile::encodeName(info.fileName()) + ".unreadable-";
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, prefix.constData(), size_t(prefix.size())) == 0)
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

// abort() skips the exit handlers, so the sandbox folder stays behind after a failed check.
void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace hd::fuzz
