/*
 * Splits text into typed tokens with a stack of named states, each holding an ordered list of
 * regular expression rules. rule and words build the rules; compiled joins a state's rules into
 * one pattern on first use and caches it; tokens walks the text, asks the top state for a match
 * and lets the matching rule push or pop states. Every character ends up in exactly one token. The
 * cache is filled from const methods and guarded by a mutex.
 */
#include "files/rule_lexer.h"

#include <algorithm>
#include <deque>

namespace hd::syntax {

Rule rule(const QString& pattern, const QString& type, const QString& next,
          QRegularExpression::PatternOptions options) {
    Rule r;
    // With Unicode properties on, \w and \b treat letters beyond ASCII as word characters.
    r.pattern = QRegularExpression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    r.pattern.optimize();
    r.type = type;
    r.next = next;
    return r;
}

// The closing \b makes list order harmless for words that begin alike: with "in" before "int", the
// text "int" first tries "in", fails at the boundary and goes on to "int".
Rule words(const QStringList& list, const QString& type, bool case_insensitive) {
    QStringList escaped;
    for (const QString& w : list)
        escaped << QRegularExpression::escape(w);
    return rule(QStringLiteral("(?:%1)\\b").arg(escaped.join(QLatin1Char('|'))), type, {},
                case_insensitive ? QRegularExpression::CaseInsensitiveOption
                                 : QRegularExpression::NoPatternOption);
}

// Drops the last part of a dotted type, so repeated calls go from "Literal.String.Heredoc" to
// "Literal.String", "Literal" and then an empty string.
QString parent_type(const QString& type) {
    const qsizetype dot = type.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : type.left(dot);
}

const RuleLexer::Compiled& RuleLexer::compiled(const QString& state) const {
    // Held through the compile as well, so two threads never build the same state twice. The
    // returned reference is used after the lock is released, so cached entries must stay in place.
    std::lock_guard<std::mutex> lock(compiling_);
    const auto it = compiled_.find(state);
    if (it != compiled_.end()) return it->second;
    Compiled c;
    QStringList parts;
    int group = 1;
    for (const Rule& r : states_.at(state)) {
        QString p = r.pattern.pattern();
        // A rule's own options apply to its part alone.
        QString flags;
        if (r.pattern.patternOptions() & QRegularExpression::CaseInsensitiveOption) flags += QLatin1Char('i');
        if (r.pattern.patternOptions() & QRegularExpression::MultilineOption) flags += QLatin1Char('m');
        if (!flags.isEmpty()) p = QStringLiteral("(?%1:%2)").arg(flags, p);
        parts << QStringLiteral("(%1)").arg(p);
        c.group.push_back(group);
        // Skips the rule's wrapping group and the groups inside it: if the first rule has two of
        // its own, the second rule's wrapper is group 4. A numbered back reference inside a rule
        // would therefore count from the start of the joined pattern.
        group += 1 + r.pattern.captureCount();
    }
    c.all = QRegularExpression(parts.join(QLatin1Char('|')), QRegularExpression::UseUnicodePropertiesOption);
    c.all.optimize();
    return compiled_.emplace(state, std::move(c)).first->second;
}

std::vector<Token> RuleLexer::tokens(const QString& text) const {
    std::vector<Token> out;
    std::vector<QString> stack{QStringLiteral("root")};
    std::deque<std::pair<QString, bool>> heredocs; // end word, leading tabs allowed
    const int n = int(text.size());
    int pos = 0;
    // Extends the last token when the type is the same and the text adjoins it, so a run of single
    // characters becomes one token. Empty pieces are dropped.
    auto put = [&](int at, int len, const QString& type) {
        if (len <= 0) return;
        if (!out.empty() && out.back().type == type && out.back().offset + out.back().text.size() == at)
            out.back().text += text.mid(at, len);
        else
            out.push_back({at, type, text.mid(at, len)});
    };
    while (pos < n) {
        // A line end with heredocs waiting: their bodies follow, each up to its end word's line.
        if (!heredocs.empty() && text[pos] == QLatin1Char('\n')) {
            put(pos, 1, QStringLiteral("Text"));
            ++pos;
            while (!heredocs.empty() && pos < n) {
                const auto [word, tabs] = heredocs.front();
                heredocs.pop_front();
                int line = pos, end = n;
                while (line < n) {
                    int eol = int(text.indexOf(QLatin1Char('\n'), line));
                    if (eol < 0) eol = n;
                    QString l = text.mid(line, eol - line);
                    // Tabs are removed from a copy used for the comparison only, so offsets still
                    // count them and the end word's token includes them.
                    if (tabs)
                        while (l.startsWith(QLatin1Char('\t')))
                            l.remove(0, 1);
                    if (l == word) {
                        end = eol;
                        break;
                    }
                    line = eol + 1;
                }
                // For "cat <<A\nx\nA\n" the body starts at 8 and the end word's line at 10, so
                // "x\n" is the body and "A" the label. If no end word turns up, the rest of the
                // text is body.
                const int body_end = end == n ? n : line;
                put(pos, body_end - pos, QStringLiteral("Literal.String.Heredoc"));
                put(body_end, end - body_end, QStringLiteral("Name.Label"));
                pos = end;
                // The line end after an end word is taken here only if another heredoc follows;
                // otherwise it is left to the state's rules.
                if (pos < n && !heredocs.empty()) {
                    put(pos, 1, QStringLiteral("Text"));
                    ++pos;
                }
            }
            continue;
        }
        // A state without rules is tolerated: its characters take the unmatched path below.
        const auto found = states_.find(stack.back());
        bool matched = false;
        if (found != states_.end()) {
            // One match per token: the state's rules as one ordered alternation. The subject is
            // cut a little past the position, since the matcher scans ahead for characters a
            // pattern needs (a scan of the whole document per token otherwise); a token that
            // reaches the cut is matched again against the whole text.
            const Compiled& c = compiled(found->first);
            const int window = std::min(n, pos + 256);
            // Matching at an offset, rather than on the remaining text, lets \b and lookbehinds
            // see the characters before pos.
            auto m = c.all.match(QStringView(text).left(window), pos, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchorAtOffsetMatchOption);
            if (window < n && m.hasMatch() && m.capturedEnd() >= window)
                m = c.all.match(text, pos, QRegularExpression::NormalMatch,
                                QRegularExpression::AnchorAtOffsetMatchOption);
            // Finds the alternative that took part by its wrapping group, as the other wrappers
            // report no start. An empty match counts as none, since it would not move pos; a rule
            // that can match nothing therefore also hides the rules after it.
            for (size_t i = 0; m.hasMatch() && m.capturedLength() > 0 && i < found->second.size(); ++i) {
                const int g = c.group[i];
                if (m.capturedStart(g) != pos) continue;
                const Rule& r = found->second[i];
                put(pos, int(m.capturedLength(g)), r.type);
                // A heredoc rule must have at least two groups of its own, the second one
                // capturing the end word.
                if (r.heredoc)
                    heredocs.emplace_back(m.captured(g + 2), m.captured(g).contains(QStringLiteral("<<-")));
                pos += int(m.capturedLength(g));
                if (r.next == QLatin1String("#pop")) {
                    // The root state is never popped, so stack.back() always exists.
                    if (stack.size() > 1) stack.pop_back();
                } else if (!r.next.isEmpty()) {
                    stack.push_back(r.next);
                }
                matched = true;
                break;
            }
        }
        if (!matched) {
            // Nothing claims this character: it stands alone, and in a state that does not
            // know it the state is left, so one odd character never colours the rest.
            put(pos, 1, stack.size() > 1 ? QStringLiteral("Text") : QStringLiteral("Error"));
            // Only a line end leaves the state, one level at a time; after any other unmatched
            // character the stack stays as it was.
            if (stack.size() > 1 && text[pos] == QLatin1Char('\n')) stack.pop_back();
            ++pos;
        }
    }
    return out;
}

} // namespace hd::syntax
