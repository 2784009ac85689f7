#include "agent_cli/claude_resumable.h"

#include "agent_cli/claude_status_transcripts.h"
#include "agent_cli/session_id.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace hd {
namespace {

// A transcript written for a session that was never sent anything holds no message; the first
// message comes within the first lines of one that was.
constexpr int LINES_LOOKED_AT = 200;

bool holds_message(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    for (int i = 0; i < LINES_LOOKED_AT && !f.atEnd(); ++i) {
        const QByteArray line = f.readLine(1 << 20);
        if (line.contains("\"type\":\"user\"") || line.contains("\"type\":\"assistant\"") ||
            line.contains("\"type\": \"user\"") || line.contains("\"type\": \"assistant\""))
            return true;
    }
    return false;
}

// The transcript folders Claude Code may have used for `cwd`: as given, and with links resolved.
QStringList folders_for(const QString& cwd) {
    QStringList out{transcript_folder(cwd)};
    const QString real = QFileInfo(cwd).canonicalFilePath();
    if (!real.isEmpty() && real != cwd && !out.contains(transcript_folder(real)))
        out << transcript_folder(real);
    return out;
}

} // namespace

bool session_resumable(const QString& cwd, const QString& session_id) {
    if (!is_session_id(session_id)) return false;
    for (const QString& folder : folders_for(cwd))
        if (holds_message(folder + QLatin1Char('/') + session_id + QStringLiteral(".jsonl"))) return true;
    return false;
}

bool folder_resumable(const QString& cwd) {
    for (const QString& folder : folders_for(cwd)) {
        QDirIterator it(folder, {QStringLiteral("*.jsonl")}, QDir::Files);
        while (it.hasNext())
            if (holds_message(it.next())) return true;
    }
    return false;
}

} // namespace hd
