#pragma once
// Putting parsed HTML into the chat feed's document: each piece goes into a fresh empty block,
// which needs care, because a block keeps its own format when HTML is inserted into it.
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <optional>

class QTextDocument;

namespace hd {

// The format a fresh block takes before parsed HTML goes into it: the parsed text's first
// block's format, minus its place in a list or table of that document (the number of one
// object there means nothing, or another object, in the feed's document).
QTextBlockFormat first_block_format(const QTextDocument& parsed);

// Fills the fresh empty block at `cursor` with `fragment`, the block first taking `format`
// when given (a bubble's margins). A fragment that begins with a list leaves the fresh block
// empty above it (the list starts a block of its own); that gap is removed.
void fill_fresh_block(QTextCursor& cursor, const QTextDocumentFragment& fragment,
                      const std::optional<QTextBlockFormat>& format);

} // namespace hd
