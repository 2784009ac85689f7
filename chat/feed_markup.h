#pragma once
// The HTML the chat feed draws for its items: bubbles, tool runs (one collapsible line for every
// tool call and output between two things the agent says), task lists, permission offers and
// notes. Plain functions of the items and the palette as it is now; no widgets.
#include "chat/feed_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

namespace hd {

struct FeedMarkupContext {
    QString accent;                               // links in the agent's text
    QString mode;                                 // the chat's permission mode now (for the offers)
    const QHash<QString, QSize>* sizes = nullptr; // image key -> drawn size; keys not here are skipped
    int bubble_left = 0;                          // where a user bubble begins, px from the text's left edge
    QHash<int, QString>* markdown = nullptr;      // item index -> converted agent text, filled as drawn
};

// The feed finds a user bubble's blocks by their block state: the item's index plus one.
inline constexpr int USER_BUBBLE_INSET = 7; // text inside a user bubble, px from its edge area

// One item's HTML (its images named by `keys`); `index` is the item's place in the feed.
QString item_markup(const FeedItem& item, const QStringList& keys, const FeedMarkupContext& context,
                    int index = 0);

// The images of a list of keys, one division each.
QString image_markup(const QStringList& keys, const FeedMarkupContext& context);

// The last index of the run that starts at `start` (the items up to the first non-run item).
int run_end(const QList<FeedItem>& items, int start);

// The run's summary line, inline HTML: a "run:<start>" link reading "▸ 3 steps · Read, Edit ·
// view details" (▾ and no "view details" when open), then " · <n> failed" in red when any failed.
QString run_head(const QList<FeedItem>& items, int start, bool open);

// The pieces of a run as drawn, each in a block of its own: the head, then, collapsed, one piece
// with the outputs' images (when any); expanded, every item of the run.
QStringList run_markup(const QList<FeedItem>& items, const std::vector<QStringList>& keys, int start,
                       bool open, const FeedMarkupContext& context);

} // namespace hd
