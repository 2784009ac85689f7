#pragma once
// Syntax lexers: each language is a set of states holding ordered rules (a pattern, the token type
// it gives, and a state to enter or leave), run by one engine that yields (offset, type, text)
// tokens covering the whole text, with nested comments and shell heredocs. Token types are dotted
// names under one root ("Comment.Single" is a "Comment"). No widgets.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace hd::syntax {

struct Token {
    int offset = 0;
    QString type;
    QString text;
};

class Lexer {
  public:
    virtual ~Lexer() = default;
    virtual QString name() const = 0;
    // Tokens in order; together they cover the text exactly.
    virtual std::vector<Token> tokens(const QString& text) const = 0;
};

// The type one level up ("Comment.Single" → "Comment", "Comment" → ""; "" is the root).
QString parent_type(const QString& type);

std::shared_ptr<const Lexer> plain_lexer();
std::shared_ptr<const Lexer> lexer_by_name(const QString& name);
// By the file name's extension or name; none when no lexer claims it.
std::shared_ptr<const Lexer> lexer_for_filename(const QString& path);
// From the text itself: a "#!" line, an XML or HTML start, a PHP opening tag, a JSON document.
std::shared_ptr<const Lexer> guess_lexer(const QString& text);
// Every language's name, in a fixed order.
QStringList lexer_names();

} // namespace hd::syntax
