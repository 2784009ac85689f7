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

// Words that never name a subject: chat filler, and English's function words (prepositions,
// conjunctions, pronouns, auxiliaries, common adverbs), so no section is called "between".
const QSet<QString>& stop_words() {
    // Built on the first call and returned by reference after that. Entries must be lower case,
    // because text_terms() looks up lowered words. They must also be cut at the apostrophe, which
    // is_word_char() leaves out: "couldn't" is read as "couldn" and a "t" too short to keep, hence
    // entries such as "couldn" and "aren".
    static const QSet<QString> words = [] {
        // clang-format off
        static const char* const list[] = {
            "a", "able", "about", "above", "across", "actually", "add", "added", "adding", "after",
            "afterwards", "again", "against", "ago", "ahead", "all", "almost", "alone", "along", "already",
            "also", "although", "always", "am", "among", "amongst", "an", "and", "another", "answer",
            "answers", "any", "anybody", "anyhow", "anymore", "anyone", "anything", "anyway", "anyways",
            "anywhere", "apart", "appear", "appears", "are", "aren", "around", "as", "aside", "ask", "asked",
            "asking", "at", "away", "back", "bad", "be", "became", "because", "become", "becomes", "becoming",
            "been", "before", "beforehand", "behind", "being", "below", "beside", "besides", "between",
            "beyond", "bit", "both", "but", "by", "came", "can", "cannot", "cant", "certain", "certainly",
            "change", "changed", "changes", "changing", "check", "checking", "checks", "clearly", "come",
            "comes", "cool", "could", "couldn", "create", "created", "creates", "creating", "current",
            "currently", "damn", "definitely", "did", "didn", "do", "does", "doesn", "doing", "don", "done",
            "down", "downwards", "during", "each", "either", "else", "elsewhere", "enough", "entirely",
            "especially", "etc", "even", "ever", "every", "everybody", "everyone", "everything", "everywhere",
            "exactly", "except", "far", "few", "fix", "fixed", "fixes", "fixing", "for", "former", "formerly",
            "forth", "forward", "from", "fuck", "further", "furthermore", "get", "gets", "getting", "give",
            "given", "gives", "giving", "go", "goes", "going", "gone", "good", "got", "gotten", "great",
            "had", "hadn", "hardly", "has", "hasn", "have", "haven", "having", "he", "hello", "help", "helps",
            "hence", "her", "here", "hereafter", "hereby", "herein", "hers", "herself", "hey", "hi", "him",
            "himself", "his", "hither", "holy", "hopefully", "how", "however", "i", "idea", "ideas", "if",
            "immediately", "in", "inasmuch", "indeed", "insofar", "instead", "into", "inward", "is", "isn",
            "it", "its", "itself", "just", "keep", "keeping", "keeps", "kept", "knew", "know", "known",
            "knows", "lately", "later", "latter", "latterly", "least", "left", "less", "lest", "let", "lets",
            "like", "liked", "likely", "likewise", "little", "look", "looking", "looks", "lot", "lots",
            "made", "mainly", "make", "many", "may", "maybe", "me", "mean", "meanwhile", "merely", "might",
            "mine", "more", "moreover", "most", "mostly", "much", "must", "my", "myself", "near", "nearly",
            "necessary", "need", "neither", "never", "nevertheless", "new", "next", "nice", "no", "nobody",
            "non", "none", "noone", "nope", "nor", "not", "nothing", "now", "nowhere", "obviously", "of",
            "off", "often", "oh", "ok", "okay", "on", "once", "one", "ones", "only", "onto", "or", "other",
            "others", "otherwise", "ought", "our", "ours", "ourselves", "out", "over", "overall", "own",
            "particularly", "per", "perhaps", "please", "plus", "possible", "presumably", "probably", "put",
            "puts", "question", "questions", "quite", "rather", "really", "reasonably", "regarding",
            "regardless", "regards", "relatively", "respectively", "right", "run", "running", "runs", "said",
            "same", "saw", "say", "saying", "says", "see", "seeing", "seem", "seemed", "seeming", "seems",
            "seen", "several", "shall", "she", "shit", "should", "shouldn", "show", "showed", "showing",
            "shows", "since", "so", "some", "somebody", "somehow", "someone", "something", "sometime",
            "sometimes", "somewhat", "somewhere", "soon", "sorry", "still", "stuff", "such", "sure", "take",
            "taken", "tell", "tends", "than", "thank", "thanks", "that", "thats", "the", "their", "theirs",
            "them", "themselves", "then", "thence", "there", "thereafter", "thereby", "therefore", "therein",
            "thereupon", "these", "they", "thing", "things", "think", "this", "thorough", "thoroughly",
            "those", "though", "thought", "three", "through", "throughout", "thru", "thus", "to", "today",
            "together", "told", "tomorrow", "too", "took", "toward", "towards", "tried", "tries", "truly",
            "try", "trying", "twice", "two", "under", "unfortunately", "unless", "unlikely", "until", "unto",
            "up", "update", "updated", "updates", "updating", "upon", "us", "use", "used", "uses", "using",
            "usually", "various", "very", "via", "vs", "want", "wants", "was", "wasn", "way", "ways", "we",
            "well", "went", "were", "weren", "what", "whatever", "when", "whence", "whenever", "where",
            "whereafter", "whereas", "whereby", "wherein", "whereupon", "wherever", "whether", "which",
            "while", "whither", "who", "whoever", "whole", "whom", "whose", "why", "will", "willing", "wish",
            "with", "within", "without", "won", "wonder", "work", "working", "works", "would", "wouldn",
            "wow", "wrong", "yeah", "yes", "yesterday", "yet", "you", "your", "yours", "yourself",
            "yourselves",
        };
        // clang-format on
        // clang-format on
        QSet<QString> out;
        for (const char* word : list)
            out.insert(QString::fromLatin1(word));
        return out;
    }();
    return words;
}

