#pragma once
// Messages for the user from code that has no window of its own (state-file readers and
// writers). Each is printed to standard error at once and kept until a window takes it; the
// main window shows them in its notice bar. Callable from any thread.
#include <QString>
#include <QStringList>
#include <functional>

namespace hd {

// Says `text` once: a second notice under the same `key` is dropped until the key is cleared.
void post_notice(const QString& key, const QString& text);
// Lets the next notice under `key` be said again (the trouble it reported is over).
void clear_notice(const QString& key);

// Where notices go from now on; the notices posted before are handed to it at once. The sink
// runs on the posting thread under a lock: it must only queue the text. An empty sink stops.
using NoticeSink = std::function<void(const QString& text)>;
void set_notice_sink(NoticeSink sink);

// The notices posted while no sink was set (kept for the next sink).
QStringList pending_notices();

// Forgets every key and pending notice (tests start each case afresh).
void reset_notices();

} // namespace hd
