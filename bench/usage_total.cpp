// The Claude usage reader as a program of its own, for the whole-process figure beside ccusage
// (bench/usage_vs_ccusage.sh): reads every transcript under FOLDER/projects at once (on worker
// threads, as the status poller does; with --one-thread one file after another), each message
// counted once across them, and prints the totals as JSON. `usage_total --write FOLDER` writes
// the benchmark's corpus there (bench/usage_corpus.h).
#include "agent_cli/claude_status_transcripts.h"
#include "usage_corpus.h"

#include <QDirIterator>
#include <QString>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--write")) {
        qint64 bytes = 0;
        const QStringList files = hd::bench::write_usage_corpus(QString::fromLocal8Bit(argv[2]), bytes);
        std::printf("{\"files\": %lld, \"bytes\": %lld}\n", (long long)files.size(), (long long)bytes);
        return 0;
    }
    const bool one_thread = argc == 3 && !std::strcmp(argv[1], "--one-thread");
    if (argc != 2 && !one_thread) {
        std::fprintf(stderr, "usage: usage_total [--one-thread] FOLDER | usage_total --write FOLDER\n");
        return 2;
    }
    QStringList files;
    QDirIterator it(QString::fromLocal8Bit(argv[argc - 1]) + QStringLiteral("/projects"),
                    {QStringLiteral("*.jsonl")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    hd::UsageCache cache;
    if (one_thread) {
        for (const QString& f : files)
            (void)hd::read_transcript(f, cache);
    } else {
        hd::read_transcripts(files, cache);
    }
    // Each message counts in the transcript it was first written to, known once all are read.
    long long output = 0, messages = 0;
    for (const QString& f : files) {
        if (const auto u = hd::read_transcript(f, cache)) {
            output += u->output;
            messages += u->turns;
        }
    }
    std::printf("{\"files\": %lld, \"messages\": %lld, \"output_tokens\": %lld}\n", (long long)files.size(),
                messages, output);
    return 0;
}
