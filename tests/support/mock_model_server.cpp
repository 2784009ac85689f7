#include "tests/support/mock_model_server.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace hd::test {

namespace {

QString support_dir() {
    return hd::test::source_dir() + QStringLiteral("/tests/support");
}

QString path_with_node_bin() {
    const QString path = qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin"));
    return hd::test::node_bin() + QLatin1Char(':') + path;
}

} // namespace

MockModelServer::MockModelServer(const Json& script) {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    QDir().mkpath(cli_temp());
    const QString script_path = dir_.filePath(QStringLiteral("script.json"));
    {
        QFile f(script_path);
        if (!f.open(QIODevice::WriteOnly)) {
            error_ = QStringLiteral("cannot write the script");
            return;
        }
        f.write(QByteArray::fromStdString(dump_json(script)));
    }
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setProgram(QStringLiteral("python3"));
    process_->setArguments({support_dir() + QStringLiteral("/mock_model_server.py"),
                            QStringLiteral("--script"), script_path, QStringLiteral("--log"),
                            dir_.filePath(QStringLiteral("requests.jsonl"))});
    process_->start();
    if (!process_->waitForStarted(10000)) {
        error_ = QStringLiteral("python3 did not start: ") + process_->errorString();
        return;
    }
    // The first line is "PORT <n>". Python takes seconds to start on a loaded machine, so the
    // wait is long; it ends as soon as the line comes.
    QElapsedTimer timer;
    timer.start();
    while (!process_->canReadLine() && timer.elapsed() < 60000 && process_->state() == QProcess::Running)
        process_->waitForReadyRead(200);
    const QByteArray line = process_->readLine().trimmed();
    if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
    if (port_ <= 0) {
        const QString why = process_->state() == QProcess::Running
                                ? QStringLiteral("no port line within %1 ms").arg(timer.elapsed())
                            : process_->exitStatus() == QProcess::CrashExit
                                ? QStringLiteral("the server was killed")
                                : QStringLiteral("the server ended with %1").arg(process_->exitCode());
        error_ = QStringLiteral("no port (") + why + QStringLiteral("): ") +
                 QString::fromUtf8(line + process_->readAllStandardError());
    }
}

MockModelServer::~MockModelServer() {
    stop();
}

void MockModelServer::stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(3000);
        }
    }
    process_.reset();
}

QString MockModelServer::base_url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QList<Json> MockModelServer::requests() const {
    QList<Json> out;
    QFile f(dir_.filePath(QStringLiteral("requests.jsonl")));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        Json j = parse_json(line.toStdString());
        if (j.is_object()) out.push_back(std::move(j));
    }
    return out;
}

QList<Json> MockModelServer::model_calls() const {
    QList<Json> out;
    for (const Json& r : requests()) {
        const std::string path = r.value("path", "");
        const bool model_path =
            path.rfind("/v1/messages", 0) == 0 && path.find("count_tokens") == std::string::npos;
        if (!(model_path || path.rfind("/v1/responses", 0) == 0)) continue;
        const Json& body = r["body"];
        if (body.is_object() && body.value("stream", false)) out.push_back(r);
    }
    return out;
}

QString mock_api_key() {
    return QStringLiteral("sk-ant-mock-0123456789abcdefghijklmnopqrst");
}

std::map<QString, QString> claude_vars(const MockModelServer& server, bool allow_bypass) {
    std::map<QString, QString> vars{
        {QStringLiteral("ANTHROPIC_BASE_URL"), server.base_url()},
        {QStringLiteral("ANTHROPIC_API_KEY"), mock_api_key()},
        {QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1")},
        // The CLI would otherwise check for a newer version on the network.
        {QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1")},
        // Its scratch files (a probe folder every start) go with the server, not into /tmp.
        {QStringLiteral("CLAUDE_CODE_TMPDIR"), server.cli_temp()},
        {QStringLiteral("PATH"), path_with_node_bin()},
    };
    if (allow_bypass) vars[QStringLiteral("IS_SANDBOX")] = QStringLiteral("1");
    return vars;
}

bool seed_claude_json(const QString& home, const QString& cwd) {
    const QString key = mock_api_key();
    Json doc = {{"hasCompletedOnboarding", true},
                {"customApiKeyResponses",
                 {{"approved", Json::array({key.right(20).toStdString()})}, {"rejected", Json::array()}}},
                {"projects", {{cwd.toStdString(), {{"hasTrustDialogAccepted", true}}}}}};
    QFile f(home + QStringLiteral("/.claude.json"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = QByteArray::fromStdString(dump_json(doc, true));
    return f.write(bytes) == bytes.size();
}

CodexHome::CodexHome(const MockModelServer& server)
    : dir_([] {
          const QString scratch = hd::test::scratch_dir();
          QDir().mkpath(scratch);
          return scratch + QStringLiteral("/codex-home-XXXXXX");
      }()) {
    if (!dir_.isValid()) return;
    // codex reports a model it has no metadata for as an "error" item in its stream; harmless.
    const QByteArray config = QStringLiteral("model_provider = \"mock\"\n"
                                             "model = \"gpt-5.4\"\n"
                                             "\n"
                                             "[model_providers.mock]\n"
                                             "name = \"mock\"\n"
                                             "base_url = \"%1/v1\"\n"
                                             "env_key = \"OPENAI_API_KEY\"\n"
                                             "wire_api = \"responses\"\n")
                                  .arg(server.base_url())
                                  .toUtf8();
    QFile f(dir_.filePath(QStringLiteral("config.toml")));
    if (f.open(QIODevice::WriteOnly)) f.write(config);
}

std::map<QString, QString> codex_vars(const CodexHome& home) {
    return {
        {QStringLiteral("CODEX_HOME"), home.path()},
        {QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-mock-0123456789")},
        {QStringLiteral("PATH"), path_with_node_bin()},
    };
}

QProcessEnvironment environment_with(const std::map<QString, QString>& vars) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : vars)
        env.insert(name, value);
    return env;
}

QString claude_program() {
    return hd::test::node_bin() + QStringLiteral("/claude");
}
QString codex_program() {
    return hd::test::node_bin() + QStringLiteral("/codex");
}

} // namespace hd::test
