#pragma once
// Session transcripts shaped like Claude Code's own, for the usage reader's figures: FILES files of
// CORPUS_BYTES in all, a third of the lines tool results carrying their text, two content blocks
// per assistant message repeating the message's usage (as the CLI writes them), the times going
// on from line to line, and the last RESUMED files resumed sessions that begin with a copy of an
// earlier session's first lines. Written as a Claude configuration folder
// (projects/<project>/<session>.jsonl).
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace hd::bench {

constexpr qint64 CORPUS_BYTES = 200LL << 20;
constexpr int FILES = 40;
constexpr int RESUMED = 4;
constexpr int RESUMED_LINES = 400; // copied from the session resumed

inline std::string filler(std::mt19937& rng, int bytes) {
    static const char* words[] = {
        "the", "usage",           "of", "tokens", "\\\"usage\\\"", "function", "\\n", "return",
        "ok",  "\\u00e9t\\u00e9", "{",  "}",      "\\t",           "const",    "map", "\\\\path\\\\to",
        "ü",   "日本語"};
    std::string out;
    while (int(out.size()) < bytes) {
        out += words[rng() % (sizeof words / sizeof *words)];
        out += ' ';
    }
    return out;
}

// "2026-12-15T10:00:00.000Z" plus `n` seconds (within a few days).
inline std::string time_of(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "2026-12-%02dT%02d:%02d:%02d.000Z", 15 + n / 86400, (n / 3600) % 24,
                  (n / 60) % 60, n % 60);
    return buf;
}

inline std::string assistant_line(std::mt19937& rng, int n) {
    const int message = n / 2; // two content blocks per message, with the message's usage
    std::mt19937 figures(uint32_t(message) * 2654435761u + 1u);
    const std::string id = "msg_01" + std::to_string(message);
    return R"({"parentUuid":"6f1e2a4b-0c1d-4e5f-8a9b-)" + std::to_string(100000 + n) +
           R"(","isSidechain":false,"userType":"external","cwd":"/home/dev/project","sessionId":"5d2c1b0a-1111-2222-3333-444455556666","version":"1.0.51","gitBranch":"main","message":{"id":")" +
           id +
           R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":")" +
           filler(rng, 200 + int(rng() % 1800)) +
           R"("}],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":)" +
           std::to_string(figures() % 50) + R"(,"cache_creation_input_tokens":)" +
           std::to_string(figures() % 5000) + R"(,"cache_read_input_tokens":)" +
           std::to_string(figures() % 90000) + R"(,"output_tokens":)" + std::to_string(figures() % 900) +
           R"(,"service_tier":"standard","server_tool_use":{"web_search_requests":0}}},"requestId":"req_011CQ)" +
           std::to_string(message) + // one request per message, as the CLI writes it
           R"(","type":"assistant","uuid":"a1b2c3d4-)" + std::to_string(n) + R"(","timestamp":")" +
           time_of(n) + R"("})";
}

inline std::string tool_result_line(std::mt19937& rng, int n) {
    return R"({"parentUuid":"a1b2c3d4-)" + std::to_string(n) +
           R"(","isSidechain":false,"userType":"external","cwd":"/home/dev/project","type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_01)" +
           std::to_string(n) + R"(","type":"tool_result","content":")" +
           filler(rng, 2000 + int(rng() % 20000)) +
           R"("}]},"toolUseResult":{"stdout":"usage: tool [options]","stderr":""},"uuid":"b2-)" +
           std::to_string(n) + R"(","timestamp":")" + time_of(n) + R"("})";
}

// Writes the corpus under `folder`; returns its files (the total size in `bytes`).
inline QStringList write_usage_corpus(const QString& folder, qint64& bytes) {
    const QString projects = folder + QStringLiteral("/projects/-home-dev-project");
    QDir().mkpath(projects);
    std::mt19937 rng(7);
    int n = 0;
    QStringList files;
    std::vector<std::string> first_lines; // of the first session, for the resumed ones
    bytes = 0;
    for (int f = 0; f < FILES; ++f) {
        const QString path = QStringLiteral("%1/5d2c1b0a-1111-2222-3333-%2.jsonl")
                                 .arg(projects)
                                 .arg(f, 12, 10, QLatin1Char('0'));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) std::abort();
        qint64 written = 0;
        if (f >= FILES - RESUMED) {
            for (const std::string& line : first_lines) {
                out.write(line.data(), qint64(line.size()));
                written += qint64(line.size());
            }
        }
        while (written < CORPUS_BYTES / FILES) {
            const std::string line = (n % 3 == 2 ? tool_result_line(rng, n) : assistant_line(rng, n)) + '\n';
            out.write(line.data(), qint64(line.size()));
            written += qint64(line.size());
            if (f == 0 && int(first_lines.size()) < RESUMED_LINES) first_lines.push_back(line);
            ++n;
        }
        bytes += written;
        files << path;
    }
    return files;
}

} // namespace hd::bench