// Only a to z count, so text has to be lowered first. An accented letter ends a word: "café" gives
// "caf".
bool is_letter(QChar c) {
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}
bool is_digit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
// Digits, underscores and dots may continue a word but not begin one, which keeps "node.js" in one
// piece.
bool is_word_char(QChar c) {
    return is_letter(c) || is_digit(c) || c == QLatin1Char('_') || c == QLatin1Char('.');
}

// Hashes, ids, numbered names: words that look like identifiers rather than a subject.
bool identifier_like(const QString& word) {
    // Any one of three tests is enough: five or more characters that are all hex digits
    // ("deadbeef", but also "facade"), two or more digits anywhere ("v2024"), or eight or more
    // characters without a, e, i, o or u.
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

// Walks both lists once, side by side, so each must be sorted by id and hold no id twice. An id
// found in one list only adds nothing: {(1, 0.6), (3, 0.8)} and {(3, 0.5), (4, 0.2)} share id 3,
// which gives 0.8 * 0.5 = 0.4.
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
    // Terms in the order they are first met. QHash has no fixed order of its own, so without this
    // list equal weights could give a different label from one run to the next.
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
                // A vector holds a term at most once, so this counts members and not uses.
                it->second += 1;
            }
        }
    std::vector<QString> shared;
    // More than half of the members must hold the term: 2 of 3 is enough (4 > 3), 2 of 4 is not (4
    // > 4 fails).
    for (const QString& term : order)
        if (totals.value(term).second * 2 > int(members.size())) shared.push_back(term);
    // When no term reaches a majority, all of them compete, so the cluster still gets a name. The
    // label is empty only if the members have no terms at all.
    std::vector<QString> pick = shared.empty() ? order : shared;
    std::stable_sort(pick.begin(), pick.end(), [&](const QString& a, const QString& b) {
        return totals.value(a).first > totals.value(b).first;
    });
    if (pick.empty()) return {};
    if (pick.size() == 1) return pick.front();
    return pick[0] + QStringLiteral(" \u00b7 ") + pick[1];
}

} // namespace

// Counts the usable words of a text in order of first appearance; index holds each word's place in
// out. The order matters to vectorise(), whose stable sort falls back on it when weights are
// equal.
std::vector<std::pair<QString, int>> text_terms(const QString& text) {
    const QString lower = text.toLower();
    std::vector<std::pair<QString, int>> out;
    QHash<QString, int> index;
    const QSet<QString>& stop = stop_words();
    const qsizetype n = lower.size();
    qsizetype i = 0;
    while (i < n) {
        // A word has to begin with a letter, so leading digits are passed over: "3dmodel" is read
        // as "dmodel".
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
        // Jumps past the whole word even if it was rejected; otherwise its tail would be read as a
        // word of its own.
        i = j;
    }
    return out;
}

