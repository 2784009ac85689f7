#pragma once
// How the feed draws an agent's answer too long to draw in one go. Converting Markdown, parsing
// the HTML and laying the text out each cost in proportion to its length (Qt's Markdown reader
// worse than that), so a long answer is cut into slices at block boundaries; each slice is made
// and parsed on the thread pool and put into the feed on its own turn of the event loop. Beyond
// a size the answer is shown as plain preformatted text, far cheaper to parse and lay out, with
// a link that copies the whole text. Plain functions; no widgets.
#include "base/palette.h"
#include "chat/feed_item.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace hd {

inline constexpr int LONG_ANSWER_FROM = 16 * 1024;   // characters: longer answers are drawn in slices
inline constexpr int PLAIN_ANSWER_FROM = 256 * 1024; // characters: longer ones are shown as plain text
inline constexpr int ANSWER_SLICE = 8 * 1024;        // characters per slice, about

// Whether the item is an agent's answer long enough to be drawn in slices.
bool is_long_answer(const FeedItem& item);
bool is_plain_answer(const FeedItem& item);

// Markdown cut into pieces of about `target` characters, each ending at a blank line between
// blocks (never inside a fenced code block, a list or an indented block), read on its own. A
// block longer than twice the target is cut at a line end (a fenced block closed there and
// opened again in the next piece), and a line longer than that anywhere. Joined, the pieces
// give the text back, but for the fences closed and reopened.
QStringList markdown_slices(const QString& text, int target = ANSWER_SLICE);

// Plain text cut at line ends into pieces of at most `target` characters (a longer line is cut
// within it). Joined with line feeds, the pieces give the text back.
QStringList plain_slices(const QString& text, int target = ANSWER_SLICE);

// What a slice's HTML is made from, captured on the UI thread so that it can be made anywhere.
struct AnswerStyle {
    Colors palette;
    QString accent;
    QString red;
    int index = 0; // the answer's place in the feed (its copy link names it)
};

// The HTML of a long answer's slices, as functions to run on the thread pool, in feed order.
// Together they draw the bubble's body (its files and images after the last); the plain form
// ends with a muted line telling its size and a "copy:<index>" link.
std::vector<std::function<QString()>> long_answer_html(const FeedItem& item, const QString& tail_html,
                                                       const AnswerStyle& style);

// "5.2 MB", "300 KB", "812 bytes".
QString answer_size_text(qint64 bytes);

} // namespace hd
