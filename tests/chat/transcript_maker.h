#pragma once
// Real session transcripts for the history tests: the real `claude -p` answers prompts against
// the mock model server in a sandboxed home, and writes its transcripts where it always does.
#include "base/json_io.h"
#include "tests/support/run_recorder.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <memory>

namespace hd::test {

struct TranscriptMaker {
    Sandbox sandbox;
    std::unique_ptr<MockModelServer> server;
    bool ok = false;

    // By default every answer is a short text with this usage (context 350, output 20).
    static Json plain_script() {
        return Json{{"default",
                     {{"text", "Noted."},
                      {"usage",
                       {{"input_tokens", 10},
                        {"output_tokens", 20},
                        {"cache_read_input_tokens", 300},
                        {"cache_creation_input_tokens", 40}}}}}};
    }
    explicit TranscriptMaker(const Json& script = plain_script()) {
        server = std::make_unique<MockModelServer>(script);
        if (!server->ok()) return;
        apply_vars(sandbox, claude_vars(*server));
        ok = true;
    }

    // Runs one `claude -p` turn in `folder` (resuming `resume` when given); the session id, or ""
    // when the run failed.
    QString say(const QString& folder, const QString& prompt, const QString& resume = {}) {
        QProcess p;
        p.setWorkingDirectory(folder);
        QStringList args{QStringLiteral("-p"), prompt, QStringLiteral("--output-format"),
                         QStringLiteral("json")};
        if (!resume.isEmpty()) args << QStringLiteral("--resume") << resume;
        p.start(claude_program(), args);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
        const Json reply = parse_json(p.readAllStandardOutput().toStdString());
        return reply.is_object() && reply.contains("session_id") && reply["session_id"].is_string()
                   ? QString::fromStdString(reply["session_id"].get<std::string>())
                   : QString();
    }
};

// Sets a file's modification time to `secs_ago` seconds before now.
inline bool age_file(const QString& path, qint64 secs_ago) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    return f.setFileTime(QDateTime::currentDateTime().addSecs(-secs_ago), QFileDevice::FileModificationTime);
}

// Five first prompts on three subjects (two on migrations, two on websockets, one odd one out),
// named so tests can say which conversation is which.
inline const QList<std::pair<QString, QString>>& subject_prompts() {
    static const QList<std::pair<QString, QString>> prompts{
        {"A1", "Our sqlite migration breaks the schema version table when the migration runner starts"},
        {"A2", "The sqlite migration runner should bump the schema version after each migration"},
        {"B1", "The websocket reconnect loop ignores the heartbeat timeout on flaky wifi"},
        {"B2", "Add a heartbeat to the websocket reconnect so stale sockets close"},
        {"C", "Write a haiku about autumn leaves"},
    };
    return prompts;
}

} // namespace hd::test
