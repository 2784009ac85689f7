#pragma once
// What every reader of an agent CLI's output shares: tool results to text and images, cutting
// tool output for a feed, usage sums, one-line tool descriptions, and the arguments of a one-shot
// `claude -p` run.
#include "base/json_io.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <string>
#include <unordered_map>

namespace hd {

inline constexpr int OUT_MAX_LINES = 24;
inline constexpr int OUT_MAX_CHARS = 2600;

// The text of a tool result's "content": a string as is; a list's text blocks joined by LF.
QString result_text(const Json& content);
// The decoded base64 images of a tool result's "content" list, in order.
QList<QByteArray> result_images(const Json& content);

struct Trimmed {
    QString text;
    QString note; // "" when nothing was cut
};
// Tool output as a feed shows it: escapes and CRs gone, at most 24 lines and 2,600 characters.
Trimmed trim(const QString& text);

// The four token fields of a usage object added up; 0 for anything but an object.
long long usage_total(const Json& usage);

// "Name — first line of the first telling argument", or the bare name.
QString tool_summary(const QString& name, const Json& input);

// Adds up a stream's usage once per assistant message: the CLI repeats a message's usage on
// every content block it sends as a frame of its own, all under the same message id.
class UsageCounter {
  public:
    // The tokens this frame adds (0 when its message was counted already).
    long long add(const Json& message);
    void reset() { counted_.clear(); }

  private:
    std::unordered_map<std::string, long long> counted_;
};

// The arguments of a one-shot run, after the executable.
QStringList task_run_arguments(const QString& agent, const QString& model, bool unsupervised);

} // namespace hd
