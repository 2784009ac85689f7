// Grouping past conversations by subject: tf-idf vectors of their prose, cosine similarity, and
// agglomerative clustering with average linkage that stops at a similarity floor. The linkage is
// kept as a matrix of summed similarities that a merge updates in place, and each cluster
// remembers its best partner, so thousands of conversations group in well under a second.
#include "chat/past_conversations.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace hd {

namespace {

const QSet<QString>& stop_words() {
    static const QSet<QString> words = [] {
        static const char* const list[] = {
            "a",       "able",      "about",     "above",      "actually", "add",      "added",
            "adding",  "after",     "again",     "all",        "also",     "an",       "and",
            "answer",  "answers",   "any",       "anyone",     "anything", "are",      "as",
            "at",      "bad",       "be",        "because",    "been",     "before",   "being",
            "below",   "bit",       "both",      "but",        "by",       "came",     "can",
            "change",  "changed",   "changes",   "changing",   "check",    "checking", "checks",
            "come",    "cool",      "could",     "create",     "created",  "creates",  "creating",
            "current", "currently", "damn",      "definitely", "did",      "do",       "does",
            "doing",   "done",      "down",      "during",     "each",     "even",     "everything",
            "few",     "fix",       "fixed",     "fixes",      "fixing",   "for",      "from",
            "fuck",    "further",   "get",       "give",       "given",    "giving",   "going",
            "good",    "got",       "great",     "had",        "has",      "have",     "having",
            "he",      "hello",     "help",      "helps",      "her",      "here",     "hey",
            "hi",      "him",       "holy",      "how",        "i",        "idea",     "ideas",
            "if",      "in",        "instead",   "into",       "is",       "it",       "its",
            "just",    "keep",      "keeping",   "kept",       "knew",     "know",     "known",
            "left",    "let",       "lets",      "like",       "little",   "look",     "looking",
            "looks",   "lot",       "lots",      "made",       "make",     "many",     "may",
            "maybe",   "me",        "might",     "more",       "most",     "much",     "must",
            "my",      "need",      "new",       "nice",       "no",       "nope",     "nor",
            "not",     "nothing",   "now",       "of",         "off",      "ok",       "okay",
            "on",      "once",      "one",       "only",       "or",       "other",    "our",
            "out",     "over",      "own",       "please",     "possible", "probably", "put",
            "puts",    "question",  "questions", "rather",     "really",   "right",    "run",
            "running", "runs",      "said",      "same",       "saw",      "say",      "says",
            "see",     "seen",      "shall",     "she",        "shit",     "should",   "show",
            "showed",  "showing",   "shows",     "so",         "some",     "someone",  "something",
            "still",   "stuff",     "such",      "sure",       "take",     "taken",    "tell",
            "than",    "thanks",    "that",      "the",        "their",    "them",     "then",
            "there",   "these",     "they",      "thing",      "things",   "think",    "this",
            "those",   "thought",   "three",     "to",         "today",    "told",     "tomorrow",
            "too",     "took",      "tried",     "try",        "trying",   "two",      "under",
            "up",      "update",    "updated",   "updates",    "updating", "use",      "used",
            "using",   "very",      "want",      "was",        "way",      "ways",     "we",
            "went",    "were",      "what",      "when",       "where",    "which",    "while",
            "who",     "whom",      "why",       "will",       "with",     "work",     "working",
            "works",   "would",     "wow",       "wrong",      "yeah",     "yes",      "yesterday",
            "you",     "your",
        };
        QSet<QString> out;
        for (const char* word : list)
            out.insert(QString::fromLatin1(word));
        return out;
    }();
    return words;
}

bool is_letter(QChar c) {
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}
bool is_digit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool is_word_char(QChar c) {
    return is_letter(c) || is_digit(c) || c == QLatin1Char('_') || c == QLatin1Char('.');
}

// Hashes, ids, numbered names: words that look like identifiers rather than a subject.
bool identifier_like(const QString& word) {
    bool hex = word.size() >= 5;
    int digits = 0;
    bool vowel = false;
    for (QChar c : word) {
        if (!(is_digit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')))) hex = false;
        if (is_digit(c)) ++digits;
        if (c == QLatin1Char('a') || c == QLatin1Char('e') || c == QLatin1Char('i') ||
            c == QLatin1Char('o') || c == QLatin1Char('u'))
            vowel = true;
    }
    return hex || digits >= 2 || (word.size() >= 8 && !vowel);
}

using Sparse = std::vector<std::pair<int, double>>; // term id, weight; sorted by id

double dot(const Sparse& a, const Sparse& b) {
    double sum = 0;
    auto i = a.begin(), j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (i->first < j->first)
            ++i;
        else if (j->first < i->first)
            ++j;
        else {
            sum += i->second * j->second;
            ++i;
            ++j;
        }
    }
    return sum;
}

// The label of a cluster: its two heaviest terms that most of its members share.
QString label_of(const QList<Conversation>& items, const std::vector<int>& members) {
    std::vector<QString> order;
    QHash<QString, std::pair<double, int>> totals; // summed weight, members holding it
    for (int m : members)
        for (const auto& [term, weight] : items[m].vector) {
            auto it = totals.find(term);
            if (it == totals.end()) {
                order.push_back(term);
                totals.insert(term, {weight, 1});
            } else {
                it->first += weight;
                it->second += 1;
            }
        }
    std::vector<QString> shared;
    for (const QString& term : order)
        if (totals.value(term).second * 2 > int(members.size())) shared.push_back(term);
    std::vector<QString> pick = shared.empty() ? order : shared;
    std::stable_sort(pick.begin(), pick.end(), [&](const QString& a, const QString& b) {
        return totals.value(a).first > totals.value(b).first;
    });
    if (pick.empty()) return {};
    if (pick.size() == 1) return pick.front();
    return pick[0] + QStringLiteral(" \u00b7 ") + pick[1];
}

} // namespace

std::vector<std::pair<QString, int>> text_terms(const QString& text) {
    const QString lower = text.toLower();
    std::vector<std::pair<QString, int>> out;
    QHash<QString, int> index;
    const QSet<QString>& stop = stop_words();
    const qsizetype n = lower.size();
    qsizetype i = 0;
    while (i < n) {
        if (!is_letter(lower.at(i))) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && is_word_char(lower.at(j)))
            ++j;
        if (j - i >= 3) {
            const QString word = lower.mid(i, j - i);
            if (!stop.contains(word) && !word.startsWith(QLatin1String("http")) &&
                !word.startsWith(QLatin1String("www")) && !identifier_like(word)) {
                auto it = index.find(word);
                if (it == index.end()) {
                    index.insert(word, int(out.size()));
                    out.emplace_back(word, 1);
                } else {
                    ++out[*it].second;
                }
            }
        }
        i = j;
    }
    return out;
}

