#pragma once
// One line of `codex exec --json` output, read for the few fields a turn uses straight from the
// text: no JSON tree is built and freed for each of its many small events. A line is taken or
// refused exactly as parse_event_line would (one JSON object, strict, bad UTF-8 replaced first);
// a repeated key counts with its last value, and a field of the wrong JSON type reads as absent.
#include <QByteArrayView>
#include <string>
#include <vector>

namespace hd {

// The "item" of an item event.
struct CodexItem {
    bool present = false; // "item" held an object
    std::string type, text, aggregated_output, status;
    // "command" as one text: a string as it is, a word list's strings joined by spaces.
    std::string command;
    bool exit_code_number = false; // "exit_code" was a number
    bool exit_code_nonzero = false;
    // The first of "changes" when it is an object (else both empty), and the non-empty paths of
    // the changes that are objects.
    std::string first_kind, first_path;
    std::vector<std::string> change_paths;
};

struct CodexEvent {
    std::string type, thread_id, message;
    CodexItem item;
    // "usage" counts, as whole numbers capped like every token count (json_whole).
    long long input_tokens = 0, output_tokens = 0;
    std::string error_message; // "error": {"message": …}
};

// Reads the event on one line into `out`, whose room is reused from one line to the next; false
// (and `out` unspecified) when the line holds no JSON object.
bool read_codex_event(QByteArrayView line, CodexEvent& out);

} // namespace hd
