#pragma once
// The syntax colours of one document: the lexer's tokens filed as spans per line (block) and
// applied block by block. A short document is lexed whole; a long one (many lines or many
// characters) only around what its view shows, again after each pause in scrolling or typing.
// A line longer than LONG_LINE gets no colours at all, so one minified line never costs more
// than laying it out. Every highlighter is registered, so a style switch reaches them all.
#include "files/lexer.h"

#include <QSyntaxHighlighter>
#include <functional>
#include <map>
#include <memory>

namespace hd {

inline constexpr int HL_WHOLE_DOC_LINES = 4000;
inline constexpr int HL_WHOLE_DOC_CHARS = 200000;
inline constexpr int LONG_LINE = 5000; // characters: longer lines are not coloured

// Makes the named syntax style current and re-colours every editor; an unknown name changes nothing.
void set_style(const QString& name);
QString current_style();

class Highlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    // `visible` gives the blocks worth colouring in a long document (first, last).
    Highlighter(QTextDocument* document, std::function<std::pair<int, int>()> visible);
    ~Highlighter() override;
    void set_lexer(std::shared_ptr<const syntax::Lexer> lexer);
    const syntax::Lexer& lexer() const { return *lexer_; }
    // Lexes the whole text (long documents: the visible blocks ± 40) and re-applies the blocks
    // whose colours changed (every lexed block when `force`: new formats or a new lexer).
    void retokenize(bool force = false);
    void clear_formats() { formats_.clear(); }
    // Whether the document is lexed only around its view.
    bool long_document() const;
    // The spans filed under a block: (column, length, token type).
    struct Span {
        int column, length;
        QString type;
        bool operator==(const Span&) const = default;
    };
    std::vector<Span> spans(int block) const;
    int lexed_blocks() const { return lexed_blocks_; }

  protected:
    void highlightBlock(const QString& text) override;

  private:
    QTextCharFormat format_for(const QString& type);
    std::function<std::pair<int, int>()> visible_;
    std::shared_ptr<const syntax::Lexer> lexer_;
    std::map<QString, QTextCharFormat> formats_;
    std::map<int, std::vector<Span>> by_block_;
    int lexed_blocks_ = 0;
};

} // namespace hd
