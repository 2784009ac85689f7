#pragma once
// The rule engine behind the languages of lexer.cpp.
#include "files/lexer.h"

#include <QRegularExpression>
#include <map>
#include <mutex>

namespace hd::syntax {

struct Rule {
    QRegularExpression pattern;
    QString type;         // the whole match's type
    QString next;         // "" stay, "#pop" leave, else the state to enter
    bool heredoc = false; // the match opens a heredoc: the pattern's capture 2 is its end word
};

class RuleLexer final : public Lexer {
  public:
    RuleLexer(QString name, std::map<QString, std::vector<Rule>> states)
        : name_(std::move(name)), states_(std::move(states)) {}
    QString name() const override { return name_; }
    std::vector<Token> tokens(const QString& text) const override;

  private:
    // All rules of a state as one ordered alternation, so each token costs one match.
    struct Compiled {
        QRegularExpression all;
        std::vector<int> group; // the capture group of each rule
    };
    const Compiled& compiled(const QString& state) const;
    QString name_;
    std::map<QString, std::vector<Rule>> states_;
    mutable std::map<QString, Compiled> compiled_;
    mutable std::mutex compiling_;
};

// A rule whose pattern is matched at the current position only.
Rule rule(const QString& pattern, const QString& type, const QString& next = {},
          QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);
// A rule for whole words of a list.
Rule words(const QStringList& list, const QString& type, bool case_insensitive = false);

} // namespace hd::syntax
