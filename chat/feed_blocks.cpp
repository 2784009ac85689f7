#include "chat/feed_blocks.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace hd {

QTextBlockFormat first_block_format(const QTextDocument& parsed) {
    QTextBlockFormat format = parsed.begin().blockFormat();
    format.clearProperty(QTextFormat::ObjectIndex);
    return format;
}

void fill_fresh_block(QTextCursor& cursor, const QTextDocumentFragment& fragment,
                      const std::optional<QTextBlockFormat>& format) {
    if (format) cursor.setBlockFormat(*format);
    const int at = cursor.position();
    cursor.insertFragment(fragment);
    const QTextBlock fresh = cursor.document()->findBlock(at);
    if (fresh.length() == 1 && fresh.next().isValid() && fresh.next().textList()) {
        QTextCursor gap(fresh);
        // Joined into the block before it, whose format stays but whose state (a user
        // bubble's mark) would be the empty block's; the first block of all has nothing before
        // it, and the list takes its place.
        QTextBlock before = fresh.previous();
        if (before.isValid()) {
            const int state = before.userState();
            gap.deletePreviousChar();
            gap.block().setUserState(state);
        } else {
            gap.deleteChar();
        }
    }
}

} // namespace hd