void vectorise(QList<Conversation>& items) {
    const int n = int(items.size());
    std::vector<std::vector<std::pair<QString, int>>> counts(n);
    QHash<QString, int> df;
    for (int i = 0; i < n; ++i) {
        counts[i] = text_terms(items[i].text);
        for (const auto& entry : counts[i])
            ++df[entry.first];
    }
    // A term of one conversation groups nothing, and one of a third of them groups everything.
    const int cap = std::max(2, int(n * MAX_DF_RATIO));
    for (int i = 0; i < n; ++i) {
        std::vector<std::pair<QString, double>> weighed;
        for (const auto& [term, count] : counts[i]) {
            const int f = df.value(term);
            if (f < 2 || f > cap) continue;
            weighed.emplace_back(term, count * std::log(double(n) / f));
        }
        std::stable_sort(weighed.begin(), weighed.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (int(weighed.size()) > VECTOR_TERMS) weighed.resize(VECTOR_TERMS);
        double norm = 0;
        for (const auto& entry : weighed)
            norm += entry.second * entry.second;
        norm = std::sqrt(norm);
        if (norm == 0) norm = 1;
        for (auto& entry : weighed)
            entry.second /= norm;
        items[i].vector = std::move(weighed);
    }
}

double similarity(const std::vector<std::pair<QString, double>>& a,
                  const std::vector<std::pair<QString, double>>& b) {
    const auto& shorter = a.size() < b.size() ? a : b;
    const auto& other = a.size() < b.size() ? b : a;
    double sum = 0;
    for (const auto& [term, weight] : shorter)
        for (const auto& [t, w] : other)
            if (t == term) {
                sum += weight * w;
                break;
            }
    return sum;
}

QList<Section> group(QList<Conversation>& items, int max_grouped) {
    QList<Section> sections;
    if (items.isEmpty()) return sections;
    vectorise(items);
    const int n = std::min(int(items.size()), std::max(0, max_grouped));

    // Vectors over term ids, for quick dot products.
    QHash<QString, int> ids;
    std::vector<Sparse> vectors(n);
    for (int i = 0; i < n; ++i) {
        for (const auto& [term, weight] : items[i].vector) {
            auto it = ids.find(term);
            const int id = it == ids.end() ? int(ids.size()) : *it;
            if (it == ids.end()) ids.insert(term, id);
            vectors[i].emplace_back(id, weight);
        }
        std::sort(vectors[i].begin(), vectors[i].end());
    }

    // sums[i * n + j]: the similarities summed over every pair of one member of cluster i and
    // one of cluster j. A cluster keeps the slot of its first member, so slots stay in the
    // order the clusters would have in a list.
    std::vector<double> sums(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            sums[size_t(i) * n + j] = sums[size_t(j) * n + i] = dot(vectors[i], vectors[j]);
    std::vector<std::vector<int>> members(n);
    for (int i = 0; i < n; ++i)
        members[i] = {i};
    std::vector<char> alive(n, 1);
    std::vector<int> best(n, -1);
    std::vector<double> best_link(n, -std::numeric_limits<double>::infinity());
    auto link = [&](int i, int j) {
        return sums[size_t(i) * n + j] / (double(members[i].size()) * double(members[j].size()));
    };
    // Each cluster's best later partner: the highest linkage, the first one on ties.
    auto recompute = [&](int i) {
        best[i] = -1;
        best_link[i] = -std::numeric_limits<double>::infinity();
        for (int j = i + 1; j < n; ++j) {
            if (!alive[j]) continue;
            const double l = link(i, j);
            if (l > best_link[i]) {
                best_link[i] = l;
                best[i] = j;
            }
        }
    };
    for (int i = 0; i < n; ++i)
        recompute(i);

    for (;;) {
        // The best pair: the highest linkage above the floor, the first pair found on ties.
        int a = -1;
        double top = MERGE_FLOOR;
        for (int i = 0; i < n; ++i)
            if (alive[i] && best[i] >= 0 && best_link[i] > top) {
                top = best_link[i];
                a = i;
            }
        if (a < 0) break;
        const int b = best[a];
        for (int k = 0; k < n; ++k) {
            if (!alive[k] || k == a || k == b) continue;
            const double merged = sums[size_t(a) * n + k] + sums[size_t(b) * n + k];
            sums[size_t(a) * n + k] = sums[size_t(k) * n + a] = merged;
        }
        members[a].insert(members[a].end(), members[b].begin(), members[b].end());
        members[b].clear();
        alive[b] = 0;
        for (int i = 0; i < n; ++i) {
            if (!alive[i]) continue;
            if (i == a || best[i] == a || best[i] == b) {
                recompute(i);
            } else if (i < a) {
                const double l = link(i, a);
                if (l > best_link[i] || (l == best_link[i] && a < best[i])) {
                    best_link[i] = l;
                    best[i] = a;
                }
            }
        }
    }

    auto newest_first = [](const Conversation& x, const Conversation& y) { return x.mtime > y.mtime; };
    QList<Conversation> loners;
    for (qsizetype i = n; i < items.size(); ++i)
        loners << items[i];
    for (int i = 0; i < n; ++i) {
        if (!alive[i]) continue;
        const QString label = members[i].size() >= 2 ? label_of(items, members[i]) : QString();
        if (label.isEmpty()) {
            for (int m : members[i])
                loners << items[m];
            continue;
        }
        Section section{label, {}};
        for (int m : members[i])
            section.items << items[m];
        std::stable_sort(section.items.begin(), section.items.end(), newest_first);
        sections << section;
    }
    std::stable_sort(sections.begin(), sections.end(), [](const Section& x, const Section& y) {
        return x.items.first().mtime > y.items.first().mtime;
    });
    if (!loners.isEmpty()) {
        std::stable_sort(loners.begin(), loners.end(), newest_first);
        sections << Section{UNSORTED, loners};
    }
    return sections;
}

} // namespace hd
