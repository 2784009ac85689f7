/*
 * Colours a document from spans worked out ahead of time instead of lexing inside Qt's per-block
 * callback. retokenize lexes the text in one go, files the tokens by block number in by_block_ and
 * re-applies blocks, upon which highlightBlock merely reads the spans filed. The current style and
 * the list of living highlighters are shared by all documents and have no lock, so they belong to
 * one thread; a style switch walks that list.
 */
#include "files/highlighter.h"

#include "base/palette.h"
#include "files/syntax_styles.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace hd {
namespace {

QString& style_name() {
    static QString name = QStringLiteral("one-dark");
    return name;
}

std::vector<Highlighter*>& highlighters() {
    static std::vector<Highlighter*> all;
    return all;
}

// Follows theme switches once the first highlighter exists.
void follow_theme() {
    static bool connected = false;
    if (connected) return;
    connected = true;
    QObject::connect(&theme_events(), &ThemeEvents::applied, [] { set_style(editor_colors().style); });
}

// The document's line count: a final line feed ends the last line, it does not start one.
int line_count(const QTextDocument* doc) {
    // Lines "a" and "b", each ended by a line feed, make three blocks, the last with length 1 for
    // its separator alone, so the count is 2. A single empty block still counts 1.
    const int blocks = doc->blockCount();
    return blocks > 1 && doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

} // namespace

void set_style(const QString& name) {
    if (!syntax::style_by_name(name)) return;
    style_name() = name;
    for (Highlighter* h : highlighters()) {
        // Formats are cached by token type alone, so old ones must go first; force is needed
        // because the spans stay the same.
        h->clear_formats();
        h->retokenize(true);
    }
}

QString current_style() {
    return style_name();
}

Highlighter::Highlighter(QTextDocument* document, std::function<std::pair<int, int>()> visible)
    : QSyntaxHighlighter(document), visible_(std::move(visible)), lexer_(syntax::plain_lexer()) {
    highlighters().push_back(this);
    follow_theme();
}

Highlighter::~Highlighter() {
    std::erase(highlighters(), this);
}

void Highlighter::set_lexer(std::shared_ptr<const syntax::Lexer> lexer) {
    lexer_ = lexer ? std::move(lexer) : syntax::plain_lexer();
    retokenize(true);
}

bool Highlighter::long_document() const {
    const QTextDocument* doc = document();
    return doc && (line_count(doc) > HL_WHOLE_DOC_LINES || doc->characterCount() > HL_WHOLE_DOC_CHARS);
}

QTextCharFormat Highlighter::format_for(const QString& type) {
    const auto it = formats_.find(type);
    if (it != formats_.end()) return it->second;
    QTextCharFormat f;
    if (const syntax::Style* style = syntax::style_by_name(style_name())) {
        const syntax::TokenStyle t = syntax::style_for(*style, type);
        if (!t.color.isEmpty()) f.setForeground(QColor(t.color));
        if (t.bold) f.setFontWeight(QFont::Bold);
        if (t.italic) f.setFontItalic(true);
    }
    formats_[type] = f;
    return f;
}

void Highlighter::retokenize(bool force) {
    QTextDocument* doc = document();
    if (!doc) return;
    const int blocks = doc->blockCount();
    int first = 0, last = blocks - 1;
    if (long_document()) {
        const auto range = visible_ ? visible_() : std::pair<int, int>{0, 80};
        first = std::max(0, range.first);
        last = std::min(range.second, blocks - 1);
        if (first > last) return;
    }
    // The lines joined by line feeds; a line too long to colour stands in as an empty one.
    QString text;
    for (QTextBlock b = doc->findBlockByNumber(first); b.isValid() && b.blockNumber() <= last; b = b.next()) {
        if (b.blockNumber() > first) text += QLatin1Char('\n');
        // length() counts the block's separator, so a line of 5000 characters is lexed and one of
        // 5001 is not. The line feed is added either way, which keeps later lines on their
        // numbers.
        if (b.length() - 1 <= LONG_LINE) text += b.text();
    }
    std::map<int, std::vector<Span>> before;
    // A whole pass empties the table, so no block since deleted keeps spans; a partial one takes
    // out just its range and leaves the rest filed.
    if (last == blocks - 1 && first == 0) {
        before.swap(by_block_);
    } else {
        for (int b = first; b <= last; ++b) {
            const auto it = by_block_.find(b);
            if (it == by_block_.end()) continue;
            before[b] = std::move(it->second);
            by_block_.erase(it);
        }
    }
    // Line starts, for finding a token's block by halving search.
    std::vector<int> starts{0};
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('\n')) starts.push_back(i + 1);
    for (const syntax::Token& t : lexer_->tokens(text)) {
        int at = t.offset;
        for (const QStringView piece : QStringView(t.text).split(QLatin1Char('\n'))) {
            if (!piece.isEmpty()) {
                const auto line = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1;
                by_block_[first + int(line)].push_back(
                    {at - starts[size_t(line)], int(piece.size()), t.type});
            }
            at += int(piece.size()) + 1;
        }
    }
    lexed_blocks_ = last - first + 1;
    // Re-applying a block lays it out again: only those whose spans changed.
    static const std::vector<Span> none;
    auto spans_of = [](const std::map<int, std::vector<Span>>& table, int b) -> const std::vector<Span>& {
        const auto it = table.find(b);
        return it == table.end() ? none : it->second;
    };
    // A block that lost its last span differs too, so its old colours are cleared.
    for (QTextBlock b = doc->findBlockByNumber(first); b.isValid() && b.blockNumber() <= last; b = b.next())
        if (force || spans_of(before, b.blockNumber()) != spans_of(by_block_, b.blockNumber()))
            rehighlightBlock(b);
}

std::vector<Highlighter::Span> Highlighter::spans(int block) const {
    const auto it = by_block_.find(block);
    return it == by_block_.end() ? std::vector<Span>{} : it->second;
}

// Qt also calls this by itself after an edit; it then applies the spans last filed, until
// retokenize renews them.
void Highlighter::highlightBlock(const QString&) {
    const auto it = by_block_.find(currentBlock().blockNumber());
    if (it == by_block_.end()) return;
    for (const Span& s : it->second)
        setFormat(s.column, s.length, format_for(s.type));
}

} // namespace hd
