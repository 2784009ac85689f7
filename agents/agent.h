#pragma once
// Agent definition files: one Markdown file per agent, a `---` frontmatter block of `key: value`
// lines, an optional install marker, then the agent's prompt. They live in a project's
// .claude/agents (which wins) and in ~/.claude/agents. The frontmatter is read by a small grammar
// of its own; keys this program does not know are kept and written back in their order.
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace hd::agents {

inline constexpr const char* PROJECT = "project";
inline constexpr const char* USER = "user";
inline const QStringList SCOPES = {QStringLiteral("project"), QStringLiteral("user")};
// "This project", "All my projects".
QString scope_label(const QString& scope);
inline const QStringList MODELS = {QStringLiteral("inherit"), QStringLiteral("haiku"),
                                   QStringLiteral("sonnet"), QStringLiteral("opus"), QStringLiteral("fable")};
extern const QStringList KNOWN_TOOLS;
// The biggest file read as an agent; anything larger is listed as a problem instead.
inline constexpr qint64 MAX_AGENT_FILE_BYTES = 1024 * 1024;

// Lower-case letters and digits in runs joined by single dashes: the file name and what
// `claude --agent` is given.
bool is_usable_name(const QString& name);
// "mcp__server" or "mcp__server__tool".
bool is_mcp_tool(const QString& name);

// A refusal or a result; the refusal is a sentence for the user.
template <typename T> struct Outcome {
    std::optional<T> value;
    QString error;

    static Outcome fail(const QString& sentence) { return Outcome{std::nullopt, sentence}; }
    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    T& operator*() { return *value; }
    const T* operator->() const { return &*value; }
    T* operator->() { return &*value; }
};

struct Agent {
    QString name;
    QString description;
    QString summary;
    QString prompt;
    QStringList tools; // empty: every tool
    QString model;     // lower case; empty: the session's
    QString scope = QStringLiteral("project");
    QString path; // empty: none
    QString source;
    std::vector<std::pair<QString, QString>> extra;

    // The one sentence that makes the agent unusable, or empty.
    QString fatal_problem() const;
    QStringList warnings() const;
    // The file's text; without the install marker when `with_marker` is false (exports).
    QString render(bool with_marker = true) const;
    // The scope's folder joined with "<name>.md"; an empty scope means the agent's own.
    QString file_for(const QString& project_path, const QString& scope = {}) const;
    // Writes the file (the path written); on success `path` and `scope` follow. Another agent's
    // file of the same name is replaced only with `overwrite` (else a name clash is refused).
    Outcome<QString> save(const QString& project_path, const QString& scope = {}, bool overwrite = false);
    // Why the file this agent renders would read back as something else (a line break in the
    // model, a tool name holding a comma), or empty: such a value is refused, never written.
    QString unwritable_value() const;
    // Removes the file at `path`; false when there is none or it cannot be removed.
    bool remove_file() const;

    QString extra_value(const QString& key) const;
    void set_extra(const QString& key, const QString& value);
};

Outcome<Agent> parse(const QString& text, const QString& scope = QStringLiteral("project"),
                     const QString& path = {});
Outcome<Agent> read(const QString& path, const QString& scope = QStringLiteral("project"));

Outcome<QString> agents_dir(const QString& project_path, const QString& scope);

struct Listing {
    std::vector<Agent> agents;
    QStringList problems; // "<file name>: <sentence>"
};
Listing list_agents(const QString& project_path, const QStringList& scopes = SCOPES);
// "project" when the project's copy of `name` runs instead of the user's; else empty.
QString shadowed_by(const QString& project_path, const QString& name, const QString& scope);

Outcome<Agent> install(const Agent& agent, const QString& project_path,
                       const QString& scope = QStringLiteral("project"), bool overwrite = false);
Outcome<Agent> import_file(const QString& path, const QString& project_path,
                           const QString& scope = QStringLiteral("project"), bool overwrite = false);
Outcome<QString> export_file(const Agent& agent, const QString& path);
// The scope's folder, made first when missing.
QString reveal_dir(const QString& project_path, const QString& scope);

// Whether a refusal is a name clash (install and import tell it by these words).
inline bool is_name_clash(const QString& sentence) {
    return sentence.contains(QLatin1String("already exists"));
}

} // namespace hd::agents
