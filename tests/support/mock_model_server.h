#pragma once
// Runs tests/support/mock_model_server.py on 127.0.0.1 so the real `claude` and `codex` CLIs can
// be driven offline, and builds the environment those CLIs need to talk to it.
#include "base/json_io.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <memory>

namespace hd::test {

class MockModelServer {
  public:
    // `script` is the answers file's JSON ({"answers": [...], "default": {...}}); see the .py.
    explicit MockModelServer(const Json& script);
    ~MockModelServer(); // stops the server
    MockModelServer(const MockModelServer&) = delete;
    MockModelServer& operator=(const MockModelServer&) = delete;

    bool ok() const { return port_ > 0; }
    QString error() const { return error_; }
    int port() const { return port_; }
    QString base_url() const; // http://127.0.0.1:PORT
    // A scratch folder for the CLIs run against the server, removed with it.
    QString cli_temp() const { return dir_.filePath(QStringLiteral("cli-tmp")); }

    // Every request received so far ({"method", "path", "headers", "body"}), oldest first.
    QList<Json> requests() const;
    // The streamed model calls only: POST /v1/messages or /v1/responses with "stream": true.
    QList<Json> model_calls() const;

    void stop();

  private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    QString error_;
};

// A fake key; the CLIs only need one to be present.
QString mock_api_key();

// Variables for `claude` against the server: ANTHROPIC_BASE_URL, ANTHROPIC_API_KEY,
// CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1, CLAUDE_CODE_TMPDIR (the server's cli_temp()), and
// IS_SANDBOX=1 when `allow_bypass` (as root, claude refuses bypassPermissions otherwise). PATH gets
// the node_modules/.bin folder first.
std::map<QString, QString> claude_vars(const MockModelServer& server, bool allow_bypass = false);

// Seeds $HOME/.claude.json so the interactive `claude` skips its first-run screens in `cwd`.
bool seed_claude_json(const QString& home, const QString& cwd);

// A CODEX_HOME with a config.toml that points `codex` at the server. Codex will not place its
// helper binaries under the system temporary folder, so this lives in the build tree.
class CodexHome {
  public:
    explicit CodexHome(const MockModelServer& server);
    bool ok() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
};

// Variables for `codex`: CODEX_HOME, OPENAI_API_KEY; PATH gets node_modules/.bin first.
std::map<QString, QString> codex_vars(const CodexHome& home);

// The variables put into a copy of the current environment.
QProcessEnvironment environment_with(const std::map<QString, QString>& vars);

// The installed CLIs of node_modules/.bin.
QString claude_program();
QString codex_program();

} // namespace hd::test
