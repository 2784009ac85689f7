#include "files/ssh_config.h"

#include "base/state_read.h"

#include <QFile>
#include <glob.h>
#include <map>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace hd {
namespace {

// A configuration that includes itself, or a tree of includes, costs at most this many reads
// (ssh itself would read on until its depth limit; no real configuration comes near this).
constexpr int MAX_READS = 256;

bool is_space(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}

// The words after a keyword as ssh splits them: white space between words, "…" or '…' around
// words with spaces, a backslash before a quote, a backslash or (outside quotes) a space taking
// it literally, and a word starting with "#" ending the line. None for an unclosed quote.
std::optional<QStringList> split_words(const QString& s) {
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        if (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\t')) {
            ++i;
            continue;
        }
        if (s[i] == QLatin1Char('#')) break;
        QString word;
        QChar quote;
        for (; i < n; ++i) {
            const QChar c = s[i];
            if (c == QLatin1Char('\\') && i + 1 < n) {
                const QChar next = s[i + 1];
                if (next == QLatin1Char('\'') || next == QLatin1Char('"') || next == QLatin1Char('\\') ||
                    (quote.isNull() && next == QLatin1Char(' '))) {
                    word += next;
                    ++i;
                } else {
                    word += c;
                }
            } else if (quote.isNull() && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
                break;
            } else if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
                quote = c;
            } else if (!quote.isNull() && c == quote) {
                quote = QChar();
            } else {
                word += c;
            }
        }
        if (!quote.isNull()) return std::nullopt;
        words << word;
    }
    return words;
}

struct Directive {
    QString keyword; // lower case
    QStringList args;
};

// One line: "Keyword value…", "Keyword=value…" or "Keyword = value…"; none for blank lines,
// comments and lines ssh would refuse (no value, an unclosed quote).
std::optional<Directive> directive_of(QString line) {
    while (!line.isEmpty() && (is_space(line.back()) || line.back() == QLatin1Char('\f')))
        line.chop(1);
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && (is_space(line[i]) || line[i] == QLatin1Char('='))) {
        // Leading white space, and one "=" where an empty keyword stood: skipped as ssh does.
        if (line[i] == QLatin1Char('=')) {
            ++i;
            while (i < n && is_space(line[i]))
                ++i;
            break;
        }
        ++i;
    }
    const qsizetype start = i;
    while (i < n && !is_space(line[i]) && line[i] != QLatin1Char('=') && line[i] != QLatin1Char('"'))
        ++i;
    Directive d;
    d.keyword = line.mid(start, i - start).toLower();
    if (d.keyword.isEmpty() || d.keyword.startsWith(QLatin1Char('#'))) return std::nullopt;
    if (i < n && line[i] == QLatin1Char('"')) return std::nullopt; // a quoted keyword: none ssh knows
    bool equals = false;
    while (i < n && (is_space(line[i]) || (!equals && line[i] == QLatin1Char('=')))) {
        if (line[i] == QLatin1Char('=')) equals = true;
        ++i;
    }
    const auto words = split_words(line.mid(i));
    if (!words || words->isEmpty()) return std::nullopt;
    d.args = *words;
    return d;
}

// A comma list of patterns, each "!" negated; a negated match wins. Patterns in lower case when
// `lower` (host names).
int match_pattern_list(const QString& name, const QString& list, bool lower) {
    bool positive = false;
    for (QString pattern : list.split(QLatin1Char(','))) {
        const bool negated = pattern.startsWith(QLatin1Char('!'));
        if (negated) pattern.remove(0, 1);
        if (lower) pattern = pattern.toLower();
        if (ssh_pattern_matches(pattern, name)) {
            if (negated) return -1;
            positive = true;
        }
    }
    return positive ? 1 : 0;
}

bool match_hostname(const QString& host, const QString& list) {
    return match_pattern_list(host.toLower(), list, true) == 1;
}

