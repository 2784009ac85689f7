// The stream helpers: pure functions shared by every agent CLI reader.
#include "chat/stream_helpers.h"
#include "agent_cli/claude_status_io.h"

#include <QRegularExpression>

namespace hd {

namespace {

// The first `limit` code points of `text` (a surrogate pair counts once and is never split).
QString left_code_points(const QString& text, qsizetype limit, bool* cut = nullptr) {
    qsizetype points = 0, i = 0;
    const qsizetype n = text.size();
    while (i < n && points < limit) {
        i += (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        ++points;
    }
    if (cut) *cut = i < n;
    return i < n ? text.left(i) : text;
}

} // namespace

QString result_text(const Json& content) {
    if (content.is_string()) return QString::fromStdString(content.get_ref<const std::string&>());
    if (content.is_null()) return {};
    if (content.is_array()) {
        QStringList parts;
        for (const Json& block : content) {
            if (!block.is_object()) continue;
            auto type = block.find("type");
            if (type == block.end() || !type->is_string() || type->get_ref<const std::string&>() != "text")
                continue;
            auto text = block.find("text");
            if (text == block.end() || !text->is_string() || text->get_ref<const std::string&>().empty())
                continue;
            parts << QString::fromStdString(text->get_ref<const std::string&>());
        }
        return parts.join(QLatin1Char('\n'));
    }
    return QString::fromStdString(content.dump());
}

QList<QByteArray> result_images(const Json& content) {
    QList<QByteArray> images;
    if (!content.is_array()) return images;
    for (const Json& block : content) {
        if (!block.is_object() || json_string(block, "type") != QLatin1String("image")) continue;
        auto source = block.find("source");
        if (source == block.end() || !source->is_object()) continue;
        if (json_string(*source, "type") != QLatin1String("base64")) continue;
        auto data = source->find("data");
        if (data == source->end() || !data->is_string()) continue;
        const std::string& text = data->get_ref<const std::string&>();
        auto decoded =
            QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                           QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty()) continue;
        images << decoded.decoded;
    }
    return images;
}

Trimmed trim(const QString& text) {
    // CSI (ESC [ digits ; ? letter) and OSC (ESC ] ... BEL or ESC \) sequences.
    static const QRegularExpression escapes(
        QStringLiteral("\\x1b\\[[0-9;?]*[A-Za-z]|\\x1b\\][^\\x07\\x1b]*(?:\\x07|\\x1b\\\\)"));
    QString clean = text;
    if (clean.contains(QChar(0x1b))) clean.remove(escapes);
    // CR LF becomes LF and a lone CR goes: every CR goes.
    if (clean.contains(QLatin1Char('\r'))) clean.remove(QLatin1Char('\r'));
    qsizetype end = clean.size();
    while (end > 0 && clean.at(end - 1).isSpace())
        --end;
    clean.truncate(end);

    Trimmed out;
    // The first lines without splitting them all: only their count matters beyond the limit.
    const qsizetype lines = clean.count(QLatin1Char('\n')) + 1;
    if (lines > OUT_MAX_LINES) {
        out.note = QString::fromUtf8("… %1 more lines").arg(lines - OUT_MAX_LINES);
        qsizetype at = -1;
        for (int i = 0; i < OUT_MAX_LINES; ++i)
            at = clean.indexOf(QLatin1Char('\n'), at + 1);
        clean.truncate(at);
    }
    bool cut = false;
    out.text = left_code_points(clean, OUT_MAX_CHARS, &cut);
    if (cut && out.note.isEmpty()) out.note = QString::fromUtf8("… truncated");
    return out;
}

long long usage_total(const Json& usage) {
    if (!usage.is_object()) return 0;
    long long total = 0;
    for (const char* key :
         {"input_tokens", "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"}) {
        total += json_whole(usage, key); // capped, so the sum cannot overflow
    }
    return total;
}

QString tool_summary(const QString& name, const Json& input) {
    if (input.is_object()) {
        for (const char* key :
             {"command", "file_path", "path", "pattern", "url", "query", "prompt", "description"}) {
            auto it = input.find(key);
            if (it == input.end() || !it->is_string()) continue;
            const QString value = QString::fromStdString(it->get_ref<const std::string&>()).trimmed();
            if (value.isEmpty()) continue;
            const QString first = value.section(QLatin1Char('\n'), 0, 0);
            return name + QString::fromUtf8(" — ") + left_code_points(first, 120);
        }
    }
    return name;
}

QStringList task_run_arguments(const QString& agent, const QString& model, bool unsupervised) {
    // A flow's task is no conversation to resume: it stays out of the chat's past conversations.
    QStringList args{QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                     QStringLiteral("--verbose"), QStringLiteral("--no-session-persistence")};
    // The "=" form keeps a value that starts with "-" from being read as an option of its own.
    if (!agent.isEmpty()) args << QStringLiteral("--agent=") + agent;
    if (!model.isEmpty() && model != QLatin1String("inherit")) args << QStringLiteral("--model=") + model;
    if (unsupervised) args << QStringLiteral("--permission-mode") << QStringLiteral("bypassPermissions");
    return args;
}

long long UsageCounter::add(const Json& message) {
    if (!message.is_object()) return 0;
    auto usage = message.find("usage");
    if (usage == message.end()) return 0;
    const long long total = usage_total(*usage);
    auto id = message.find("id");
    if (id == message.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return total;
    // A later frame of the same message may carry grown counts: add only what is new.
    long long& seen = counted_[id->get_ref<const std::string&>()];
    const long long delta = total > seen ? total - seen : 0;
    seen = std::max(seen, total);
    return delta;
}

} // namespace hd
