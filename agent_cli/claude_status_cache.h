#pragma once
// The caller-owned memory of the Claude Code readers: every parsed transcript with the state
// needed to read only what was appended since, and the parsed account file. One cache is used
// by one thread at a time; entries are replaced when their file changes, never dropped.
#include "agent_cli/claude_status.h"
#include "base/json_io.h"

#include <QString>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hd {

// Running totals of one transcript, up to the last complete line read.
struct TranscriptTally {
    long long output = 0;
    long long turns = 0;
    long long peak = 0;
    long long context = 0, cache_read = 0, cache_write = 0, fresh = 0;
    std::string model;
    // The earliest and the latest "timestamp" of its usage lines, which say which of several
    // transcripts holding one message it was first written to.
    std::string first_time, last_time;
    Usage usage() const;
};

struct TranscriptEntry {
    qint64 mtime_ns = -1;
    qint64 size = -1;
    quint64 inode = 0;
    qint64 offset = 0;     // bytes consumed: everything up to the last line feed
    TranscriptTally tally; // figures of the consumed lines
    // Output already counted per message id: the CLI writes one line per content block of a
    // message, each repeating the message's usage, and a message counts once.
    std::unordered_map<std::string, long long> output_by_message;
    Usage usage;        // its own figures, including a final line without a line feed
    uint32_t index = 0; // in UsageCache::transcript_keys
};

struct AccountFileEntry {
    qint64 mtime_ns = -1;
    qint64 size = -1;
    Json content;
};

struct UsageCache {
    std::unordered_map<std::string, TranscriptEntry> transcripts; // keyed by path
    std::optional<AccountFileEntry> account;
    // A message counts once however many transcripts hold it (a resumed session starts with a
    // copy of the one it resumes): in the transcript it was first written to. For each message
    // id, the transcripts read that hold it (indexes into transcript_keys).
    std::vector<std::string> transcript_keys;
    std::unordered_map<std::string, std::vector<uint32_t>> message_transcripts;
};

} // namespace hd
