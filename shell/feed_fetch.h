#pragma once
// One GET of the update feed, run on a worker thread (it spins its own event loop there).
// No widgets.
#include "base/json_io.h"

#include <QString>
#include <atomic>
#include <optional>

namespace hd {

struct FeedFetch {
    std::optional<Json> feed; // the parsed object; none when the feed was not reached
    QString error;            // why not, for logs and tests
};

// Fetches and parses the feed at `url` (default: feed_url()). Only https, or http on loopback, is
// asked; redirects are followed while they keep to that and never leave https. The body is capped
// at FEED_READ_LIMIT bytes (a larger one counts as not reached) and the whole request at
// `timeout_s`. Setting `*cancel` ends it early.
FeedFetch fetch_feed(const QString& url = QString(), int timeout_s = 8,
                     const std::atomic<bool>* cancel = nullptr);

} // namespace hd
