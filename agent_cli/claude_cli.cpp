/*
 * Supplies the shared locator for `claude` and works out which model it runs by default. Model
 * sources are tried from the most specific to the most general, and the first non-blank value
 * wins.
 */
#include "agent_cli/claude_cli.h"

#include "agent_cli/cli_locator.h"
#include "base/json_io.h"

#include <QDir>

namespace hd::claude_cli {

CliLocator& locator() {
    // A function-local static is built once, on first call, even when several threads arrive
    // together.
    static CliLocator instance("claude", {"~/.local/bin", "~/.claude/local", "/opt/homebrew/bin",
                                          "/usr/local/bin", "~/.bun/bin", "~/.volta/bin", "~/.npm-global/bin",
                                          "~/.yarn/bin", "/usr/local/share/npm/bin"});
    return instance;
}

namespace {

QString model_in(const QString& settings_file) {
    const Json doc = read_json_file(settings_file);
    // A document that is not an object counts as naming no model, so the search moves on to the
    // next file.
    if (!doc.is_object()) return {};
    return json_string(doc, "model").trimmed();
}

} // namespace

QString default_model(const QString& project_path) {
    for (const char* var : {"ANTHROPIC_MODEL", "CLAUDE_MODEL"}) {
        const QString value = qEnvironmentVariable(var).trimmed();
        if (!value.isEmpty()) return value;
    }
    QStringList files;
    // Without a project path only the home settings are read.
    if (!project_path.isEmpty()) {
        files << project_path + QStringLiteral("/.claude/settings.local.json")
              << project_path + QStringLiteral("/.claude/settings.json");
    }
    files << QDir::homePath() + QStringLiteral("/.claude/settings.json");
    for (const QString& file : files) {
        const QString model = model_in(file);
        if (!model.isEmpty()) return model;
    }
    return {};
}

} // namespace hd::claude_cli