// "%h" the alias, "%%" a percent sign; anything else as written.
QString expand_hostname(const QString& value, const QString& alias) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('%') && i + 1 < value.size()) {
            const QChar t = value[i + 1];
            if (t == QLatin1Char('%') || t == QLatin1Char('h')) {
                out += t == QLatin1Char('h') ? alias : QStringLiteral("%");
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

std::optional<bool> flag_of(const QString& word) {
    const QString w = word.toLower();
    if (w == QLatin1String("yes") || w == QLatin1String("true") || w == QLatin1String("always")) return true;
    if (w == QLatin1String("no") || w == QLatin1String("false") || w == QLatin1String("none")) return false;
    return std::nullopt;
}

// One reading of a configuration for one host, as ssh's own passes go: lines apply while the
// last Host or Match line above them (in that file, or above the Include that brought the file
// in) matched, and the first value of a keyword wins.
class Reading {
  public:
    Reading(const SshConfigSource& source, QString alias, QString local_user)
        : source_(source), alias_(std::move(alias)), local_user_(std::move(local_user)), host_(alias_) {}

    void run() {
        first_pass_ = true;
        bool active = true;
        read_text(source_.text, 0, false, active);
        // A "Match final" or "Match canonical", or CanonicalizeHostname, makes ssh read it all
        // again with the resolved host name, keeping what the first pass set.
        if (wants_final_ || canonicalize_.value_or(false)) {
            host_ = hostname_ ? expand_hostname(*hostname_, alias_).toLower() : alias_.toLower();
            hostname_ = host_; // what ssh's final pass sees as set, so its HostName lines do nothing
            final_pass_ = true;
            first_pass_ = false;
            reads_ = 0;
            bool again = true;
            read_text(source_.text, 0, false, again);
        }
    }

    SshConfigEntry entry() const {
        SshConfigEntry e;
        if (named_hostname_) e.hostname = expand_hostname(*named_hostname_, alias_).toLower();
        e.user = user_.value_or(QString());
        e.port = port_.value_or(QString());
        e.identities = identities_;
        e.hash_known_hosts = hash_;
        return e;
    }

    // Every name on a Host line, and whether a Host line naming the alias itself can apply to it
    // (one in a file included under a block the alias does not match never does).
    const std::set<QString>& aliases() const { return aliases_; }
    bool alias_reachable() const { return alias_reachable_; }

  private:
    void read_text(const QString& text, int depth, bool never_match, bool& active) {
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (const auto d = directive_of(line)) apply(*d, depth, never_match, active);
    }

    void apply(const Directive& d, int depth, bool never_match, bool& active) {
        const QString& k = d.keyword;
        if (k == QLatin1String("host")) {
            if (first_pass_) note_aliases(d.args, never_match);
            active = false;
            if (never_match) return;
            for (QString pattern : d.args) {
                const bool negated = pattern.startsWith(QLatin1Char('!'));
                if (negated) pattern.remove(0, 1);
                if (!ssh_pattern_matches(pattern, host_)) continue;
                if (negated) {
                    active = false;
                    return;
                }
                active = true;
            }
            return;
        }
        if (k == QLatin1String("match")) {
            const bool matched = match(d.args);
            active = !never_match && matched;
            return;
        }
        if (k == QLatin1String("include")) {
            include(d.args, depth, never_match, active);
            return;
        }
        if (!active) return;
        const QString& value = d.args.first();
        if (k == QLatin1String("hostname") && !hostname_) hostname_ = named_hostname_ = value;
        if (k == QLatin1String("user") && !user_) user_ = value;
        if (k == QLatin1String("port") && !port_) port_ = value;
        if (k == QLatin1String("identityfile") && !identities_.contains(value)) identities_ << value;
        if (k == QLatin1String("hashknownhosts") && !hash_) hash_ = flag_of(value);
        if (k == QLatin1String("canonicalizehostname") && !canonicalize_) canonicalize_ = flag_of(value);
    }

    void note_aliases(const QStringList& patterns, bool never_match) {
        for (const QString& p : patterns) {
            if (p.isEmpty() || p.startsWith(QLatin1Char('!')) || p.contains(QLatin1Char('*')) ||
                p.contains(QLatin1Char('?')))
                continue;
            aliases_.insert(p);
            if (!never_match && p == alias_) alias_reachable_ = true;
        }
    }

    // A Match line's criteria, all of which must hold. A line ssh would refuse, and criteria
    // that would need a command or the network, match nothing here.
    bool match(const QStringList& args) {
        bool result = true;
        int attributes = 0;
        const QString host = final_pass_ ? *hostname_
                             : hostname_ ? expand_hostname(*hostname_, alias_)
                                         : alias_;
        const QString user = user_.value_or(local_user_);
        for (qsizetype i = 0; i < args.size();) {
            QString attribute = args[i++];
            const bool negate = attribute.startsWith(QLatin1Char('!'));
            if (negate) attribute.remove(0, 1);
            attribute = attribute.toLower();
            if (attribute == QLatin1String("all")) {
                if (attributes > 1 || i < args.size()) return false;
                return result && !negate;
            }
            ++attributes;
            if (attribute == QLatin1String("canonical") || attribute == QLatin1String("final")) {
                if (attribute == QLatin1String("final")) wants_final_ = true;
                if (final_pass_ == negate) result = false;
                continue;
            }
            if (i >= args.size()) return false;
            const QString& arg = args[i++];
            bool r = false;
            if (attribute == QLatin1String("host")) {
                r = match_hostname(host, arg);
            } else if (attribute == QLatin1String("originalhost")) {
                r = match_hostname(alias_, arg);
            } else if (attribute == QLatin1String("user")) {
                r = match_pattern_list(user, arg, false) == 1;
            } else if (attribute == QLatin1String("localuser")) {
                r = match_pattern_list(local_user_, arg, false) == 1;
            } else if (attribute == QLatin1String("exec") || attribute == QLatin1String("localnetwork")) {
                result = false; // not run here: the block's lines are not applied
                continue;
            } else {
                return false;
            }
            if (r == negate) result = false;
        }
        return attributes > 0 && result;
    }

    void include(const QStringList& args, int depth, bool never_match, bool& active) {
        const bool was_active = active;
        for (const QString& arg : args) {
            if (arg.isEmpty() || !source_.files) continue;
            if (arg.startsWith(QLatin1Char('~')) && source_.system) continue; // ssh refuses these
            QString pattern = arg;
            if (!pattern.startsWith(QLatin1Char('/')) && !pattern.startsWith(QLatin1Char('~')))
                pattern =
                    (source_.system ? QStringLiteral("/etc/ssh/") : QStringLiteral("~/.ssh/")) + pattern;
            if (pattern.startsWith(QLatin1Char('~'))) {
                const qsizetype slash = pattern.indexOf(QLatin1Char('/'));
                const QString user = pattern.mid(1, slash < 0 ? -1 : slash - 1);
                const QString home = user.isEmpty() ? source_.home : home_of_user(user);
                if (home.isEmpty()) continue;
                pattern = home + (slash < 0 ? QString() : pattern.mid(slash));
            }
            for (const QString& path : source_.files->glob(pattern)) {
                // ssh refuses the whole configuration past its depth limit; nothing deeper is read.
                if (depth + 1 > SSH_CONFIG_MAX_DEPTH || reads_ >= MAX_READS) break;
                ++reads_;
                if (const auto text = source_.files->read(path))
                    read_text(*text, depth + 1, never_match || !was_active, active);
                // A Host or Match inside an included file ends with it.
                active = was_active;
            }
        }
    }

    const SshConfigSource& source_;
    const QString alias_;
    const QString local_user_;
    QString host_; // what Host lines match: the alias, then the resolved host name
    bool first_pass_ = true;
    bool final_pass_ = false;
    bool wants_final_ = false;
    bool alias_reachable_ = false;
    int reads_ = 0;
    std::optional<QString> hostname_, named_hostname_, user_, port_;
    QStringList identities_;
    std::optional<bool> hash_, canonicalize_;
    std::set<QString> aliases_;
};

class DiskFiles : public SshConfigFiles {
  public:
    QStringList glob(const QString& pattern) const override {
        QStringList out;
        glob_t found{};
        if (::glob(QFile::encodeName(pattern).constData(), 0, nullptr, &found) == 0)
            for (size_t i = 0; i < found.gl_pathc; ++i)
                out << QFile::decodeName(found.gl_pathv[i]);
        ::globfree(&found);
        return out;
    }
    std::optional<QString> read(const QString& path) const override {
        // Never a FIFO standing there, and a runaway file is not read whole.
        ReadOptions options;
        options.max_bytes = 1024 * 1024;
        const FileRead read = read_regular_file(path, options);
        if (read.status != ReadStatus::Ok) return std::nullopt;
        return QString::fromUtf8(read.bytes); // undecodable bytes become U+FFFD
    }
};

class CachedFiles : public SshConfigFiles {
  public:
    explicit CachedFiles(const SshConfigFiles& files) : files_(files) {}
    QStringList glob(const QString& pattern) const override {
        auto it = globs_.find(pattern);
        if (it == globs_.end()) it = globs_.emplace(pattern, files_.glob(pattern)).first;
        return it->second;
    }
    std::optional<QString> read(const QString& path) const override {
        auto it = texts_.find(path);
        if (it == texts_.end()) it = texts_.emplace(path, files_.read(path)).first;
        return it->second;
    }

  private:
    const SshConfigFiles& files_;
    mutable std::map<QString, QStringList> globs_;
    mutable std::map<QString, std::optional<QString>> texts_;
};

} // namespace

const SshConfigFiles& disk_ssh_config_files() {
    static const DiskFiles files;
    return files;
}

bool ssh_pattern_matches(const QString& pattern, const QString& name) {
    // The classic walk with one remembered star: time grows with the product of the lengths at
    // most, whatever the pattern (a pattern turned into a regular expression could backtrack
    // for ever on "a*a*a*a*…b").
    qsizetype p = 0, n = 0, star = -1, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

QStringList ssh_config_aliases(const SshConfigSource& source, const QString& local_user) {
    // Each file is read once, however many names are tried against it.
    std::optional<CachedFiles> cached;
    SshConfigSource once = source;
    if (source.files) once.files = &cached.emplace(*source.files);
    Reading all(once, QString(), local_user);
    all.run();
    QStringList names;
    for (const QString& name : all.aliases()) {
        Reading reading(once, name, local_user);
        reading.run();
        if (reading.alias_reachable()) names << name;
    }
    return names;
}

SshConfigEntry ssh_config_entry(const SshConfigSource& source, const QString& alias,
                                const QString& local_user) {
    Reading reading(source, alias, local_user);
    reading.run();
    return reading.entry();
}

QString home_of_user(const QString& user) {
    const QByteArray name = user.toLocal8Bit();
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwnam_r(name.constData(), &pw, buffer, sizeof buffer, &found) != 0 || !found) return {};
    return QString::fromLocal8Bit(found->pw_dir);
}

} // namespace hd