// Gives each conversation a vector of unit length, heaviest term first. It takes two passes,
// because a term's weight depends on how many conversations hold it, and that is known only once
// all of them have been counted.
void vectorise(QList<Conversation>& items) {
    const int n = int(items.size());
    std::vector<std::vector<std::pair<QString, int>>> counts(n);
    QHash<QString, int> df;
    for (int i = 0; i < n; ++i) {
        counts[i] = text_terms(items[i].text);
        // text_terms() lists a word once per text, so df counts conversations and not occurrences.
        for (const auto& entry : counts[i])
            ++df[entry.first];
    }
    // A term of one conversation groups nothing, and one of a third of them groups everything.
    const int cap = std::max(2, int(n * MAX_DF_RATIO));
    for (int i = 0; i < n; ++i) {
        std::vector<std::pair<QString, double>> weighed;
        for (const auto& [term, count] : counts[i]) {
            const int f = df.value(term);
            // cap is at least 2, so a term held by exactly two conversations gets through even in
            // a small set.
            if (f < 2 || f > cap) continue;
            // The rarer the term, the larger the factor: used 3 times here and held by 5 of 100
            // conversations, it weighs 3 * ln(20), about 8.99.
            weighed.emplace_back(term, count * std::log(double(n) / f));
        }
        // Sorted before the cut, so that the terms lost are the lightest ones.
        std::stable_sort(weighed.begin(), weighed.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (int(weighed.size()) > VECTOR_TERMS) weighed.resize(VECTOR_TERMS);
        // Measured after the cut, so the terms that remain have unit length and a plain dot
        // product of two vectors is their cosine.
        double norm = 0;
        for (const auto& entry : weighed)
            norm += entry.second * entry.second;
        norm = std::sqrt(norm);
        // The norm is 0 when no term is left, or when each one is held by all conversations, as
        // ln(1) is 0. Dividing by 1 then leaves the zeros as they are instead of making NaN.
        if (norm == 0) norm = 1;
        for (auto& entry : weighed)
            entry.second /= norm;
        items[i].vector = std::move(weighed);
    }
}

// Cosine of two vectors from vectorise(), with 0 if either is empty. They are sorted by weight and
// not by term, so each term has to be searched for; group() avoids that cost by using dot() on
// ids.
double similarity(const std::vector<std::pair<QString, double>>& a,
                  const std::vector<std::pair<QString, double>>& b) {
    const auto& shorter = a.size() < b.size() ? a : b;
    // The same test with the results swapped, so that two lists of equal size are still told
    // apart.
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

// Joins the two closest clusters again and again until no pair links above MERGE_FLOOR, then makes
// labelled sections of the clusters. It writes to items, whose vectors are filled in on the way.
// Only the first max_grouped items take part, since the table of sums grows with n * n, so the
// order of the caller's list decides which ones do.
QList<Section> group(QList<Conversation>& items, int max_grouped) {
    QList<Section> sections;
    if (items.isEmpty()) return sections;
    vectorise(items);
    // A negative limit counts as 0; nothing is clustered then, and everything lands in the
    // UNSORTED section.
    const int n = std::min(int(items.size()), std::max(0, max_grouped));

    // Vectors over term ids, for quick dot products.
    QHash<QString, int> ids;
    std::vector<Sparse> vectors(n);
    for (int i = 0; i < n; ++i) {
        for (const auto& [term, weight] : items[i].vector) {
            auto it = ids.find(term);
            // The size is read before the insertion, so ids run 0, 1, 2 and on without gaps.
            const int id = it == ids.end() ? int(ids.size()) : *it;
            if (it == ids.end()) ids.insert(term, id);
            vectors[i].emplace_back(id, weight);
        }
        // The terms arrive by weight, but dot() needs them by id.
        std::sort(vectors[i].begin(), vectors[i].end());
    }

    // sums[i * n + j]: the similarities summed over every pair of one member of cluster i and
    // one of cluster j. A cluster keeps the slot of its first member, so slots stay in the
    // order the clusters would have in a list.
    std::vector<double> sums(size_t(n) * n, 0.0);
    // Both halves are filled, so a pair can be looked up in either order. The diagonal stays 0 and
    // isn't used, as no cluster is linked with itself.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            sums[size_t(i) * n + j] = sums[size_t(j) * n + i] = dot(vectors[i], vectors[j]);
    std::vector<std::vector<int>> members(n);
    for (int i = 0; i < n; ++i)
        members[i] = {i};
    std::vector<char> alive(n, 1);
    std::vector<int> best(n, -1);
    std::vector<double> best_link(n, -std::numeric_limits<double>::infinity());
    // The average over all member pairs: clusters of 2 and 3 members whose six pairs sum to 1.8
    // link at 0.3. Both must be alive, because a merged-away cluster has no members and would mean
    // dividing by zero.
    auto link = [&](int i, int j) {
        return sums[size_t(i) * n + j] / (double(members[i].size()) * double(members[j].size()));
    };
    // Each cluster's best later partner: the highest linkage, the first one on ties.
    auto recompute = [&](int i) {
        best[i] = -1;
        best_link[i] = -std::numeric_limits<double>::infinity();
        // Looking only at later slots records each pair once, under its lower slot. The last
        // living cluster therefore has no partner and keeps -1.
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
        // The comparison is strict, so a pair linked at exactly MERGE_FLOOR stays apart.
        double top = MERGE_FLOOR;
        for (int i = 0; i < n; ++i)
            if (alive[i] && best[i] >= 0 && best_link[i] > top) {
                top = best_link[i];
                a = i;
            }
        // Each round before this one removed a cluster, so the loop ends after at most n - 1
        // merges.
        if (a < 0) break;
        // b is a later slot than a, so the merged cluster stays in the earlier one.
        const int b = best[a];
        for (int k = 0; k < n; ++k) {
            if (!alive[k] || k == a || k == b) continue;
            // Sums can simply be added, where averages could not. If single conversations a and b
            // have similarities 0.5 and 0.3 to a single k, the new sum is 0.8, and link() gives
            // 0.8 / 2 = 0.4. Row and column of a are both written to keep the table symmetric;
            // those of b go stale and aren't read again.
            const double merged = sums[size_t(a) * n + k] + sums[size_t(b) * n + k];
            sums[size_t(a) * n + k] = sums[size_t(k) * n + a] = merged;
        }
        members[a].insert(members[a].end(), members[b].begin(), members[b].end());
        members[b].clear();
        alive[b] = 0;
        // Only links the merge can have changed are renewed, which has to wait until members and
        // alive are up to date. Slot a has new sums, and a cluster whose partner was a or b has
        // lost the link it remembered, so these scan again. Other clusters before a need only be
        // compared with the new a; those after it never look back at it.
        for (int i = 0; i < n; ++i) {
            if (!alive[i]) continue;
            if (i == a || best[i] == a || best[i] == b) {
                recompute(i);
            } else if (i < a) {
                const double l = link(i, a);
                // On a tie the lower slot wins, just as in a full recompute(), so the shortcut
                // gives the same partner.
                if (l > best_link[i] || (l == best_link[i] && a < best[i])) {
                    best_link[i] = l;
                    best[i] = a;
                }
            }
        }
    }

    auto newest_first = [](const Conversation& x, const Conversation& y) { return x.mtime > y.mtime; };
    QList<Conversation> loners;
    // Items beyond the limit were never compared with anything, so they join the loners directly.
    for (qsizetype i = n; i < items.size(); ++i)
        loners << items[i];
    for (int i = 0; i < n; ++i) {
        if (!alive[i]) continue;
        const QString label = members[i].size() >= 2 ? label_of(items, members[i]) : QString();
        // An empty label covers both a conversation left on its own and a cluster without a term
        // to name it.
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
    // first() is each section's newest item, because the items were sorted above, and it exists
    // because a labelled section has at least two.
    std::stable_sort(sections.begin(), sections.end(), [](const Section& x, const Section& y) {
        return x.items.first().mtime > y.items.first().mtime;
    });
    // Added after the sections are sorted, so it comes last however recent its conversations are.
    if (!loners.isEmpty()) {
        std::stable_sort(loners.begin(), loners.end(), newest_first);
        sections << Section{UNSORTED, loners};
    }
    return sections;
}

} // namespace hd
