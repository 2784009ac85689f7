#include "agent_cli/claude_processes.h"

#include "agent_cli/agent_clis.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace hd {

namespace {

// Parses a whole decimal number; false for anything else.
bool to_pid(const char* b, const char* e, Pid& out) {
    if (b == e || e - b > 18) return false;
    Pid v = 0;
    for (const char* p = b; p < e; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    out = v;
    return true;
}

// Reads a small /proc file whole; empty when it cannot be read.
QByteArray read_small(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// The script a node process runs: the first argument after the program that is not an option.
QString node_script(const QByteArray& cmdline) {
    const QList<QByteArray> args = cmdline.split('\0');
    for (qsizetype i = 1; i < args.size(); ++i)
        if (!args[i].isEmpty() && !args[i].startsWith('-')) return QString::fromLocal8Bit(args[i]);
    return {};
}

// The agent CLI a script is: its file name, without a script suffix, is the CLI's process name
// (npm's `.bin/codex`, or `bin/codex.js` run directly).
const AgentCli* agent_cli_of_script(const QString& path) {
    QString name = path.section(QLatin1Char('/'), -1);
    for (const char* suffix : {".js", ".mjs", ".cjs"})
        if (name.endsWith(QLatin1String(suffix))) name.chop(int(qstrlen(suffix)));
    return name.isEmpty() ? nullptr : agent_cli_of_process(name);
}

} // namespace

std::optional<QByteArray> run_ps(const QStringList& args, int timeout_ms) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("ps"), args);
    if (!p.waitForStarted(timeout_ms)) return std::nullopt;
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit) return std::nullopt;
    const QByteArray out = p.readAllStandardOutput();
    // `ps -p` exits 1 when some listed process is gone; the lines of the others still count.
    if (p.exitCode() != 0 && out.isEmpty()) return std::nullopt;
    return out;
}

ProcessTree parse_ps_tree(const QByteArray& output) {
    ProcessTree t;
    const char* p = output.constData();
    const char* end = p + output.size();
    while (p < end) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        const char* le = nl ? nl : end;
        auto skip_ws = [&](const char* q) {
            while (q < le && std::isspace((unsigned char)*q))
                ++q;
            return q;
        };
        auto field_end = [&](const char* q) {
            while (q < le && !std::isspace((unsigned char)*q))
                ++q;
            return q;
        };
        const char* a = skip_ws(p);
        const char* ae = field_end(a);
        const char* b = skip_ws(ae);
        const char* be = field_end(b);
        const char* c = skip_ws(be);
        const char* ce = le;
        while (ce > c && std::isspace((unsigned char)ce[-1]))
            --ce;
        Pid pid = 0, ppid = 0;
        if (c < ce && to_pid(a, ae, pid) && to_pid(b, be, ppid)) {
            t.children[ppid].push_back(pid);
            t.comm[pid] = QString::fromUtf8(c, int(ce - c)); // bad bytes become U+FFFD
        }
        p = le + 1;
    }
    return t;
}

ProcessTree process_tree_from_ps() {
    const std::optional<QByteArray> out = run_ps({QStringLiteral("-eo"), QStringLiteral("pid=,ppid=,comm=")});
    return out ? parse_ps_tree(*out) : ProcessTree{};
}

