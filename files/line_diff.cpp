/*
 * Turns two texts into a unified diff by comparing them as lists of lines. The equal lines at the
 * start and end are set aside first, so that the costly comparison in script() sees just the
 * middle. The three parts are joined into one list of Same, Del and Add steps covering both texts,
 * which is then cut into hunks. Line numbers come from counting those steps, so their order must
 * follow both texts.
 */
#include "files/line_diff.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace hd {
namespace {

enum class Op { Same, Del, Add };

// The edit script between the middles of two line lists: a longest common subsequence where it
// is affordable, else every old line out and every new one in.
std::vector<std::pair<Op, QString>> script(const QStringList& a, const QStringList& b) {
    std::vector<std::pair<Op, QString>> out;
    const size_t n = size_t(a.size()), m = size_t(b.size());
    if (n * m > 4000000) {
        for (const QString& l : a)
            out.emplace_back(Op::Del, l);
        for (const QString& l : b)
            out.emplace_back(Op::Add, l);
        return out;
    }
    // lcs[i][j] is the length of the longest common subsequence of a from i on and b from j on.
    // The extra row and column stay 0 for an exhausted list, and filling runs backwards because
    // each cell needs its right and lower neighbours.
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            lcs[i][j] = a[qsizetype(i)] == b[qsizetype(j)] ? lcs[i + 1][j + 1] + 1
                                                           : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    size_t i = 0, j = 0;
    // Walks forward to the side that keeps more common lines. For x,y against y,x both sides keep
    // 1, so the steps are Del x, Same y, Add x. The i == n test comes before the table lookup,
    // which would otherwise read past the last row.
    while (i < n || j < m) {
        if (i < n && j < m && a[qsizetype(i)] == b[qsizetype(j)]) {
            out.emplace_back(Op::Same, a[qsizetype(i)]);
            ++i, ++j;
        } else if (j < m && (i == n || lcs[i][j + 1] > lcs[i + 1][j])) { // a tie takes the old line out first
            out.emplace_back(Op::Add, b[qsizetype(j++)]);
        } else {
            out.emplace_back(Op::Del, a[qsizetype(i++)]);
        }
    }
    return out;
}

} // namespace

QString unified_diff(const QString& before, const QString& after, const QString& before_name,
                     const QString& after_name) {
    // Lines, each ended by its line feed: a final one starts no further line.
    const auto lines_of = [](const QString& text) {
        QStringList l = text.split(QLatin1Char('\n'));
        if (text.endsWith(QLatin1Char('\n'))) l.removeLast();
        return l;
    };
    const QStringList a = lines_of(before), b = lines_of(after);
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    // The tail may not reach into the head: for x against x,x the head takes the one old line, so
    // the tail stays 0 and the second x is an addition.
    qsizetype tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    if (head == a.size() && head == b.size()) return {};
    std::vector<std::pair<Op, QString>> ops;
    for (qsizetype k = 0; k < head; ++k)
        ops.emplace_back(Op::Same, a[k]);
    for (auto& op : script(a.mid(head, a.size() - head - tail), b.mid(head, b.size() - head - tail)))
        ops.push_back(std::move(op));
    for (qsizetype k = a.size() - tail; k < a.size(); ++k)
        ops.emplace_back(Op::Same, a[k]);

    QString out = QStringLiteral("--- %1\n+++ %2\n").arg(before_name, after_name);
    constexpr int CONTEXT = 3;
    const int total = int(ops.size());
    int k = 0;
    while (k < total) {
        while (k < total && ops[size_t(k)].first == Op::Same)
            ++k;
        if (k == total) break;
        // One hunk: from CONTEXT lines before this change to CONTEXT lines after the last change
        // that follows within 2 × CONTEXT lines.
        const int start = std::max(0, k - CONTEXT);
        int end = k;
        // With the last change at step 10, the seventh equal line is step 17, and end becomes 17 -
        // 7 + 1 + 3 = 14, exclusive, keeping steps 11 to 13.
        for (int same = 0; end < total; ++end) {
            same = ops[size_t(end)].first == Op::Same ? same + 1 : 0;
            if (same > 2 * CONTEXT) {
                end = end - same + 1 + CONTEXT;
                break;
            }
        }
        end = std::min(end, total);
        int old_line = 1, new_line = 1;
        for (int x = 0; x < start; ++x) {
            if (ops[size_t(x)].first != Op::Add) ++old_line;
            if (ops[size_t(x)].first != Op::Del) ++new_line;
        }
        int old_count = 0, new_count = 0;
        QString body;
        for (int x = start; x < end; ++x) {
            const auto& [op, line] = ops[size_t(x)];
            const QChar mark = op == Op::Same  ? QLatin1Char(' ')
                               : op == Op::Del ? QLatin1Char('-')
                                               : QLatin1Char('+');
            if (op != Op::Add) ++old_count;
            if (op != Op::Del) ++new_count;
            // Appended rather than passed through arg(), so a "%1" within a line stays as it is.
            body += mark + line + QLatin1Char('\n');
        }
        out +=
            QStringLiteral("@@ -%1,%2 +%3,%4 @@\n").arg(old_line).arg(old_count).arg(new_line).arg(new_count);
        out += body;
        k = end;
    }
    return out;
}

} // namespace hd