ProcessTree process_tree_from_proc(const QString& proc_root) {
    ProcessTree t;
    const QByteArray root = proc_root.toLocal8Bit();
    DIR* d = ::opendir(root.constData());
    if (!d) return t;
    std::vector<Pid> pids;
    while (const dirent* e = ::readdir(d)) {
        Pid pid = 0;
        if (to_pid(e->d_name, e->d_name + strlen(e->d_name), pid)) pids.push_back(pid);
    }
    ::closedir(d);
    std::sort(pids.begin(), pids.end()); // the order ps lists them in
    // An agent CLI's npm launcher is first `env` under the CLI's name, then node: a listing that
    // catches it inside that exec (node's name, its arguments not yet in place) takes it for what
    // the listing before saw, so the agent never seems to vanish for a moment.
    static std::mutex seen_mutex;
    static std::unordered_map<Pid, QString> seen_as_agent; // pid → its name, last listing
    std::unordered_map<Pid, QString> before;
    {
        std::lock_guard lock(seen_mutex);
        before = seen_as_agent;
    }
    std::unordered_map<Pid, QString> now_agents;
    char path[512];
    for (const Pid pid : pids) {
        std::snprintf(path, sizeof path, "%s/%lld/stat", root.constData(), pid);
        const QByteArray stat = read_small(path);
        // "pid (comm) state ppid …": comm may hold blanks and brackets, so take the last ')'.
        const int open = stat.indexOf('(');
        const int close = stat.lastIndexOf(')');
        if (open < 0 || close < open) continue; // the process ended meanwhile
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() < 2) continue;
        bool ok = false;
        const Pid ppid = rest[1].toLongLong(&ok);
        if (!ok) continue;
        t.children[ppid].push_back(pid);
        const QString comm = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
        if (comm == QLatin1String("node")) {
            std::snprintf(path, sizeof path, "%s/%lld/cmdline", root.constData(), pid);
            const QByteArray cmdline = read_small(path);
            if (const QString script = node_script(cmdline); !script.isEmpty())
                t.script[pid] = script;
            else if (const auto it = before.find(pid); cmdline.isEmpty() && it != before.end())
                t.script[pid] = it->second;
        }
        if (agent_cli_of_process(comm)) now_agents[pid] = comm;
        t.comm[pid] = comm;
    }
    std::lock_guard lock(seen_mutex);
    seen_as_agent = std::move(now_agents);
    return t;
}

ProcessTree process_tree() {
    if (QFileInfo(QStringLiteral("/proc/self/stat")).exists()) {
        ProcessTree t = process_tree_from_proc();
        if (!t.comm.empty()) return t;
    }
    return process_tree_from_ps();
}

void walk_descendants(Pid pid, const ProcessTree& tree, const std::function<bool(Pid)>& visit) {
    std::vector<Pid> stack;
    auto push_children = [&](Pid p) {
        const auto it = tree.children.find(p);
        if (it != tree.children.end()) stack.insert(stack.end(), it->second.begin(), it->second.end());
    };
    push_children(pid);
    size_t guard = 0; // a broken listing with a cycle must not loop for ever
    while (!stack.empty() && guard++ < 1000000) {
        const Pid p = stack.back();
        stack.pop_back();
        if (!visit(p)) return;
        if (p != pid) push_children(p);
    }
}

std::vector<Pid> descendants(Pid pid, const ProcessTree& tree) {
    std::vector<Pid> out;
    walk_descendants(pid, tree, [&](Pid p) {
        out.push_back(p);
        return true;
    });
    return out;
}

bool is_claude(const QString& comm) {
    return agent_cli(AgentId::Claude).is_process(comm);
}

std::optional<Pid> claude_pid(Pid shell_pid, const ProcessTree& tree) {
    std::optional<Pid> found;
    walk_descendants(shell_pid, tree, [&](Pid p) {
        const auto it = tree.comm.find(p);
        if (it != tree.comm.end() && is_claude(it->second)) {
            found = p;
            return false;
        }
        return true;
    });
    return found;
}

bool runs_agent_cli(Pid shell_pid, const ProcessTree& tree) {
    return !agent_cli_under(shell_pid, tree).isEmpty();
}

QString agent_cli_under(Pid shell_pid, const ProcessTree& tree) {
    QString found;
    walk_descendants(shell_pid, tree, [&](Pid p) {
        const auto it = tree.comm.find(p);
        if (it != tree.comm.end())
            if (const AgentCli* cli = agent_cli_of_process(it->second)) found = cli->name;
        if (const auto script = tree.script.find(p); found.isEmpty() && script != tree.script.end())
            if (const AgentCli* cli = agent_cli_of_script(script->second)) found = cli->name;
        return found.isEmpty();
    });
    return found;
}

} // namespace hd
